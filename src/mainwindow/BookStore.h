#pragma once

#include "LogFile.h"
#include "OpenEntryRecord.h"
#include "RecordRecovery.h"

#include <QDateTime>
#include <exception>
#include <optional>

// What the bookkeeping does on the disk: the log and the record beside it. It runs on
// the worker's thread only, a call at a time, and answers with data: it knows nothing of
// the rows nor of any window.
class BookStore
{
public:
    explicit BookStore(const QString& logFileName) : FLog(logFileName), FRecord(logFileName) {}

    // A project's section, unless the file is as it was at known, or at absentAt, when
    // it had no such section.
    struct Read
    {
        FileStamp stamp;
        std::optional<LogEntries> entries; // none: as known
        std::exception_ptr error;
    };
    Read read(const QString& project, const FileStamp& known,
              const std::optional<FileStamp>& absentAt = std::nullopt) const;

    // A write of a project's changes, waiting lockWait for another writer's lock. The
    // section is read again where the file was not in the state the rows were read in
    // (rowsStamp), or after a write that went in undurably.
    struct Write
    {
        ChangeStamps stamps;
        std::optional<Read> again;
        QList<CopyMerge> merges;
        std::exception_ptr error;
        QString cause;         // why it failed, in the system's words where it said
        bool written = false;  // the change is in the file (only not durably, on an error)
        bool lockHeld = false; // another writer held the lock all the while
    };
    Write write(const QString& project, const SectionChanges& changes, const FileStamp& rowsStamp,
                int lockWait);

    // Makes the record hold unstored, or removes it when that is empty; the error if it
    // cannot, the version saved before staying.
    std::exception_ptr saveRecord(const UnstoredEntries& unstored) noexcept;
    void touchRecord(const QDateTime& seen, bool durable) noexcept;

    // What other computers' sync tools left beside the log, merged; a merge that cannot
    // be written keeps them all, and says why. Where copies are gone and edits were made
    // here (another computer may have merged two texts of one), only when always. Where
    // another copy holds the lock longer than lockWait, they are kept so (lockHeld): the
    // caller may try again later, and the jobs behind are not held up.
    struct Merge
    {
        QList<CopyMerge> merges;
        bool lockHeld = false;
    };
    Merge mergeCopies(bool always, int lockWait);

    // The project names, sorted for completion with also's that the file lacks, and the
    // file's stamp taken before them: a change while they are listed is listed again.
    struct Names
    {
        NameList names;
        FileStamp stamp;
        std::exception_ptr error;
        bool skipped = false;
    };
    // The file's names that known lacks. Where the file is still as it was at unlessAt,
    // none are listed (skipped).
    Names listNames(const NameList& known = {},
                    const std::optional<FileStamp>& unlessAt = std::nullopt) const;

    QList<RecoveredRecord> recover(const TimeFormats& formats, const QDateTime& now, int lockWait)
    {
        return recoverLeftRecords(FLog.fileName(), formats, now, lockWait);
    }

    // The file now, and whether copies wait beside it.
    struct Look
    {
        FileStamp stamp;
        bool copies = false;
    };
    Look look() const { return {FLog.stamp(), !FLog.syncCopies().isEmpty()}; }

private:
    LogFile FLog;
    OpenEntryRecord FRecord;
};
