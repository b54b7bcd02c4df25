#pragma once

#include "BookStore.h"
#include "CopyMerging.h"
#include "EntryKey.h"
#include "LockWait.h"
#include "LogWatcher.h"
#include "LogWorker.h"
#include "NameListing.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QMap>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// The window's bookkeeping, and the one owner of what keeps memory and disk in step: the
// rows of the shown project and which of them are in the file, and the record beside the
// log of what is not (the open entry, refreshed while it runs, and closed entries with
// their texts). The rows are, in this order, the section as last read or written (the
// stored rows), the closed entries not yet stored, and the open entry; texts of stored
// rows edited and not yet stored are pending too. Every read and write is a job of the
// worker, run in the order asked: the record is saved before the write it protects, and
// a change is stored into the section as it is in the file when its write runs. The
// answers come back here; no call waits for the disk, and none calls a window.
class EntryBook : public QObject
{
    Q_OBJECT

public:
    enum RowState
    {
        Stored,
        Pending, // closed, or edited, and not yet in the file
        Open
    };

    explicit EntryBook(QString logFileName, QObject* parent = nullptr);
    ~EntryBook() override; // the jobs asked for run to their end

    // The clock; tests replace it to make exact moments.
    std::function<QDateTime()> now = &QDateTime::currentDateTime;

    const QString& fileName() const { return FFileName; }

    // What the list shows.
    int count() const;
    QStringView text(int row) const;
    QStringView startText(int row) const;
    QStringView stopText(int row) const;
    RowState state(int row) const;
    // The newest row whose entry has this key (blanks around aside), or -1.
    int rowOfKey(QStringView key) const;

    // Whose rows these are, as typed; empty when none.
    const QString& project() const { return FProject; }
    bool hasOpen() const { return FOpen.has_value(); }
    bool hasPending() const { return !FAdded.isEmpty() || !FEdited.isEmpty(); }
    int pendingCount() const { return int(FAdded.size() + FEdited.size()); }
    // Why the pending rows are not in the log: the cause of the write that failed last.
    QString notStoredCause() const { return hasPending() ? FNotStored : QString(); }
    // What a record must hold so that nothing is lost if the program ends now.
    UnstoredEntries unstored(const QDateTime& seen) const;
    // Whether the shown project's rows are being read.
    bool isReading() const { return FReading != 0; }
    // Whether jobs are queued or running.
    bool isBusy() const { return FWorker.queued() > 0; }
    bool isStoring() const { return FStoring.has_value() || FLockWait.isWaiting(); }
    // How long a write, the merge of copies and the storing of what killed copies left
    // try again while another copy holds the log's lock: 30 s, less in tests.
    void setLockWait(int milliseconds);
    // Whether busyChanged last said busy.
    bool showsBusy() const { return FToldBusy; }
    // Whether the window may close now: nothing is asked of the disk. If not,
    // readyToClose follows once nothing is.
    bool askToClose();

    // The name in the project box. A known project's rows are read, unless they are those
    // shown last and the file has not changed since; any other name shows none. While
    // they are read the list shows none, and reset follows once they are here.
    void choose(const QString& name, bool known);
    // Opens an entry: of the shown project, or of a new name, whose rows start empty. It
    // runs whether or not its record can be saved (protectionChanged says).
    void start(const QString& name, const QString& startText, const QDateTime& moment);
    // Closes the open entry at stopText, with the text "Application Terminated" until it
    // is given. A close that failed already closed it: it keeps that stop.
    void stop(const QString& stopText);
    // The text of the entry closed last; the record holds it from now on.
    void setStoppedText(const QString& text);
    // An in-place edit of a row's text. Gives true when it is to be stored; the open
    // row's text waits for its stop.
    bool edit(int row, const QString& text);
    // Stores what is pending into the section as the file has it when the write runs;
    // the rows are then the section as written, and what is still pending and open after
    // it. A store asked for while one runs follows it. storedChanged says how it went.
    void store();

    // Whether the names have been listed; until then a name typed is looked up alone.
    bool isListed() const { return FNames.isListed(); }
    // Lists the names again if the file changed since they were listed (a look on the
    // worker): namesListed follows, with the file's names that known lacks. Asked while a
    // listing runs, namesWanted follows it.
    void relist(const NameList& known);

    // Reads the shown project again if the file changed since it was read (another copy,
    // another program, a hand edit), the open entry kept; not while changes are pending,
    // which the next store brings together with the file.
    void refresh();

    // The start's work, once: the copies merged (a large log's merge is a write of all
    // of it), then the project names listed (a pass over every byte); readyBehind follows.
    void startBehind();
    bool hasStarted() const { return FStarted; }
    // Stores what copies that ended left in their records; once, at the start:
    // recovered follows.
    void recoverLeftEntries(const TimeFormats& formats);
    // A session manager saves the session: what is pending is stored, the record refreshed.
    void saveSession();
    // Blocks until every job asked for is done and its answer taken: for the program's
    // end and for tests.
    void settle();

signals:
    // The record could (or, false, could not) be made to hold what is not yet in the log.
    void protectionChanged(bool isProtected);
    // The log, or its folder, changed on disk, and not by this program: see refresh.
    void fileChanged();
    // A write failed, or what was pending is in the log now.
    void storedChanged();
    // A read or a write failed: error says how.
    void failed(std::exception_ptr error);
    // A merge of copies another computer's sync tool left, or copies kept.
    void copiesMerged(const QList<CopyMerge>& merges);
    // error holds what listing the names threw, if it did.
    void readyBehind(const QList<CopyMerge>& merges, const NameList& names,
                     std::exception_ptr error);
    void recovered(const QList<RecoveredRecord>& records);
    void namesListed(const NameList& names);
    void namesWanted();
    // Jobs have run longer than a moment, or none is left.
    void busyChanged(bool busy);
    // After askToClose, the work is done.
    void readyToClose();
    // The rows of the project chosen are here; read: they were read, not as shown.
    void shown(bool read);
    // A read of the rows began, or ended (isReading).
    void readingChanged();
    void aboutToReset();
    void reset();
    void aboutToAdd(int row);
    void added();
    void changed(int row);

private:
    struct Row
    {
        QString text, start, stop;
    };
    struct OpenEntry
    {
        Row row;
        QDateTime started;
    };
    // What a write under way took with it.
    struct Sent
    {
        QList<LogEntry> added;
        QMap<int, EntryEdit> edited;
    };

    int storedCount() const { return int(FRead.size() + FStoredTail.size()); }
    const Row& laterRow(int row) const;
    QString keyOf(int row) const;
    QList<LogEntry> closedEntries() const;
    void readSection(const QString& project, bool chosen,
                     std::optional<FileStamp> absentAt = std::nullopt);
    void wantRead(int number);
    void takeSection(const BookStore::Read& read, const std::function<void()>& reapply);
    void clearRows();
    void setHidden(bool hidden);
    void stored(const BookStore::Write& write);
    bool waitForLock(const BookStore::Write& write);
    void postWrite();
    void retryWrite();
    void markSent(const Sent& sent);
    QList<EntryEdit> editedSince(const Sent& sent) const;
    void takeAgain(const Sent& sent, const BookStore::Read& again);
    void saveRecord(bool loud = false);
    void touchRecord();
    void look();
    void seen(const BookStore::Look& look);
    void mergeCopies();
    void recoveredNow(const QList<RecoveredRecord>& records, const TimeFormats& formats);

    QString FFileName;
    std::unique_ptr<BookStore> FStore; // on the worker's thread only
    LogWorker FWorker;
    NameListing FNames;
    CopyMerging FMerging;
    LogWatcher FWatcher;
    QString FProject;
    FileStamp FStamp;     // the file as it was when the stored rows were read
    FileStamp FSeen;      // the file as last seen by a read, a write or a look
    bool FHidden = false; // rows kept but not shown: a name was typed on past them
    QList<RecoveredRecord> FRecoveredSoFar; // of a recovery that waits for a lock
    LockWait FRecoveryWait;                 // of a recovery that found the lock held
    bool FMergeWaiting = false;             // a merge waits to try the lock again
    bool FMergeAlways = false;              // and is to merge the edits made here, copies or not
    int FReading = 0;                       // the number of the read under way; 0 when none
    int FReads = 0;
    // The read wanted now, as the worker sees it: one asked for before is not begun.
    std::shared_ptr<std::atomic<int>> FWantedRead = std::make_shared<std::atomic<int>>(0);
    LogEntries FRead; // the stored rows as read
    QList<EntryTimes> FReadTimes;
    QMap<int, QString> FTexts;    // texts of stored rows changed in place
    QList<Row> FStoredTail;       // rows stored since the section was read
    QList<Row> FAdded;            // closed and not yet stored
    QMap<int, EntryEdit> FEdited; // edits of stored rows not yet stored
    std::optional<OpenEntry> FOpen;
    std::optional<Sent> FStoring; // the write under way
    LockWait FLockWait;           // its wait for another writer's lock
    bool FStoreAgain = false;     // asked for while it runs
    QString FNotStored;           // why the last write failed
    bool FTextAwaited = false;    // the entry closed last waits for its text: shown without one
    bool FProtected = true;
    bool FStarted = false;
    bool FTouchQueued = false;
    int FTicks = 0;
    bool FToldBusy = false;
    bool FCloseAsked = false;
    QTimer FAliveTimer;
    QTimer FBusyTimer;
};
