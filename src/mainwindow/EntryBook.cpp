#include "EntryBook.h"

#include "EIniFileException.h"

#include <QScopeGuard>

EntryBook::EntryBook(QString logFileName, std::function<void()> whileWaiting, QObject* parent)
    : QObject(parent), FLogFileName(std::move(logFileName)), FWhileWaiting(std::move(whileWaiting))
{
}

int EntryBook::count() const
{
    return FHidden ? 0 : storedCount() + int(FAdded.size()) + (FOpen ? 1 : 0);
}

EntryBook::RowState EntryBook::state(int row) const
{
    if (row >= storedCount() + FAdded.size())
        return Open;
    return row >= storedCount() || FEdited.contains(row) ? Pending : Stored;
}

// A row after those read: stored since, closed and pending, or the open one.
const EntryBook::Row& EntryBook::laterRow(int row) const
{
    row -= int(FRead.size());
    if (row < FStoredTail.size())
        return FStoredTail[row];
    row -= int(FStoredTail.size());
    return row < FAdded.size() ? FAdded[row] : FOpen->row;
}

QStringView EntryBook::text(int row) const
{
    if (row >= FRead.size())
        return laterRow(row).text;
    const auto edited = FTexts.constFind(row);
    return edited != FTexts.cend() ? QStringView(*edited) : FRead.value(row);
}

QStringView EntryBook::start(int row) const
{
    return row < FRead.size() ? FReadTimes[row].start.in(FRead.text())
                              : QStringView(laterRow(row).start);
}

QStringView EntryBook::stop(int row) const
{
    return row < FRead.size() ? FReadTimes[row].stop.in(FRead.text())
                              : QStringView(laterRow(row).stop);
}

QString EntryBook::keyOf(int row) const
{
    return composeEntryKey(start(row), stop(row));
}

// The closed rows not yet stored, as the log is to have them.
QList<LogEntry> EntryBook::closedEntries() const
{
    QList<LogEntry> closed;
    for (const Row& row : FAdded)
        closed.append({composeEntryKey(row.start, row.stop), row.text});
    return closed;
}

UnstoredEntries EntryBook::unstored(const QDateTime& seen) const
{
    UnstoredEntries unstored;
    unstored.project = FProject;
    unstored.closed = closedEntries();
    if (FOpen) {
        unstored.openStart = FOpen->row.start;
        unstored.openStarted = FOpen->started;
    }
    unstored.seen = seen;
    return unstored;
}

void EntryBook::readSection()
{
    emit aboutToReset();
    FStamp = Log().stamp();
    FRead = Log().readProject(FProject);
    FReadTimes.clear();
    FReadTimes.reserve(FRead.size());
    for (qsizetype i = 0; i < FRead.size(); ++i)
        FReadTimes.append(splitEntryKey(FRead.text(), FRead.keySpan(i)));
    FTexts.clear();
    FStoredTail.clear();
    FHidden = false;
    emit reset();
}

void EntryBook::showNone(bool hidden)
{
    if (hidden == FHidden)
        return;
    emit aboutToReset();
    FHidden = hidden;
    emit reset();
}

bool EntryBook::choose(const QString& name, bool known)
{
    // Only while idle with everything stored may the rows change hands.
    if (FOpen || hasPending())
        return false;
    const bool same = known && !FProject.isEmpty() && sameName(name, FProject);
    if (same && Log().stamp() == FStamp) {
        FProject = name;
        showNone(false);
        return false;
    }
    if (!known) {
        showNone(true);
        return false;
    }
    FProject = name;
    readSection();
    return true;
}

void EntryBook::start(const QString& name, const QString& startText, const QDateTime& moment)
{
    if (FHidden || FProject.isEmpty() || !sameName(name, FProject)) {
        // A new name: the rows kept for another project are no longer wanted.
        emit aboutToReset();
        FRead = LogEntries();
        FReadTimes.clear();
        FTexts.clear();
        FStoredTail.clear();
        FStamp = {};
        FHidden = false;
        emit reset();
    }
    FProject = name;
    emit aboutToAdd(count());
    FOpen = OpenEntry{{QString(), startText, QString()}, moment};
    emit added();
}

void EntryBook::stop(const QString& stopText)
{
    if (!FOpen)
        return;
    const int row = count() - 1;
    Row closed = FOpen->row;
    closed.stop = stopText;
    closed.text = ApplicationTerminated;
    FOpen.reset();
    FAdded.append(closed);
    emit changed(row);
}

void EntryBook::setStoppedText(const QString& text)
{
    if (FAdded.isEmpty())
        return;
    FAdded.last().text = text;
    emit changed(storedCount() + int(FAdded.size()) - 1);
}

bool EntryBook::edit(int row, const QString& text)
{
    if (row < 0 || row >= count())
        return false;
    const RowState was = state(row);
    if (was == Open) {
        FOpen->row.text = text;
    } else if (row >= storedCount()) {
        FAdded[row - storedCount()].text = text;
    } else {
        const auto pending = FEdited.find(row);
        if (pending != FEdited.end())
            pending->newText = text;
        else
            FEdited.insert(row, {keyOf(row), this->text(row).toString(), text});
        if (row < FRead.size())
            FTexts.insert(row, text);
        else
            FStoredTail[row - FRead.size()].text = text;
    }
    emit changed(row);
    return was != Open;
}

// A write that found the file as the rows were read leaves them the section as written.
void EntryBook::keepRows()
{
    FStoredTail.append(FAdded);
    FAdded.clear();
    FEdited.clear();
}

void EntryBook::store()
{
    if (!hasPending() || FStoring)
        return;
    FStoring = true;
    const auto done = qScopeGuard([this] { FStoring = false; });
    FileStamp before;
    try {
        before = Log().applyChanges(FProject, {closedEntries(), FEdited.values()});
    } catch (const EIniFileException& error) {
        if (error.changeWritten()) {
            keepRows();
            FStamp = {}; // read again when next shown
        }
        throw;
    }
    if (before == FStamp) {
        keepRows();
        FStamp = Log().stamp();
        return;
    }
    // Others changed the file meanwhile: the section as it is now, then the open entry.
    std::optional<OpenEntry> open = FOpen;
    FAdded.clear();
    FEdited.clear();
    FOpen.reset();
    readSection();
    if (open) {
        emit aboutToAdd(count());
        FOpen = open;
        emit added();
    }
}
