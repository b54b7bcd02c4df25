#include "EntryList.h"

void TEntryList::clear()
{
    setRows({});
}

void TEntryList::setRows(QList<EntryRow> rows)
{
    beginResetModel();
    FRows = std::move(rows);
    endResetModel();
}

void TEntryList::add(EntryRow row)
{
    beginInsertRows({}, count(), count());
    FRows.append(std::move(row));
    endInsertRows();
}

void TEntryList::setText(int index, const QString& text)
{
    FRows[index].text = text;
    emit dataChanged(this->index(index, TextColumn), this->index(index, TextColumn));
}

void TEntryList::setStop(int index, const QString& stop)
{
    FRows[index].stop = stop;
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
    const EntryRow& entry = FRows[index.row()];
    switch (index.column()) {
    case TextColumn:
        return entry.text;
    case StartColumn:
        return entry.start;
    default:
        return entry.stop;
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
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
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

bool TEntryListView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    return QTreeView::edit(index.siblingAtColumn(TEntryList::TextColumn), trigger, event);
}
