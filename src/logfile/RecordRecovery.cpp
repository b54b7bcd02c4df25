#include "RecordRecovery.h"

#include "EIniFileException.h"
#include "FaultPoint.h"
#include "Machine.h"
#include "PrivateFile.h"
#include "ProfileText.h"
#include "RecordFormat.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString recordPrefix(const QString& logFileName)
{
    return QFileInfo(logFileName).fileName() + QStringLiteral(".open-");
}

bool isRecordName(const QString& name, const QString& prefix)
{
    return name.size() == prefix.size() + 16 && name.startsWith(prefix) &&
           std::all_of(name.cbegin() + prefix.size(), name.cend(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
           });
}

RecoveredRecord recordResult(const QString& fileName, const QString& project,
                             const QString& problem = {})
{
    RecoveredRecord result;
    result.record = fileName;
    result.project = project;
    result.problem = problem;
    return result;
}

struct LeftRecord
{
    QString fileName;
    int fd = -1;
    UnstoredEntries entries;
};

enum class Claim
{
    Taken,
    Gone, // removed meanwhile, or its copy still runs: nothing to tell
    Refused,
    Elsewhere // a record another computer's sync brought: its copy may well run there
};

// Whose a record that was read is: this computer's, or another's that a sync brought.
Claim claimOf(const UnstoredEntries& entries, QString& problem)
{
    if (entries.machine.isEmpty()) // a record of a version that named no computer
        return Claim::Taken;
    if (!Machine::isId(entries.machine)) {
        problem = NotARecord::Unreadable;
        return Claim::Refused;
    }
    // Computers cloned from one system image share the machine id: the host name tells
    // them apart. A record of this computer made before it was renamed is left alone too.
    if (entries.machine != Machine::id() ||
        (!entries.host.isEmpty() && entries.host != Machine::hostName()))
        return Claim::Elsewhere;
    return Claim::Taken;
}

// Opens a record without waiting on it (a FIFO never blocks), takes its lock and reads
// it. problem says why a record is refused.
Claim claim(const QString& fileName, LeftRecord& record, QString& problem)
{
    record.fileName = fileName;
    record.fd = ::open(nativePath(fileName).constData(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (FaultPoint::failed("openrecord", record.fd < 0)) {
        if (errno == ENOENT)
            return Claim::Gone;
        problem = errno == ELOOP ? NotARecord::Link : QString::fromLocal8Bit(std::strerror(errno));
        return Claim::Refused;
    }
    struct stat held = {}, named = {};
    if (::fstat(record.fd, &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != ::geteuid()) {
        problem = S_ISFIFO(held.st_mode)  ? NotARecord::Fifo
                  : S_ISDIR(held.st_mode) ? NotARecord::Folder
                  : S_ISREG(held.st_mode) ? NotARecord::OtherUser
                                          : NotARecord::Other;
        return Claim::Refused;
    }
    if (::flock(record.fd, LOCK_EX | LOCK_NB) != 0 ||
        ::lstat(nativePath(fileName).constData(), &named) != 0 || held.st_ino != named.st_ino ||
        held.st_dev != named.st_dev)
        return Claim::Gone; // a copy still runs, or it stored its entries and removed the record
    QFile file;
    if (held.st_size > 16 * 1024 * 1024 || !file.open(record.fd, QIODevice::ReadOnly) ||
        !parseRecord(file.readAll(), record.entries)) {
        problem = NotARecord::Unreadable;
        return Claim::Refused;
    }
    return claimOf(record.entries, problem);
}

// A copy's newest record, and the older names a crash in the middle of a save left.
struct CopyRecords
{
    LeftRecord newest;
    QList<LeftRecord> older;
};

QList<CopyRecords> byCopy(QList<LeftRecord> records)
{
    QMap<QString, CopyRecords> copies;
    for (LeftRecord& record : records) {
        // A record of the first version is a copy of its own.
        const QString copy = record.entries.copy.isEmpty() ? record.fileName : record.entries.copy;
        const auto found = copies.find(copy);
        if (found == copies.end()) {
            copies.insert(copy, {record, {}});
        } else if (record.entries.version > found->newest.entries.version) {
            found->older.append(found->newest);
            found->newest = record;
        } else {
            found->older.append(record);
        }
    }
    QList<CopyRecords> list = copies.values();
    // Stored in the order they were last seen, so the log keeps time order.
    std::sort(list.begin(), list.end(), [](const CopyRecords& a, const CopyRecords& b) {
        return a.newest.entries.seen < b.newest.entries.seen;
    });
    return list;
}

// A user's records are named by the user, the computer and a slot, so that computers that
// share the folder never pick one name: a folder that may be written and searched but not
// read is searched for them slot by slot.
QString recordName(const QString& logFileName, quint32 slot)
{
    return QFileInfo(logFileName).absolutePath() + QLatin1Char('/') + recordPrefix(logFileName) +
           QStringLiteral("%1%2%3")
               .arg(quint32(::geteuid()), 8, 16, QLatin1Char('0'))
               .arg(Machine::tag() >> 16, 4, 16, QLatin1Char('0'))
               .arg(slot & 0xffff, 4, 16, QLatin1Char('0'));
}

bool exists(const QString& fileName)
{
    struct stat named = {};
    return ::lstat(nativePath(fileName).constData(), &named) == 0 || errno != ENOENT;
}

// Past this many free slots in a row, no record of the user is left.
constexpr quint32 FreeSlotsAtTheEnd = 256;

QStringList probedRecords(const QString& logFileName)
{
    QStringList names;
    for (quint32 slot = 0, free = 0; free < FreeSlotsAtTheEnd; ++slot) {
        const QString name = recordName(logFileName, slot);
        if (exists(name)) {
            names << QFileInfo(name).fileName();
            free = 0;
        } else {
            ++free;
        }
    }
    return names;
}

} // namespace

QString newRecordName(const QString& logFileName)
{
    quint32 slot = 0;
    while (exists(recordName(logFileName, slot)))
        ++slot;
    return recordName(logFileName, slot);
}

namespace {

// Every record beside the log this start may take, its lock held; what is named like one
// and refused goes into refused.
QList<LeftRecord> claimLeftRecords(const QString& logFileName, QList<RecoveredRecord>& refused)
{
    const QString folder = QFileInfo(logFileName).absolutePath();
    const QString prefix = recordPrefix(logFileName);
    const QStringList names =
        ::access(nativePath(folder).constData(), R_OK) == 0
            ? QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot |
                                     QDir::Hidden | QDir::System)
            : probedRecords(logFileName);
    QList<LeftRecord> claimed;
    for (const QString& name : names) {
        if (!isRecordName(name, prefix))
            continue;
        LeftRecord record;
        QString problem;
        const Claim taken = claim(folder + QLatin1Char('/') + name, record, problem);
        if (taken == Claim::Taken) {
            claimed.append(record);
            continue;
        }
        if (record.fd >= 0)
            ::close(record.fd);
        if (taken == Claim::Refused)
            refused.append(recordResult(record.fileName, QString(), problem));
        if (taken == Claim::Elsewhere) {
            RecoveredRecord elsewhere = recordResult(record.fileName, record.entries.project);
            elsewhere.runsOn =
                record.entries.host.isEmpty() ? record.entries.machine : record.entries.host;
            elsewhere.seen = record.entries.seen;
            elsewhere.running = !record.entries.openStart.isEmpty();
            refused.append(elsewhere);
        }
    }
    return claimed;
}

// What one write for each project gave, by projectKey: the entries it added, or why it
// failed. After the first failure no other write is tried: one wait for a lock held
// elsewhere is enough.
struct ProjectWrites
{
    QMap<QString, QList<LogEntry>> added;
    QMap<QString, QString> failed;
    bool lockHeld = false; // the failure was another copy's lock
};

ProjectWrites writeByProject(const QString& logFileName, const QList<QString>& projects,
                             const QMap<QString, QList<LogEntry>>& toStore, int lockWait)
{
    ProjectWrites writes;
    QString firstFailure;
    for (const QString& project : projects) {
        const QString key = projectKey(project);
        if (!firstFailure.isEmpty()) {
            writes.failed.insert(key, firstFailure);
            continue;
        }
        try {
            LogFile log(logFileName);
            log.setLockTimeout(lockWait);
            writes.added.insert(key, log.addMissing(project, toStore[key]));
        } catch (const EIniFileException& error) {
            firstFailure = error.message();
            writes.failed.insert(key, firstFailure);
            writes.lockHeld = error.lockHeld();
        }
    }
    return writes;
}

// What became of a copy's records once their projects were written: removed where they
// were stored (removed says a name went), kept where the write failed.
RecoveredRecord settleCopy(const CopyRecords& copy, const QList<LogEntry>& entries,
                           const ProjectWrites& writes, const QDateTime& now, bool& removed)
{
    const UnstoredEntries& left = copy.newest.entries;
    const QString key = projectKey(left.project);
    RecoveredRecord result = recordResult(copy.newest.fileName, left.project);
    result.clockPutBack =
        left.seen > now || (!left.openStart.isEmpty() && left.seen < left.openStarted);
    if (writes.failed.contains(key)) {
        result.problem = writes.failed[key];
        result.lockHeld = writes.lockHeld;
        return result;
    }
    for (const LogEntry& entry : entries) {
        if (writes.added[key].contains(entry))
            result.stored.append(entry);
    }
    // The older names first: a crash in between leaves the newest to hold.
    for (const LeftRecord& older : copy.older)
        removed |= ::unlink(nativePath(older.fileName).constData()) == 0;
    removed |= ::unlink(nativePath(copy.newest.fileName).constData()) == 0;
    return result;
}

} // namespace

QList<RecoveredRecord> recoverLeftRecords(const QString& logFileName, const TimeFormats& formats,
                                          const QDateTime& now, int lockWait)
{
    QList<RecoveredRecord> results;
    const QList<CopyRecords> copies = byCopy(claimLeftRecords(logFileName, results));

    // Each project is written once, its records' entries in the order last seen.
    QStringList projects;
    QMap<QString, QList<LogEntry>> toStore; // by projectKey
    QList<QList<LogEntry>> entriesOf;
    for (const CopyRecords& copy : copies) {
        const UnstoredEntries& entries = copy.newest.entries;
        entriesOf.append(entries.toStore(std::min(entries.seen, now), formats));
        const QString key = projectKey(entries.project);
        if (!toStore.contains(key))
            projects.append(entries.project);
        toStore[key] += entriesOf.back();
    }
    const ProjectWrites writes = writeByProject(logFileName, projects, toStore, lockWait);

    bool removed = false;
    for (qsizetype i = 0; i < copies.size(); ++i)
        results.append(settleCopy(copies[i], entriesOf[i], writes, now, removed));
    if (removed && !copies.isEmpty())
        syncFolderOf(copies.front().newest.fileName, copies.front().newest.fd);
    for (const CopyRecords& copy : copies) {
        ::close(copy.newest.fd);
        for (const LeftRecord& older : copy.older)
            ::close(older.fd);
    }
    return results;
}
