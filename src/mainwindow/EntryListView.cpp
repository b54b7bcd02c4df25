#include "EntryListView.h"

#include "EntryBook.h"
#include "EntryList.h"

#include <QAccessible>
#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPainter>
#include <QToolTip>
#include <limits>

namespace {

const int TimeColumnWidth = 110;
const int TimeColumnPadding = 16; // the cell's margins and focus frame
const int TextMargin = 3;         // as the style keeps text off the cell's edges

} // namespace

TEntryListView::TEntryListView(QWidget* parent) : QTableView(parent)
{
    setItemDelegate(new TSingleLineDelegate(this));
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);
    setAccessibleName(QStringLiteral("Entries"));
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    fitRowHeight();
    highlightAlike();
}

// The row the user is on looks the same whether the list has the focus or not: after a
// Tab away, the selection still says which entry an F2 or the next Tab concerns.
void TEntryListView::highlightAlike()
{
    QPalette colours = palette();
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
    if (colours != palette())
        setPalette(colours);
}

void TEntryListView::setBook(EntryBook* book)
{
    FBook = book;
    FEntries = new TEntryList(book, this);
    // Rows read again (another program changed the file) keep the entry the user was on.
    connect(book, &EntryBook::aboutToReset, this, [this] {
        const QModelIndex current = currentIndex();
        FCurrentKey = current.isValid() ? composeEntryKey(FBook->startText(current.row()),
                                                          FBook->stopText(current.row()))
                                        : QString();
    });
    connect(book, &EntryBook::reset, this, [this] {
        if (const int row = FCurrentKey.isEmpty() ? -1 : FBook->rowOfKey(FCurrentKey); row >= 0)
            setCurrentIndex(model()->index(row, 0));
        viewport()->update(); // the note while reading comes and goes
        tellReading();
    });
    connect(book, &EntryBook::readingChanged, this, [this] {
        viewport()->update();
        tellReading();
    });
    setModel(FEntries);
    connect(FEntries, &TEntryList::textEdited, this, &TEntryListView::textEdited);
    QHeaderView* header = horizontalHeader();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(TEntryList::TextColumn, QHeaderView::Stretch);
    for (int column : {TEntryList::StartColumn, TEntryList::StopColumn})
        header->setSectionResizeMode(column, QHeaderView::Fixed);
}

void TEntryListView::fitTimeColumns(const QString& sample)
{
    // The first and last rows stand for the rest; texts no longer than the sample need
    // no measuring.
    const QFontMetrics metrics = fontMetrics();
    if (sample != FSample) {
        FSample = sample;
        FSampleWidth = metrics.horizontalAdvance(sample);
    }
    int width = FSampleWidth;
    const int rows = FEntries ? FEntries->count() : 0;
    for (int index : {0, rows - 1}) {
        if (index < 0 || index >= rows)
            continue;
        for (QStringView time : {FEntries->start(index), FEntries->stop(index)}) {
            if (time.size() > FSample.size())
                width = std::max(width, metrics.horizontalAdvance(time.toString()));
        }
    }
    width = std::max(TimeColumnWidth, width + TimeColumnPadding);
    for (int column : {TEntryList::StartColumn, TEntryList::StopColumn}) {
        if (horizontalHeader()->sectionSize(column) != width)
            horizontalHeader()->resizeSection(column, width);
    }
}

void TEntryListView::fitRowHeight()
{
    // One line of text and a pixel above and below, as a list shows its rows.
    const int height = fontMetrics().height() + 2;
    verticalHeader()->setMinimumSectionSize(height);
    verticalHeader()->setDefaultSectionSize(height);
}

// Tabbing into the list lands on the newest entry, the one people look for; the oldest
// of a long history would be of no use.
void TEntryListView::focusInEvent(QFocusEvent* event)
{
    const bool hadCurrent = currentIndex().isValid();
    QTableView::focusInEvent(event);
    const bool tabbed =
        event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    if (tabbed && model() && model()->rowCount() > 0 && !hadCurrent) {
        setCurrentIndex(model()->index(model()->rowCount() - 1, 0));
        showNewest();
    }
    viewport()->update(); // the focus frame
}

void TEntryListView::focusOutEvent(QFocusEvent* event)
{
    QTableView::focusOutEvent(event);
    viewport()->update();
}

// The selection looks alike with or without the focus (see highlightAlike): a frame in the
// selection's colour round the rows says the keys go to the list, as the button's ring
// does, also while another window is active.
void TEntryListView::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    if (isReading())
        paintReading();
    if (window()->focusWidget() != this)
        return;
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Active, QPalette::Highlight), 2));
    painter.drawRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1));
}

void TEntryListView::changeEvent(QEvent* event)
{
    // Rows follow the font set on the form after the view was made.
    if (event->type() == QEvent::FontChange) {
        fitRowHeight();
        FSample.clear();
    }
    QTableView::changeEvent(event);
    // A new palette (the desktop's colours changed) gets the same treatment.
    if (event->type() == QEvent::PaletteChange)
        highlightAlike();
}

void TEntryListView::showNewest()
{
    scrollToBottom();
}

void TEntryListView::makeCurrent(int row)
{
    setCurrentIndex(model()->index(row, 0));
}

void TEntryListView::showRow(int row)
{
    const QModelIndex index = model()->index(row, 0);
    selectionModel()->select(index,
                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
}

const QString TEntryListView::ReadingNote = QStringLiteral("Reading the log…");

bool TEntryListView::isReading() const
{
    return FBook && FBook->isReading() && FBook->count() == 0;
}

// While a project's rows are read, the empty list says so.
void TEntryListView::paintReading()
{
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    painter.drawText(viewport()->rect().adjusted(TextMargin, 0, 0, 0),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, ReadingNote);
}

// A screen reader hears when the list begins and ends reading, as its busy state and its
// description.
void TEntryListView::tellReading()
{
    if (isReading() == FToldReading)
        return;
    FToldReading = !FToldReading;
    QAccessible::State changed;
    changed.busy = true;
    QAccessibleStateChangeEvent state(this, changed);
    QAccessible::updateAccessibility(&state);
    QAccessibleEvent description(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&description);
}

bool TEntryListView::viewportEvent(QEvent* event)
{
    // A text the column cuts short shows whole as a tooltip, and so does why a row is
    // not yet in the log.
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        QString tip = index.data(Qt::ToolTipRole).toString();
        const QString text = index.data().toString();
        const int room = visualRect(index).width() - 2 * TextMargin;
        if (index.isValid() && fontMetrics().horizontalAdvance(text) > room)
            tip = tip.isEmpty() ? text : text + u'\n' + tip;
        if (!tip.isEmpty())
            QToolTip::showText(help->globalPos(), tip, viewport(), visualRect(index));
        else
            QToolTip::hideText();
        return true;
    }
    return QTableView::viewportEvent(event);
}

bool TEntryListView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    return QTableView::edit(index.siblingAtColumn(TEntryList::TextColumn), trigger, event);
}

void TSingleLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QString text = cell.text;
    cell.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // Background, selection and focus as the style draws them, then the text.
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget)
                           .adjusted(TextMargin, 0, -TextMargin, 0);
    const QPalette::ColorGroup group = !(cell.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (cell.state & QStyle::State_Active) ? QPalette::Normal
                                                                             : QPalette::Inactive;
    painter->save();
    painter->setFont(cell.font);
    painter->setPen(cell.palette.color(
        group, (cell.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
    // Drawn at a point, which skips the paragraph layout that drawing into a rectangle
    // does. A time text of a longer format than the column was fitted to is cut with an
    // ellipsis too, so a cut time never passes for a whole one.
    const QFontMetrics& metrics = cell.fontMetrics;
    const int baseline = area.top() + (area.height() - metrics.height()) / 2 + metrics.ascent();
    painter->setClipRect(area);
    painter->drawText(QPoint(area.left(), baseline),
                      metrics.elidedText(text, Qt::ElideRight, area.width()));
    painter->restore();
}

QWidget* TSingleLineDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                           const QModelIndex&) const
{
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    // A line in the selection's colour round the text says it is being edited; a frame of
    // the style's own would not fit the row.
    editor->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid palette(highlight); }"));
    editor->setMaxLength(std::numeric_limits<int>::max());
    return editor;
}
