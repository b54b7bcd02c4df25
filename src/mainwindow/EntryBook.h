#pragma once

#include "EntryKey.h"
#include "LogFile.h"
#include "OpenEntryRecord.h"
#include "RecordRecovery.h"

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QMap>
#include <QObject>
#include <QTimer>
#include <exception>
#include <functional>
#include <optional>
#include <thread>

// The window's bookkeeping, and the one owner of what keeps memory and disk in step: the
// rows of the shown project and which of them are in the file, the record beside the log
// of what is not (the open entry, refreshed while it runs, and closed entries with their
// texts, saved before each write), the project list with the file's stamp, and what the
// start recovered. The rows are, in this order, the section as last read or written (the
// stored rows), the closed entries not yet stored, and the open entry; texts of stored
// rows edited and not yet stored are pending too. Changes are stored into the section as
// it is in the file at that moment. No widget here: the window reads the controls, calls
// one of these operations, and shows the result.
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

    explicit EntryBook(QString logFileName, std::function<void()> whileWaiting = {},
                       QObject* parent = nullptr);
    ~EntryBook() override; // waits for the work behind the window to end

    // The clock; tests replace it to make exact moments.
    std::function<QDateTime()> now = &QDateTime::currentDateTime;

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

    // The name in the project box. A known project's rows are shown, read from the file
    // unless they are those shown last and the file has not changed since; any other name
    // shows none. Gives true when the rows were read.
    bool choose(const QString& name, bool known);
    // Opens an entry: of the shown project, or of a new name, whose rows start empty. It
    // runs whether or not its record could be saved; throws the write error if not.
    void start(const QString& name, const QString& startText, const QDateTime& moment);
    // Closes the open entry at stopText, with the text "Application Terminated" until it
    // is given. A close that failed already closed it: it keeps that stop.
    void stop(const QString& stopText);
    // The text of the entry closed last; the record holds it from now on.
    void setStoppedText(const QString& text);
    // An in-place edit of a row's text. Gives true when it is to be stored; the open
    // row's text waits for its stop.
    bool edit(int row, const QString& text);
    // Stores what is pending into the section as the file has it now; the rows are then
    // the section as written, and the open entry after it. Throws the store's errors; a
    // change that is in the file, only not synced, is not kept to be written again. A
    // store asked for while one waits for another writer's lock is that one.
    void store();
    bool isStoring() const { return FStoring; }

    // Every project of the log, in file order; the file's stamp is kept with them.
    NameList listProjects();
    // The names of the log if it changed since they were last listed; none otherwise.
    std::optional<NameList> projectsIfChanged();
    // Whether the names listed are the file's as it is now.
    bool namesCurrent() const { return FListed && FLog.stamp() == FListedStamp; }
    // Lists the names again on a thread of its own if the file changed since they were
    // listed, where there are too many to list while the window waits: namesListed
    // follows, with known's names that the file lacks after the file's. Gives whether
    // it began.
    bool relistBehind(const NameList& known);

    // Reads the shown project again if the file changed since it was read (another copy,
    // another program, a hand edit), the open entry kept; not while changes are pending,
    // which the next store brings together with the file. Gives true when it did.
    bool refreshIfChanged();

    // Merges into the log what the sync tools of other computers left beside it: at the
    // start, and when a copy appears (writes merge them too). Not while a store waits.
    // Gives what became of each copy; a merge that cannot be written keeps them all.
    QList<CopyMerge> mergeCopies();
    // The start's work, on a thread of its own while the window comes up: the copies
    // merged (a large log's merge is a write of all of it), then the project names listed
    // (a pass over every byte). readyBehind follows, here, in any case.
    void startBehind();
    // Whether the names have been listed; until then a name typed is looked up alone.
    bool isListed() const { return FListed; }
    // Whether the log has a section of that name: one pass over the file.
    bool hasProject(const QString& name) const;

    // Stores what copies that ended left in their records; once, at the start.
    QList<RecoveredRecord> recoverLeftEntries(const TimeFormats& formats);
    // A session manager saves the session: what is pending is stored, the record refreshed.
    void saveSession();
    // Whether the record holds what is not yet in the log.
    bool isProtected() const { return FProtected; }

signals:
    // The record could (or, false, could not) be made to hold what is not yet in the log.
    void protectionChanged(bool isProtected);
    // The log, or its folder, changed on disk: see refreshIfChanged.
    void fileChanged();
    // A write failed, or what was pending is in the log now.
    void storedChanged();
    // A write merged copies another computer's sync tool left, or kept them.
    void copiesMerged(const QList<CopyMerge>& merges);
    // error holds what listing the names threw, if it did.
    void readyBehind(const QList<CopyMerge>& merges, const NameList& names,
                     std::exception_ptr error);
    // knownCount: how many of the names given to relistBehind are in names.
    void namesListed(const NameList& names, qsizetype knownCount);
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

    int storedCount() const { return int(FRead.size() + FStoredTail.size()); }
    const Row& laterRow(int row) const;
    QString keyOf(int row) const;
    QList<LogEntry> closedEntries() const;
    void readSection();
    void readSectionKeepingOpen();
    void markPendingStored(); // the pending rows are in the file now, as they stand
    void setHidden(bool hidden);
    // Saves the record to hold what is not yet in the log, or removes it when all is.
    void saveRecord();
    void saveRecordQuietly() noexcept;
    void tellMerges();

    LogFile FLog;
    QString FProject;
    FileStamp FStamp;     // the file as it was when the stored rows were read
    bool FHidden = false; // rows kept but not shown: a name was typed on past them
    LogEntries FRead;     // the stored rows as read
    QList<EntryTimes> FReadTimes;
    QMap<int, QString> FTexts;    // texts of stored rows changed in place
    QList<Row> FStoredTail;       // rows stored since the section was read
    QList<Row> FAdded;            // closed and not yet stored
    QMap<int, EntryEdit> FEdited; // edits of stored rows not yet stored
    struct OpenEntry
    {
        Row row;
        QDateTime started;
    };
    std::optional<OpenEntry> FOpen;
    bool FStoring = false;
    QString FNotStored;        // why the last write failed
    bool FTextAwaited = false; // the entry closed last waits for its text: shown without one
    OpenEntryRecord FRecord;
    QTimer FAliveTimer;
    QFileSystemWatcher FWatcher;
    bool FProtected = true;
    FileStamp FListedStamp;    // the file as it was when its names were listed
    std::thread FStartWork;    // startBehind's, until its answer is here
    std::thread FRelist;       // relistBehind's, until its answer is here
    bool FRelistAgain = false; // the file changed again while it ran
    bool FListed = false;
};
