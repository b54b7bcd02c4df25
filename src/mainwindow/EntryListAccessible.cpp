#include "EntryListAccessible.h"

#include "EntryListView.h"

#include <QAccessible>
#include <QList>
#include <QObject>
#include <QString>
#include <vector>

namespace {

// Stands in the first row of an empty list, to lead to its column's header.
class TColumnHeadCell : public QAccessibleInterface, public QAccessibleTableCellInterface
{
public:
    TColumnHeadCell(QAccessibleInterface* table, QAccessibleInterface* header, int column)
        : FTable(table), FHeader(header), FColumn(column)
    {
    }

    // The cell borrows both pointers, so it counts as valid just as long as the table and the
    // header do.
    bool isValid() const override { return FTable->isValid() && FHeader->isValid(); }
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return FTable; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    // The table does not list this cell among its children either: it is reached through cellAt,
    // and parent() leads back up.
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text) const override { return QString(); }
    void setText(QAccessible::Text, const QString&) override {}
    // No such cell is drawn, so it borrows the header's place on the screen.
    QRect rect() const override { return FHeader->rect(); }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        // Marked invisible because the list has no row here that a user could see.
        state.invisible = true;
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::TableCellInterface
                   ? static_cast<QAccessibleTableCellInterface*>(this)
                   : nullptr;
    }

    bool isSelected() const override { return false; }
    // The reason for the cell: a reader that asks it for its column header gets the real one.
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {FHeader}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return FColumn; }
    int rowIndex() const override { return 0; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return FTable; }

private:
    QAccessibleInterface* FTable;
    QAccessibleInterface* FHeader;
    int FColumn;
};

// The general table, asked through; only an empty list's first row differs.
class TEntryListAccessible : public QAccessibleInterface, public QAccessibleTableInterface
{
public:
    explicit TEntryListAccessible(QAccessibleInterface* general) : FGeneral(general) {}
    ~TEntryListAccessible() override
    {
        for (QAccessible::Id id : FHeadCells) {
            if (id)
                QAccessible::deleteAccessibleInterface(id);
        }
    }

    bool isValid() const override { return FGeneral->isValid(); }
    QObject* object() const override { return FGeneral->object(); }
    QWindow* window() const override { return FGeneral->window(); }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override
    {
        return FGeneral->relations(match);
    }
    QAccessibleInterface* focusChild() const override { return FGeneral->focusChild(); }
    QAccessibleInterface* childAt(int x, int y) const override { return FGeneral->childAt(x, y); }
    QAccessibleInterface* parent() const override { return FGeneral->parent(); }
    QAccessibleInterface* child(int index) const override { return FGeneral->child(index); }
    int childCount() const override { return FGeneral->childCount(); }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return FGeneral->indexOfChild(child);
    }
    QString text(QAccessible::Text kind) const override
    {
        // While reading, the note replaces the general description; other kinds of text pass
        // through unchanged.
        if (kind == QAccessible::Description && reading())
            return TEntryListView::ReadingNote;
        return FGeneral->text(kind);
    }
    void setText(QAccessible::Text kind, const QString& text) override
    {
        FGeneral->setText(kind, text);
    }
    QRect rect() const override { return FGeneral->rect(); }
    QAccessible::Role role() const override { return FGeneral->role(); }
    QAccessible::State state() const override
    {
        QAccessible::State state = FGeneral->state();
        // Adds to the general state and never clears a busy flag already set there.
        state.busy = state.busy || reading();
        return state;
    }
    QColor foregroundColor() const override { return FGeneral->foregroundColor(); }
    QColor backgroundColor() const override { return FGeneral->backgroundColor(); }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Table questions must come to this object, or the cellAt below would be bypassed. Other
        // interfaces are the general table's own.
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return FGeneral->interface_cast(type);
    }

    QAccessibleInterface* caption() const override { return general()->caption(); }
    QAccessibleInterface* summary() const override { return general()->summary(); }
    QAccessibleInterface* cellAt(int row, int column) const override
    {
        if (row == 0 && rowCount() == 0 && column >= 0 && column < columnCount())
            return headCell(column);
        return general()->cellAt(row, column);
    }
    int selectedCellCount() const override { return general()->selectedCellCount(); }
    QList<QAccessibleInterface*> selectedCells() const override
    {
        return general()->selectedCells();
    }
    QString columnDescription(int column) const override
    {
        return general()->columnDescription(column);
    }
    QString rowDescription(int row) const override { return general()->rowDescription(row); }
    int selectedColumnCount() const override { return general()->selectedColumnCount(); }
    int selectedRowCount() const override { return general()->selectedRowCount(); }
    int columnCount() const override { return general()->columnCount(); }
    int rowCount() const override { return general()->rowCount(); }
    QList<int> selectedColumns() const override { return general()->selectedColumns(); }
    QList<int> selectedRows() const override { return general()->selectedRows(); }
    bool isColumnSelected(int column) const override { return general()->isColumnSelected(column); }
    bool isRowSelected(int row) const override { return general()->isRowSelected(row); }
    bool selectRow(int row) override { return general()->selectRow(row); }
    bool selectColumn(int column) override { return general()->selectColumn(column); }
    bool unselectRow(int row) override { return general()->unselectRow(row); }
    bool unselectColumn(int column) override { return general()->unselectColumn(column); }
    void modelChange(QAccessibleTableModelChangeEvent* event) override
    {
        general()->modelChange(event);
    }

private:
    // Used without a null check, since the factory wraps an interface only if it has a table
    // interface.
    QAccessibleTableInterface* general() const { return FGeneral->tableInterface(); }
    bool reading() const
    {
        // The cast gives null for a null object, which then counts as not reading.
        const auto* view = qobject_cast<const TEntryListView*>(FGeneral->object());
        return view && view->isReading();
    }

    // The column's header among the general table's children, which list the headers
    // before any cell.
    QAccessibleInterface* header(int column) const
    {
        int seen = 0;
        for (int i = 0; i < FGeneral->childCount(); ++i) {
            QAccessibleInterface* child = FGeneral->child(i);
            // The count rises only at column headers, because the role is tested first. For column
            // 1 the first header compares 0 and moves on, the second compares 1 and is returned.
            if (child && child->role() == QAccessible::ColumnHeader && seen++ == column)
                return child;
        }
        return nullptr;
    }

    QAccessibleInterface* headCell(int column) const
    {
        // Asking for column 2 first grows the list to three ids; those of columns 0 and 1 stay 0,
        // meaning not made yet.
        if (FHeadCells.size() <= size_t(column))
            FHeadCells.resize(size_t(column) + 1, 0);
        if (!FHeadCells[size_t(column)]) {
            QAccessibleInterface* head = header(column);
            // Nothing is stored when the header is missing, so the next request looks again.
            if (!head)
                return nullptr;
            auto* cell = new TColumnHeadCell(const_cast<TEntryListAccessible*>(this), head, column);
            FHeadCells[size_t(column)] = QAccessible::registerAccessibleInterface(cell);
        }
        return QAccessible::accessibleInterface(FHeadCells[size_t(column)]);
    }

    QAccessibleInterface* FGeneral; // the cache owns it
    mutable std::vector<QAccessible::Id> FHeadCells;
};

} // namespace

QAccessibleInterface* entryListAccessible(const QString& className, QObject* object)
{
    // The general table is made by asking for the list's interface once more, with this
    // factory out of the way for that one question.
    static bool asking = false;
    // Qt asks with the class names of the object's hierarchy in turn. Declining during the inner
    // question lets it go on to the general table's factory; without the flag this function would
    // call itself endlessly.
    if (asking || className != QLatin1String("TEntryListView"))
        return nullptr;
    asking = true;
    QAccessibleInterface* general = QAccessible::queryAccessibleInterface(object);
    // Cleared at once, or every later list would get the plain general table.
    asking = false;
    // Null tells Qt that this factory has no interface to offer.
    return general && general->tableInterface() ? new TEntryListAccessible(general) : nullptr;
}
