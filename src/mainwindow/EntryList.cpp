#include "EntryList.h"

#include "EntryKey.h"
#include "LogFile.h"

#include <QApplication>
#include <QPainter>

void TEntryList::clear()
{
    beginResetModel();
    FText.clear();
    FRows.clear();
    endResetModel();
}

namespace {

const int TextMargin = 3; // as the style keeps text off the cell's edges

} // namespace

TEntryList::Span TEntryList::spanOf(QStringView part) const
{
    return {part.data() - FText.constData(), part.size()};
}

// New text goes at the end of the buffer; what rows already point at never moves.
TEntryList::Span TEntryList::keep(QStringView text)
{
    const Span span{FText.size(), text.size()};
    FText.append(text);
    return span;
}

void TEntryList::setRows(const LogEntries& entries)
{
    beginResetModel();
    FText = entries.text();
    FRows.clear();
    FRows.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // The store's views point into the same shared buffer.
        const EntryTimes times = splitEntryKey(entries.key(i));
        FRows.append({spanOf(entries.value(i)), spanOf(times.start),
                      times.stop.isNull() ? Span{} : spanOf(times.stop)});
    }
    endResetModel();
}

void TEntryList::add(QStringView text, QStringView start, QStringView stop)
{
    beginInsertRows({}, count(), count());
    Row row;
    row.text = keep(text);
    row.start = keep(start);
    row.stop = keep(stop);
    FRows.append(row);
    endInsertRows();
}

void TEntryList::setText(int index, QStringView text)
{
    FRows[index].text = keep(text);
    emit dataChanged(this->index(index, TextColumn), this->index(index, TextColumn));
}

void TEntryList::setStop(int index, QStringView stop)
{
    FRows[index].stop = keep(stop);
    emit dataChanged(this->index(index, StopColumn), this->index(index, StopColumn));
}

int TEntryList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

int TEntryList::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TEntryList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    switch (index.column()) {
    case TextColumn:
        return text(index.row()).toString();
    case StartColumn:
        return start(index.row()).toString();
    default:
        return stop(index.row()).toString();
    }
}

QVariant TEntryList::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const captions[] = {"Text", "Start", "Stop"};
    return QString::fromLatin1(captions[section]);
}

Qt::ItemFlags TEntryList::flags(const QModelIndex& index) const
{
    // A flat list: telling the view so spares it a question per row when it lays out.
    Qt::ItemFlags flags = QAbstractTableModel::flags(index) | Qt::ItemNeverHasChildren;
    if (index.column() == TextColumn)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool TEntryList::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != TextColumn || role != Qt::EditRole)
        return false;
    setText(index.row(), value.toString());
    emit textEdited(index.row());
    return true;
}

TEntryListView::TEntryListView(QWidget* parent) : QTableView(parent)
{
    setItemDelegate(new TSingleLineDelegate(this));
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    fitRowHeight();
}

void TEntryListView::fitRowHeight()
{
    // One line of text and a pixel above and below, as a list shows its rows.
    const int height = fontMetrics().height() + 2;
    verticalHeader()->setMinimumSectionSize(height);
    verticalHeader()->setDefaultSectionSize(height);
}

void TEntryListView::changeEvent(QEvent* event)
{
    // Rows follow the font set on the form after the view was made.
    if (event->type() == QEvent::FontChange)
        fitRowHeight();
    QTableView::changeEvent(event);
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
    // does; only the text column can be too narrow for its text.
    const QFontMetrics& metrics = cell.fontMetrics;
    const int baseline = area.top() + (area.height() - metrics.height()) / 2 + metrics.ascent();
    const bool mayNotFit = index.column() == TEntryList::TextColumn;
    painter->setClipRect(area);
    painter->drawText(QPoint(area.left(), baseline),
                      mayNotFit ? metrics.elidedText(text, Qt::ElideRight, area.width()) : text);
    painter->restore();
}
