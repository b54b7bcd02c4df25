#include "EntryBook.h"

#include "EIniFileException.h"

#include <QFileInfo>
#include <QScopeGuard>

namespace {

// How often the record of a running entry says the program is alive: a program that
// dies is taken to have stopped when it was last seen. A write in place costs little; a
// sync, for a power cut, is made every DurableTicks of them.
constexpr int AliveMilliseconds = 1000;
constexpr int DurableTicks = 30;

// Merges the copies beside the log; a merge that cannot be written keeps them all, and
// says why.
QList<CopyMerge> mergeOrKeep(LogFile& log)
{
    try {
        log.mergeCopies();
        return log.takeMerges();
    } catch (const EIniFileException& error) {
        QList<CopyMerge> kept;
        for (const QString& copy : log.syncCopies())
            kept.append({copy, 0, error.message(), {}});
        return kept;
    }
}

// The log's names and then those of also that it lacks, sorted for completion, with the
// stamp taken before them: a change while they are listed is listed again.
NameList listSorted(const LogFile& log, FileStamp& stamp, const NameList& also = {})
{
    stamp = log.stamp();
    NameList names = log.listNames();
    names.append(also);
    names.sort();
    return names;
}

} // namespace

EntryBook::EntryBook(QString logFileName, std::function<void()> whileWaiting, QObject* parent)
    : QObject(parent), FLog(logFileName, std::move(whileWaiting)), FRecord(logFileName)
{
    FAliveTimer.setObjectName(QStringLiteral("AliveTimer"));
    FAliveTimer.setParent(this);
    FAliveTimer.setInterval(AliveMilliseconds);
    connect(&FAliveTimer, &QTimer::timeout, this,
            [this, ticks = 0]() mutable { FRecord.touch(now(), ++ticks % DurableTicks == 0); });
    // A write replaces the file by a rename: the folder tells of that, the file of an
    // append or an edit in place.
    FWatcher.setParent(this);
    FWatcher.addPath(QFileInfo(logFileName).absolutePath());
    // A log linked into a synced folder: copies and replacements show up there.
    if (const QString folder = FLog.folder(); !FWatcher.directories().contains(folder))
        FWatcher.addPath(folder);
    const auto changed = [this] {
        if (QFileInfo::exists(FLog.fileName()) && !FWatcher.files().contains(FLog.fileName()))
            FWatcher.addPath(FLog.fileName());
        emit fileChanged();
    };
    connect(&FWatcher, &QFileSystemWatcher::fileChanged, this, changed);
    connect(&FWatcher, &QFileSystemWatcher::directoryChanged, this, changed);
    if (QFileInfo::exists(logFileName))
        FWatcher.addPath(logFileName);
}

bool EntryBook::refreshIfChanged()
{
    if (FProject.isEmpty() || FHidden || hasPending() || FStoring || FLog.stamp() == FStamp)
        return false;
    readSectionKeepingOpen();
    return true;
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
    // The record holds "Application Terminated" for an entry whose text is still asked
    // for; the row shows it as it is: stopped, its text to come.
    if (FTextAwaited && row == storedCount() + FAdded.size() - 1)
        return {};
    if (row >= FRead.size())
        return laterRow(row).text;
    const auto edited = FTexts.constFind(row);
    return edited != FTexts.cend() ? QStringView(*edited) : FRead.value(row);
}

QStringView EntryBook::startText(int row) const
{
    return row < FRead.size() ? FReadTimes[row].start.in(FRead.text())
                              : QStringView(laterRow(row).start);
}

QStringView EntryBook::stopText(int row) const
{
    return row < FRead.size() ? FReadTimes[row].stop.in(FRead.text())
                              : QStringView(laterRow(row).stop);
}

QString EntryBook::keyOf(int row) const
{
    return composeEntryKey(startText(row), stopText(row));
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
    FStamp = FLog.stamp();
    FRead = FLog.readProject(FProject);
    FReadTimes.clear();
    FReadTimes.reserve(FRead.size());
    for (qsizetype i = 0; i < FRead.size(); ++i)
        FReadTimes.append(splitEntryKey(FRead.text(), FRead.keySpan(i)));
    FTexts.clear();
    FStoredTail.clear();
    FHidden = false;
    emit reset();
}

void EntryBook::setHidden(bool hidden)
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
    if (same && FLog.stamp() == FStamp) {
        FProject = name;
        setHidden(false);
        return false;
    }
    if (!known) {
        setHidden(true);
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
    FAliveTimer.start();
    saveRecord();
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
    FAliveTimer.stop();
    FAdded.append(closed);
    FTextAwaited = true;
    emit changed(row);
    // Should the program end while the text is typed, the entry keeps its stop time.
    saveRecordQuietly();
}

void EntryBook::setStoppedText(const QString& text)
{
    if (FAdded.isEmpty())
        return;
    FAdded.last().text = text;
    FTextAwaited = false;
    emit changed(storedCount() + int(FAdded.size()) - 1);
    // The record holds the entry as it is to be written, text and all, before the write
    // starts: a crash while it waits or writes loses nothing, and the next start knows
    // it for the entry in the log.
    saveRecordQuietly();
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
void EntryBook::markPendingStored()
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
    const auto done = qScopeGuard([this] {
        FStoring = false;
        // Stored or not, the record says what is still only in memory.
        saveRecordQuietly();
        emit storedChanged();
    });
    ChangeStamps stamps;
    const auto merged = qScopeGuard([this] { tellMerges(); });
    try {
        stamps = FLog.applyChanges(FProject, {closedEntries(), FEdited.values()});
    } catch (const EIniFileException& error) {
        FNotStored = error.cause().isEmpty() ? error.message() : error.cause();
        if (error.changeWritten()) {
            markPendingStored();
            FStamp = {}; // read again when next shown
        }
        throw;
    }
    // The window's own write adds no name it does not know (a new one is in the box from
    // its Start): the list stays current without reading every section again. The
    // stamp is the write's own, so that a change of another program right after it
    // still shows.
    if (stamps.before == FListedStamp && stamps.after)
        FListedStamp = *stamps.after;
    if (stamps.before == FStamp) {
        markPendingStored();
        FStamp = stamps.after.value_or(FileStamp()); // none: read again when next shown
        return;
    }
    // Others changed the file meanwhile: the section as it is now, then the open entry.
    FAdded.clear();
    FEdited.clear();
    readSectionKeepingOpen();
}

// The section as the file has it now, then the open entry, if one runs.
void EntryBook::readSectionKeepingOpen()
{
    std::optional<OpenEntry> open = std::exchange(FOpen, std::nullopt);
    readSection();
    if (open) {
        emit aboutToAdd(count());
        FOpen = open;
        emit added();
    }
}

int EntryBook::rowOfKey(QStringView key) const
{
    for (int row = count() - 1; row >= 0; --row) {
        if (QStringView(keyOf(row)).trimmed() == key.trimmed())
            return row;
    }
    return -1;
}

void EntryBook::saveRecord()
{
    const UnstoredEntries unstored = this->unstored(now());
    if (unstored.isEmpty()) {
        FRecord.remove();
    } else if (!FRecord.exists() || FRecord.entries().closed != unstored.closed ||
               FRecord.entries().openStart != unstored.openStart) {
        try {
            FRecord.save(unstored);
        } catch (const EIniFileException&) {
            if (FProtected)
                emit protectionChanged(FProtected = false);
            throw;
        }
    }
    if (!FProtected)
        emit protectionChanged(FProtected = true);
}

// On a way that must not throw: a record that cannot be written is said, and the one
// saved before stays.
void EntryBook::saveRecordQuietly() noexcept
{
    try {
        saveRecord();
    } catch (...) {
        if (FProtected)
            emit protectionChanged(FProtected = false);
    }
}

NameList EntryBook::listProjects()
{
    FListedStamp = FLog.stamp();
    NameList names = FLog.listNames();
    FListed = true;
    return names;
}

std::optional<NameList> EntryBook::projectsIfChanged()
{
    // Until the start has listed them behind the window, the names are not listed here.
    if (!FListed || namesCurrent())
        return std::nullopt;
    return listProjects();
}

QList<CopyMerge> EntryBook::mergeCopies()
{
    // Not while the start's merge runs behind the window: it tells of them.
    if (FStoring || FStartWork.joinable() || FLog.syncCopies().isEmpty())
        return {};
    QList<CopyMerge> merges = mergeOrKeep(FLog);
    // Merged rows of the shown project appear at once.
    if (!merges.isEmpty())
        refreshIfChanged();
    return merges;
}

void EntryBook::startBehind()
{
    // Its own store object, without the window's wait: nothing of the window is touched
    // there. The answer is posted to this object, which waits for the thread to end.
    FStartWork = std::thread([this, fileName = FLog.fileName()] {
        LogFile log(fileName);
        // Two texts of an entry edited here may have come merged by another computer.
        const QList<CopyMerge> merges = log.syncCopies().isEmpty() && !log.hasEditsHere()
                                            ? QList<CopyMerge>()
                                            : mergeOrKeep(log);
        NameList names;
        FileStamp stamp;
        std::exception_ptr error;
        try {
            names = listSorted(log, stamp); // here rather than in the window's time
        } catch (...) {
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(
            this,
            [this, merges, names, stamp, error] {
                if (FStartWork.joinable())
                    FStartWork.join();
                FListed = true;
                if (!error)
                    FListedStamp = stamp;
                if (!merges.isEmpty())
                    refreshIfChanged();
                emit readyBehind(merges, names, error);
            },
            Qt::QueuedConnection);
    });
}

bool EntryBook::hasProject(const QString& name) const
{
    return FLog.hasProject(name);
}

EntryBook::~EntryBook()
{
    if (FStartWork.joinable())
        FStartWork.join();
    if (FRelist.joinable())
        FRelist.join();
}

bool EntryBook::relistBehind(const NameList& known)
{
    if (!FListed || namesCurrent())
        return false;
    if (FRelist.joinable() || FStartWork.joinable()) {
        FRelistAgain = true;
        return true;
    }
    FRelist = std::thread([this, known, fileName = FLog.fileName()] {
        NameList names;
        FileStamp stamp;
        bool listed = false;
        try {
            names = listSorted(LogFile(fileName), stamp, known);
            listed = true;
        } catch (const EIniFileException&) {
            // Unreadable now: the names stay as they are, and the next change tries again.
        }
        QMetaObject::invokeMethod(
            this,
            [this, names, stamp, listed, count = known.size()] {
                FRelist.join();
                if (listed) {
                    FListedStamp = stamp;
                    emit namesListed(names, count);
                }
                if (std::exchange(FRelistAgain, false))
                    emit fileChanged();
            },
            Qt::QueuedConnection);
    });
    return true;
}

void EntryBook::tellMerges()
{
    if (QList<CopyMerge> merges = FLog.takeMerges(); !merges.isEmpty())
        emit copiesMerged(merges);
}

QList<RecoveredRecord> EntryBook::recoverLeftEntries(const TimeFormats& formats)
{
    return recoverLeftRecords(FLog.fileName(), formats, FLog.whileWaiting(), now());
}

void EntryBook::saveSession()
{
    // A write under way (waiting for another copy's lock) stores it all already.
    if (hasPending() && !FStoring)
        store();
    FRecord.touch(now());
}
