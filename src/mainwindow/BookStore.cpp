/*
 * Does the disk work on the log and its record, and hands failures of reading, writing and listing
 * back as data. File stamps steer it: a read or listing is skipped when the file's stamp matches
 * one the caller holds, and a write reads the section again when the stamp before it is not the
 * caller's. Writes and merges set their lock wait before changing the log, and report a held lock
 * in lockHeld.
 */
#include "BookStore.h"

#include "EIniFileException.h"

BookStore::Read BookStore::read(const QString& project, const FileStamp& known,
                                const std::optional<FileStamp>& absentAt) const
{
    Read read;
    try {
        // Taken before the section is read: a change in between leaves an older stamp with newer
        // entries, so the next comparison differs and reads again.
        read.stamp = FLog.stamp();
        // An engaged but empty list says there is no such section; left unset, it would mean the
        // rows stand as known.
        if (absentAt && read.stamp == *absentAt)
            read.entries = LogEntries();
        else if (!(read.stamp == known))
            read.entries = FLog.readProject(project);
    } catch (...) {
        read.error = std::current_exception();
    }
    return read;
}

BookStore::Write BookStore::write(const QString& project, const SectionChanges& changes,
                                  const FileStamp& rowsStamp, int lockWait)
{
    Write write;
    try {
        FLog.setLockTimeout(lockWait);
        write.stamps = FLog.applyChanges(project, changes);
        write.written = true;
        if (!(write.stamps.before == rowsStamp) || !write.stamps.after)
            write.again = read(project, {});
    } catch (const EIniFileException& error) {
        write.error = std::current_exception();
        write.cause = error.cause().isEmpty() ? error.message() : error.cause();
        // The throw skipped the line that sets written, so the exception has to tell whether the
        // change went in.
        write.written = error.changeWritten();
        write.lockHeld = error.lockHeld();
        if (write.written) // in the file, only not durably: the rows are the section now
            write.again = read(project, {});
    } catch (...) {
        write.error = std::current_exception();
        write.cause = QStringLiteral("The write failed.");
    }
    write.merges = FLog.takeMerges();
    return write;
}

std::exception_ptr BookStore::saveRecord(const UnstoredEntries& unstored) noexcept
{
    try {
        // A newer seen alone causes no save here; touchRecord carries that.
        if (unstored.isEmpty())
            FRecord.remove();
        else if (!FRecord.exists() || FRecord.entries().closed != unstored.closed ||
                 FRecord.entries().openStart != unstored.openStart)
            FRecord.save(unstored);
        return nullptr;
    } catch (...) {
        return std::current_exception();
    }
}

void BookStore::touchRecord(const QDateTime& seen, bool durable) noexcept
{
    try {
        FRecord.touch(seen, durable);
    } catch (...) {
        // The next save says whether the record is kept.
    }
}

BookStore::Merge BookStore::mergeCopies(bool always, int lockWait)
{
    Merge merge;
    if (FLog.syncCopies().isEmpty() && !(always && FLog.hasEditsHere()))
        return merge;
    try {
        FLog.setLockTimeout(lockWait);
        FLog.mergeCopies();
        merge.merges = FLog.takeMerges();
    } catch (const EIniFileException& error) {
        merge.lockHeld = error.lockHeld();
        // Filled in even when the lock was held, so a caller that stops retrying can report the
        // copies from this answer.
        for (const QString& copy : FLog.syncCopies())
            merge.merges.append({copy, 0, error.message(), {}});
    }
    return merge;
}

BookStore::Names BookStore::listNames(const NameList& known,
                                      const std::optional<FileStamp>& unlessAt) const
{
    Names listed;
    try {
        listed.stamp = FLog.stamp();
        if ((listed.skipped = unlessAt && listed.stamp == *unlessAt))
            return listed;
        listed.names = FLog.listNames(known);
    } catch (...) {
        listed.error = std::current_exception();
    }
    return listed;
}
