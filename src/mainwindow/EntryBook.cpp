#include "EntryBook.h"

#include <QCoreApplication>

namespace {

// How often the record of a running entry says the program is alive: a program that
// dies is taken to have stopped when it was last seen. A write in place costs little; a
// sync, for a power cut, is made every DurableTicks of them.
constexpr int AliveMilliseconds = 1000;
constexpr int DurableTicks = 30;
// Work done within this is not worth a busy pointer.
constexpr int BusyMilliseconds = 100;
// How long a write waits for another writer's lock before it fails, trying for a moment
// at a time.

} // namespace

EntryBook::EntryBook(QString logFileName, QObject* parent)
    : QObject(parent), FFileName(std::move(logFileName)),
      FStore(std::make_unique<BookStore>(FFileName)), FNames(FWorker, *FStore),
      FMerging(FWorker, *FStore), FWatcher(FFileName)
{
    FNames.setParent(this);
    FMerging.setParent(this);
    FWatcher.setParent(this);
    FAliveTimer.setObjectName(QStringLiteral("AliveTimer"));
    FAliveTimer.setParent(this);
    FAliveTimer.setInterval(AliveMilliseconds);
    connect(&FAliveTimer, &QTimer::timeout, this, &EntryBook::touchRecord);
    FBusyTimer.setParent(this);
    FBusyTimer.setSingleShot(true);
    FBusyTimer.setInterval(BusyMilliseconds);
    connect(&FBusyTimer, &QTimer::timeout, this, [this] {
        if (isBusy() && !std::exchange(FToldBusy, true))
            emit busyChanged(true);
    });
    connect(&FWorker, &LogWorker::busyChanged, this, [this](bool busy) {
        if (busy)
            return FBusyTimer.start();
        FBusyTimer.stop();
        if (FLockWait.isWaiting())
            return; // a write waits for another writer's lock, between its tries
        if (std::exchange(FToldBusy, false))
            emit busyChanged(false);
        if (std::exchange(FCloseAsked, false))
            emit readyToClose();
    });
    connect(&FNames, &NameListing::listed, this, &EntryBook::namesListed);
    connect(&FNames, &NameListing::wanted, this, &EntryBook::namesWanted);
    connect(&FMerging, &CopyMerging::merged, this, [this](const QList<CopyMerge>& merges) {
        emit copiesMerged(merges);
        refresh(); // merged rows of the shown project appear at once
    });
    connect(&FWatcher, &LogWatcher::touched, this, &EntryBook::look);
}

EntryBook::~EntryBook()
{
    FWorker.waitForIdle();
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

int EntryBook::rowOfKey(QStringView key) const
{
    for (int row = count() - 1; row >= 0; --row) {
        if (QStringView(keyOf(row)).trimmed() == key.trimmed())
            return row;
    }
    return -1;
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

void EntryBook::setHidden(bool hidden)
{
    if (hidden == FHidden)
        return;
    emit aboutToReset();
    FHidden = hidden;
    emit reset();
}

void EntryBook::clearRows()
{
    emit aboutToReset();
    FRead = LogEntries();
    FReadTimes.clear();
    FTexts.clear();
    FStoredTail.clear();
    FStamp = {};
    FHidden = false;
    emit reset();
}

void EntryBook::choose(const QString& name, bool known)
{
    // Only while idle with everything stored may the rows change hands.
    if (FOpen || hasPending())
        return;
    if (!known || name.isEmpty()) {
        // A name the box lacks may be one another copy has written since the names were
        // listed: it is looked up, unless the file is still as listed.
        setHidden(true);
        if (name.isEmpty())
            wantRead(0); // a read under way is no longer wanted
        else
            readSection(name, true, FNames.listedStamp());
        return;
    }
    const bool same = !FProject.isEmpty() && sameName(name, FProject) && !isReading();
    FProject = name;
    if (same)
        setHidden(false); // read again only if the file changed
    else
        clearRows();
    readSection(FProject, true);
}

// Reads a project's section; an answer to a read asked for before another is dropped,
// and so is the read itself if it has not begun. A name not shown is taken where the
// file has it, and where absentAt is the file's stamp it has not.
void EntryBook::readSection(const QString& project, bool chosen, std::optional<FileStamp> absentAt)
{
    const int number = ++FReads;
    wantRead(number);
    FWorker.run(
        this,
        [store = FStore.get(), project, known = absentAt ? FileStamp() : FStamp,
         wanted = FWantedRead, number, absentAt] {
            return *wanted == number ? store->read(project, known, absentAt) : BookStore::Read();
        },
        [this, number, chosen, project](const BookStore::Read& read) {
            if (number != FReading)
                return;
            wantRead(0);
            // An edit made meanwhile is of the rows shown: the write brings it together
            // with the file, and reads the section again.
            if (!FEdited.isEmpty())
                return;
            if (!sameName(project, FProject) || FHidden) {
                if (read.error || !read.entries || read.entries->isEmpty())
                    return; // none such: nothing shown
                FProject = project;
            }
            takeSection(read, {});
            if (chosen && !read.error)
                emit shown(read.entries.has_value());
        });
}

void EntryBook::wantRead(int number)
{
    const bool was = isReading();
    FReading = number;
    *FWantedRead = number;
    if (isReading() != was)
        emit readingChanged();
}

// The section as read, then what is pending and the open entry; reapply runs while the
// rows are being replaced, for what must be put back on them.
void EntryBook::takeSection(const BookStore::Read& read, const std::function<void()>& reapply)
{
    if (read.error) {
        FStamp = {}; // read again when next asked
        emit failed(read.error);
        return;
    }
    FSeen = read.stamp;
    if (!read.entries)
        return; // as shown
    emit aboutToReset();
    FStamp = read.stamp;
    FRead = *read.entries;
    FReadTimes.clear();
    FReadTimes.reserve(FRead.size());
    for (qsizetype i = 0; i < FRead.size(); ++i)
        FReadTimes.append(splitEntryKey(FRead.text(), FRead.keySpan(i)));
    FTexts.clear();
    FStoredTail.clear();
    FHidden = false;
    if (reapply)
        reapply();
    emit reset();
}

void EntryBook::start(const QString& name, const QString& startText, const QDateTime& moment)
{
    if (FHidden || FProject.isEmpty() || !sameName(name, FProject)) {
        // A new name: the rows kept for another project are no longer wanted.
        wantRead(0);
        clearRows();
    }
    FProject = name;
    emit aboutToAdd(count());
    FOpen = OpenEntry{{QString(), startText, QString()}, moment};
    emit added();
    FAliveTimer.start();
    saveRecord(true);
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
    saveRecord();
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
    saveRecord();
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
        // Now, not with the write: one may be waiting for another copy's lock.
        saveRecord();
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

void EntryBook::store()
{
    if (!hasPending())
        return;
    if (isStoring()) {
        FStoreAgain = true;
        return;
    }
    postWrite();
}

void EntryBook::postWrite()
{
    FStoring = Sent{closedEntries(), FEdited};
    // The record is saved first: the worker runs the jobs in the order asked.
    saveRecord();
    // The lock is tried for a moment at a time: a record saved meanwhile (a Stop made
    // while the write waits) is not held up behind the wait.
    FWorker.run(
        this,
        [store = FStore.get(), project = FProject,
         changes = SectionChanges{FStoring->added, FEdited.values()},
         rows = FStamp] { return store->write(project, changes, rows, LockWait::TryMilliseconds); },
        [this](const BookStore::Write& write) { stored(write); });
}

// Another writer holds the lock: the write is tried again in a moment, with what is
// pending then, until the wait's end.
bool EntryBook::waitForLock(const BookStore::Write& write)
{
    const bool first = !FLockWait.isWaiting();
    if (!FLockWait.again(write.lockHeld))
        return false;
    if (first && !std::exchange(FToldBusy, true))
        emit busyChanged(true);
    FStoring.reset();
    QTimer::singleShot(LockWait::TryMilliseconds, this, &EntryBook::retryWrite);
    return true;
}

void EntryBook::setLockWait(int milliseconds)
{
    FLockWait.setMilliseconds(milliseconds);
    FRecoveryWait.setMilliseconds(milliseconds);
    FMerging.setLockWait(milliseconds);
}

void EntryBook::retryWrite()
{
    if (!FLockWait.isWaiting() || FStoring)
        return;          // tried already
    FStoreAgain = false; // this write takes all that is pending
    postWrite();
}

// The answer of a write: the rows it took are in the log, unless it failed before its
// rename; others changed the file meanwhile, the section as it is now.
void EntryBook::stored(const BookStore::Write& write)
{
    if (waitForLock(write))
        return;
    FLockWait.reset();
    const Sent sent = *std::exchange(FStoring, std::nullopt);
    if (!write.error)
        FNames.noteOwnWrite(write.stamps);
    if (write.error)
        FNotStored = write.cause;
    if (write.written && write.again && !write.again->error) {
        takeAgain(sent, *write.again);
    } else if (write.written) {
        markSent(sent);
        // None: read again when next shown.
        FStamp = write.error ? FileStamp() : write.stamps.after.value_or(FileStamp());
        FSeen = FStamp;
    }
    // Stored or not, the record says what is still only in memory.
    saveRecord();
    if (!write.merges.isEmpty())
        emit copiesMerged(write.merges);
    emit storedChanged();
    if (std::exchange(FStoreAgain, false))
        store();
    if (write.error)
        emit failed(write.error);
}

// The rows a write took are stored rows now, each as it was sent: one edited since is
// pending as an edit of its stored row.
void EntryBook::markSent(const Sent& sent)
{
    const int first = storedCount();
    const QList<EntryEdit> since = editedSince(sent);
    FStoredTail.append(FAdded.mid(0, sent.added.size()));
    FAdded.remove(0, sent.added.size());
    for (qsizetype i = 0; i < since.size(); ++i) {
        if (!since[i].key.isEmpty())
            FEdited.insert(first + int(i), since[i]);
    }
    for (auto edit = sent.edited.cbegin(); edit != sent.edited.cend(); ++edit) {
        const auto now = FEdited.find(edit.key());
        if (now != FEdited.end() && now->newText == edit->newText)
            FEdited.erase(now);
        else if (now != FEdited.end())
            now->oldText = edit->newText; // edited again while it was written
        emit changed(edit.key());
    }
    for (int row = first; row < first + sent.added.size(); ++row)
        emit changed(row);
}

// Of the closed rows a write took, those whose text changed since it was sent, as edits
// of the text sent; an empty key for the others.
QList<EntryEdit> EntryBook::editedSince(const Sent& sent) const
{
    QList<EntryEdit> since(sent.added.size());
    for (qsizetype i = 0; i < sent.added.size(); ++i) {
        if (FAdded[i].text != sent.added[i].value)
            since[i] = {sent.added[i].key, sent.added[i].value, FAdded[i].text};
    }
    return since;
}

// The section as the write left it, read after it; what was edited since it was sent
// is put back on the rows of those keys.
void EntryBook::takeAgain(const Sent& sent, const BookStore::Read& again)
{
    QList<EntryEdit> still = editedSince(sent);
    still.removeIf([](const EntryEdit& edit) { return edit.key.isEmpty(); });
    for (auto edit = FEdited.cbegin(); edit != FEdited.cend(); ++edit) {
        const auto was = sent.edited.constFind(edit.key());
        if (was == sent.edited.cend())
            still.append(*edit);
        else if (was->newText != edit->newText)
            still.append({edit->key, was->newText, edit->newText});
    }
    FAdded.remove(0, sent.added.size());
    FEdited.clear();
    // An edit of a text another program changed meanwhile is dropped, as its write
    // would drop it: the row shows the file's text.
    takeSection(again, [&] {
        for (const EntryEdit& edit : still) {
            for (int row = int(FRead.size()) - 1; row >= 0; --row) {
                if (keyOf(row) != edit.key)
                    continue;
                if (FRead.value(row) == edit.oldText) {
                    FEdited.insert(row, edit);
                    FTexts.insert(row, edit.newText);
                }
                break;
            }
        }
    });
}

// Saves the record to hold what is not yet in the log, or removes it when all is. A
// record that cannot be saved is said; at a Start (loud), its error is shown too.
void EntryBook::saveRecord(bool loud)
{
    FWorker.run(
        this,
        [store = FStore.get(), unstored = unstored(now())] { return store->saveRecord(unstored); },
        [this, loud](const std::exception_ptr& error) {
            if (!error != FProtected)
                emit protectionChanged(FProtected = !error);
            if (error && loud)
                emit failed(error);
        });
}

// The running entry's record says the program is alive; a refresh still queued behind
// a long job is not asked for twice.
void EntryBook::touchRecord()
{
    if (std::exchange(FTouchQueued, true))
        return;
    const bool durable = ++FTicks % DurableTicks == 0;
    FWorker.run(
        this,
        [store = FStore.get(), seen = now(), durable] {
            store->touchRecord(seen, durable);
            return true;
        },
        [this](bool) { FTouchQueued = false; });
}

// The watch saw the file or its folder touched: whether by another program is for the
// file's stamp to say, as the program's own writes left it.
void EntryBook::look()
{
    FWorker.run(
        this, [store = FStore.get()] { return store->look(); },
        [this](const BookStore::Look& look) {
            if (look.copies)
                mergeCopies();
            if (!(look.stamp == FSeen)) {
                FSeen = look.stamp;
                emit fileChanged();
            }
        });
}

void EntryBook::mergeCopies()
{
    // A write under way merges them, and tells of them.
    if (!isStoring())
        FMerging.merge();
}

void EntryBook::refresh()
{
    if (FProject.isEmpty() || FHidden || hasPending() || isStoring() || isReading())
        return;
    readSection(FProject, false);
}

void EntryBook::relist(const NameList& known)
{
    if (isListed())
        FNames.relist(known);
}

void EntryBook::startBehind()
{
    if (std::exchange(FStarted, true))
        return;
    // Watched from now on, after the window's first paint: the start's work reads the
    // file as it is then.
    FWatcher.start(LogFile(FFileName).folder());
    FWorker.run(
        this,
        [store = FStore.get()] {
            // Two texts of an entry edited here may have come merged by another computer.
            BookStore::Merge merge = store->mergeCopies(true, LockWait::TryMilliseconds);
            return std::make_pair(merge, store->listNames());
        },
        [this](const std::pair<BookStore::Merge, BookStore::Names>& done) {
            FNames.noteStart(done.second);
            if (!done.second.error)
                FSeen = done.second.stamp;
            if (done.first.lockHeld)
                FMerging.take(done.first, true);
            else if (!done.first.merges.isEmpty())
                refresh();
            // Copies kept for another copy's lock are told once the merge gives up.
            emit readyBehind(done.first.lockHeld ? QList<CopyMerge>() : done.first.merges,
                             done.second.names, done.second.error);
        });
}

void EntryBook::recoverLeftEntries(const TimeFormats& formats)
{
    FWorker.run(
        this,
        [store = FStore.get(), formats, moment = now()] {
            QList<RecoveredRecord> records =
                store->recover(formats, moment, LockWait::TryMilliseconds);
            return std::make_pair(records, store->look().stamp);
        },
        [this, formats](const std::pair<QList<RecoveredRecord>, FileStamp>& done) {
            FSeen = done.second; // the names of what was stored are listed again
            recoveredNow(done.first, formats);
        });
}

// Records kept for another copy's lock are tried again in a moment, for up to 30 s as a
// write is, and what is asked meanwhile (a Start's record) is not held up behind them;
// all is told once, when it is stored or given up. Those stored are gone by then; the
// others are found again.
void EntryBook::recoveredNow(const QList<RecoveredRecord>& records, const TimeFormats& formats)
{
    const bool held = std::any_of(records.cbegin(), records.cend(),
                                  [](const RecoveredRecord& record) { return record.lockHeld; });
    const bool again = FRecoveryWait.again(held);
    for (const RecoveredRecord& record : records) {
        if (!again || (record.problem.isEmpty() && record.runsOn.isEmpty()))
            FRecoveredSoFar.append(record);
    }
    if (again)
        return QTimer::singleShot(LockWait::TryMilliseconds, this,
                                  [this, formats] { recoverLeftEntries(formats); });
    emit recovered(std::exchange(FRecoveredSoFar, {}));
}

void EntryBook::saveSession()
{
    store();
    if (FOpen)
        FWorker.post([store = FStore.get(), seen = now()] { store->touchRecord(seen, true); });
    settle();
}

bool EntryBook::askToClose()
{
    if (!isBusy() && !isStoring())
        return true;
    FCloseAsked = true;
    return false;
}

void EntryBook::settle()
{
    // The answers first: what they ask is queued before the worker says it is idle.
    do {
        FWorker.waitForIdle();
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        QCoreApplication::sendPostedEvents(&FNames, QEvent::MetaCall);
        QCoreApplication::sendPostedEvents(&FWorker, QEvent::MetaCall);
        retryWrite(); // a write waiting for a lock tries at once
    } while (FWorker.queued() > 0);
}
