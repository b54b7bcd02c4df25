#include "EntryList.h"

#include "EntryKey.h"
#include "LogFile.h"

void TEntryList::clear()
{
    beginResetModel();
    FText.clear();
    FRows.clear();
    FHidden = false;
    endResetModel();
}

void TEntryList::setHidden(bool hidden)
{
    if (hidden == FHidden)
        return;
    beginResetModel();
    FHidden = hidden;
    endResetModel();
}

// New text goes at the end of the buffer; what rows already point at never moves.
TextSpan TEntryList::keep(QStringView text)
{
    const TextSpan span{FText.size(), text.size()};
    FText.append(text);
    return span;
}

void TEntryList::setRows(const LogEntries& entries)
{
    beginResetModel();
    FText = entries.text();
    FRows.clear();
    FHidden = false;
    FRows.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const EntryTimes times = splitEntryKey(FText, entries.keySpan(i));
        FRows.append({entries.valueSpan(i), times.start, times.stop});
    }
    endResetModel();
}

void TEntryList::add(QStringView text, QStringView start, QStringView stop)
{
    if (FHidden)
        clear();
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
    if (role != Qt::DisplayRole)
        return {};
    // Rows show no header, but a screen reader still names each row: by its number.
    if (orientation == Qt::Vertical)
        return section + 1;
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
    const QString oldText = text(index.row()).toString();
    setText(index.row(), value.toString());
    emit textEdited(index.row(), oldText);
    return true;
}
