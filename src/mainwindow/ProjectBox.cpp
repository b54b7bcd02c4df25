#include "ProjectBox.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleOptionComboBox>
#include <algorithm>
#include <cmath>

namespace {

class TProjectBoxAccessible : public QAccessibleWidget
{
public:
    explicit TProjectBoxAccessible(TProjectBox* box) : QAccessibleWidget(box, QAccessible::ComboBox)
    {
        addControllingSignal(QStringLiteral("editTextChanged(QString)"));
    }

    QString text(QAccessible::Text kind) const override
    {
        const auto* box = static_cast<const TProjectBox*>(widget());
        if (kind == QAccessible::Value)
            return box->currentText();
        return QAccessibleWidget::text(kind);
    }

    QStringList actionNames() const override { return {showMenuAction()}; }

    void doAction(const QString& action) override
    {
        if (action == showMenuAction())
            static_cast<TProjectBox*>(widget())->showPopup();
    }
};

// The desktop's style draws the drop-down arrow at one size, lost beside a large font:
// here it grows with the box's font, and its button with it (at the designed font, 13
// pixels a line, both are the style's own size).
class TArrowStyle : public QProxyStyle
{
public:
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override
    {
        const QRect rect = QProxyStyle::subControlRect(control, option, part, widget);
        if (control != CC_ComboBox || (part != SC_ComboBoxArrow && part != SC_ComboBoxEditField))
            return rect;
        const int own =
            QProxyStyle::subControlRect(control, option, SC_ComboBoxArrow, widget).width();
        const int grow = std::max(0, int(std::lround(own * scale(option))) - own);
        // The button grows into the edit field, on whichever side the field is.
        const bool leftToRight = option->direction != Qt::RightToLeft;
        if (part == SC_ComboBoxArrow)
            return leftToRight ? rect.adjusted(-grow, 0, 0, 0) : rect.adjusted(0, 0, grow, 0);
        return leftToRight ? rect.adjusted(0, 0, -grow, 0) : rect.adjusted(grow, 0, 0, 0);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override
    {
        const auto* box = qstyleoption_cast<const QStyleOptionComboBox*>(option);
        if (control != CC_ComboBox || !box)
            return QProxyStyle::drawComplexControl(control, option, painter, widget);
        // The style's own arrow is drawn in the colour of the button's text: drawn
        // invisible, and this one in its place.
        QStyleOptionComboBox hidden = *box;
        hidden.palette.setColor(QPalette::ButtonText, Qt::transparent);
        QProxyStyle::drawComplexControl(control, &hidden, painter, widget);
        const QPointF centre =
            QRectF(subControlRect(control, option, SC_ComboBoxArrow, widget)).center();
        const double width = 8 * scale(option), height = width * 4 / 7;
        QPainterPath arrow;
        arrow.moveTo(centre.x() - width / 2, centre.y() - height / 2);
        arrow.lineTo(centre.x() + width / 2, centre.y() - height / 2);
        arrow.lineTo(centre.x(), centre.y() + height / 2);
        arrow.closeSubpath();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->fillPath(arrow, box->palette.color(QPalette::ButtonText));
        painter->restore();
    }

private:
    static double scale(const QStyleOption* option)
    {
        return std::max(1.0, option->fontMetrics.height() / 13.0);
    }
};

} // namespace

// The box's names in their order. A search for a whole name (the box makes one whenever
// it loses the focus) is a lookup in the box's index instead of a walk through every row.
class TProjectNames : public QAbstractListModel
{
public:
    explicit TProjectNames(TProjectBox* box) : QAbstractListModel(box), FBox(box) {}

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(FBox->FAll.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        return FBox->FAll.at(index.row());
    }

    QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits,
                          Qt::MatchFlags flags) const override
    {
        const Qt::MatchFlags type = flags & Qt::MatchTypeMask;
        const bool whole = type == Qt::MatchExactly || type == Qt::MatchFixedString;
        if (!whole || start.row() != 0 || start.column() != 0 || hits == 0 ||
            (role != Qt::DisplayRole && role != Qt::EditRole) ||
            value.typeId() != QMetaType::QString)
            return QAbstractListModel::match(start, role, value, hits, flags);
        const QString name = value.toString();
        const int row = FBox->nameIndex(name);
        const bool exact = type == Qt::MatchExactly || flags.testFlag(Qt::MatchCaseSensitive);
        // Names differ in more than letter case, so the row found is the only candidate.
        if (row < 0 || (exact && FBox->FAll.at(row) != name))
            return {};
        return {index(row)};
    }

    void beginReset() { beginResetModel(); }
    void endReset() { endResetModel(); }

private:
    const TProjectBox* FBox;
};

QAccessibleInterface* TProjectBox::accessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("TProjectBox") && object->isWidgetType())
        return new TProjectBoxAccessible(static_cast<TProjectBox*>(object));
    return nullptr;
}

TProjectBox::TProjectBox(QWidget* parent) : QComboBox(parent), FNames(new TProjectNames(this))
{
    auto* style = new TArrowStyle;
    style->setParent(this);
    setStyle(style);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(8);
    setModel(FNames);
    setEditable(true);
    // The box completes by itself. Without a completer it also matches a name typed
    // against the known ones in its own letter case when it loses the focus, so a name
    // typed in another case stays as typed, as does the section written under it.
    setCompleter(nullptr);
    FAll.sort();
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        if (std::exchange(FCharacterTyped, false))
            completeTyped(text);
    });
}

void TProjectBox::keyPressEvent(QKeyEvent* event)
{
    // Ctrl+V pastes, whatever character the key event carries.
    const QString typed = event->text();
    const auto commands = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    FCharacterTyped =
        !typed.isEmpty() && typed.front().isPrint() && !(event->modifiers() & commands);
    QComboBox::keyPressEvent(event);
    FCharacterTyped = false;
}

void TProjectBox::completeTyped(const QString& typed)
{
    QLineEdit* edit = lineEdit();
    if (typed.isEmpty() || edit->cursorPosition() != typed.size() || edit->hasSelectedText())
        return;
    const QString name = FAll.firstStartingWith(typed);
    if (name.isNull())
        return;
    if (name == typed)
        return;
    edit->setText(name);
    // The cursor stays after what was typed, the rest of the name selected: the next
    // character replaces it.
    edit->setSelection(int(name.size()), int(typed.size() - name.size()));
}

void TProjectBox::addNames(const NameList& names)
{
    qsizetype unknown = 0;
    for (qsizetype i = 0; i < names.size() && unknown == 0; ++i)
        unknown += !FAll.contains(names.at(i));
    if (unknown == 0)
        return;
    replaceNames([&] {
        FAll.sort();
        FAll.append(names);
    });
}

void TProjectBox::setListedNames(const NameList& listed)
{
    replaceNames([&] {
        // Shared, order and all, unless the box took names before: those follow.
        NameList all = listed;
        all.append(FAll);
        FAll = std::move(all);
    });
}

void TProjectBox::replaceNames(const std::function<void()>& change)
{
    const QString typed = currentText();
    // The whole list is handed over at once: a row at a time costs a signal and a
    // repaint each.
    FNames->beginReset();
    change();
    FNames->endReset();
    setCurrentIndex(-1);
    setEditText(typed);
}

int TProjectBox::nameIndex(const QString& name) const
{
    return int(FAll.find(name));
}

void TProjectBox::hidePopup()
{
    QComboBox::hidePopup();
    if (lineEdit())
        lineEdit()->selectAll();
}

void TProjectBox::showPopup()
{
    emit dropDown();
    view()->setMinimumWidth(std::max(width(), view()->sizeHintForColumn(modelColumn()) + 24));
    QComboBox::showPopup();
    // On the item the box's text names, letter case aside, not on the one chosen last;
    // Enter in the list then keeps the project the user sees.
    const int match = nameIndex(currentText().trimmed());
    FMarkedOnOpen = QPersistentModelIndex();
    if (match >= 0) {
        view()->setCurrentIndex(model()->index(match, modelColumn()));
        return;
    }
    // A name typed that the list does not know: the project shown is marked for
    // orientation, and Enter keeps the name typed unless the user moves in the list.
    const int before = FChosenBefore.isEmpty() ? -1 : nameIndex(FChosenBefore);
    if (before >= 0) {
        FMarkedOnOpen = model()->index(before, modelColumn());
        view()->setCurrentIndex(FMarkedOnOpen);
    } else {
        view()->setCurrentIndex(QModelIndex());
        view()->clearSelection();
    }
    view()->installEventFilter(this);
}

bool TProjectBox::eventFilter(QObject* watched, QEvent* event)
{
    // The list takes Enter as a shortcut, before the key press itself.
    const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
    if (watched == view() && key) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        const QModelIndex current = view()->currentIndex();
        if (enter && (!current.isValid() || current == QModelIndex(FMarkedOnOpen))) {
            const QString typed = currentText();
            hidePopup();
            setEditText(typed);
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}
