#include "EntryList.h"

#include "EntryBook.h"

#include <QFont>

namespace {

constexpr qsizetype ShownCharacters = 4096;

} // namespace

TEntryList::TEntryList(EntryBook* book, QObject* parent) : QAbstractTableModel(parent), FBook(book)
{
    connect(book, &EntryBook::aboutToReset, this, [this] { beginResetModel(); });
    connect(book, &EntryBook::reset, this, [this] { endResetModel(); });
    connect(book, &EntryBook::aboutToAdd, this, [this](int row) { beginInsertRows({}, row, row); });
    connect(book, &EntryBook::added, this, [this] { endInsertRows(); });
    connect(book, &EntryBook::changed, this,
            [this](int row) { emit dataChanged(index(row, TextColumn), index(row, StopColumn)); });
}

int TEntryList::count() const
{
    return FBook->count();
}

QStringView TEntryList::text(int index) const
{
    return FBook->text(index);
}

QStringView TEntryList::start(int index) const
{
    return FBook->startText(index);
}

QStringView TEntryList::stop(int index) const
{
    return FBook->stopText(index);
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
    if (!index.isValid())
        return {};
    if (role == Qt::ToolTipRole && index.column() == TextColumn &&
        FBook->state(index.row()) == EntryBook::Pending)
        return QStringLiteral("Not yet in the log: it is written with the next stop, edit or "
                              "close.");
    if (role == Qt::FontRole && FBook->state(index.row()) == EntryBook::Pending) {
        QFont pending;
        pending.setItalic(true); // not yet in the log
        return pending;
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    switch (index.column()) {
    case TextColumn: {
        // A cell shows a few hundred characters at most; a text of megabytes (one long
        // line) is cut, so a paint never shapes all of it. An edit gets it whole.
        const QStringView whole = text(index.row());
        if (role == Qt::DisplayRole && whole.size() > ShownCharacters)
            return whole.left(ShownCharacters).toString() + QChar(0x2026);
        return whole.toString();
    }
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
    emit textEdited(index.row(), value.toString());
    return true;
}
