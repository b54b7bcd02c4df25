#include "OpenEntryRecord.h"

#include "EIniFileException.h"
#include "EntryKey.h"
#include "PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

const QString ApplicationTerminated = QStringLiteral("Application Terminated");

namespace {

const QByteArray Heading = "Hourwell unstored entries 1\n";

QString folderOf(const QString& logFileName)
{
    return QFileInfo(logFileName).absolutePath();
}

// Records are named after the log and a random part, so no two copies pick one name and
// no other user can guess it beforehand.
QString recordPrefix(const QString& logFileName)
{
    return QFileInfo(logFileName).fileName() + QStringLiteral(".open-");
}

QString newRecordName(const QString& logFileName)
{
    return randomFileName(folderOf(logFileName), recordPrefix(logFileName));
}

QByteArray seenLine(const QDateTime& seen)
{
    return "seen=" + seen.toUTC().toString(Qt::ISODateWithMs).toUtf8() + '\n';
}

// Fields may hold anything but the record's separators.
QByteArray escaped(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace('%', "%25").replace('\t', "%09").replace('\n', "%0A").replace('\r', "%0D");
    return bytes;
}

QString unescaped(QByteArrayView bytes)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes.toByteArray()));
}

QByteArray serialised(const UnstoredEntries& entries)
{
    QByteArray bytes = Heading;
    bytes += "project=" + escaped(entries.project) + '\n';
    for (const LogEntry& entry : entries.closed)
        bytes += "closed=" + escaped(entry.key) + '\t' + escaped(entry.value) + '\n';
    if (!entries.openStart.isEmpty()) {
        bytes += "open=" + escaped(entries.openStart) + '\t' +
                 entries.openStarted.toUTC().toString(Qt::ISODateWithMs).toUtf8() + '\n';
    }
    return bytes + seenLine(entries.seen);
}

bool parse(const QByteArray& bytes, UnstoredEntries& entries)
{
    if (!bytes.startsWith(Heading) || !bytes.endsWith('\n'))
        return false;
    bool hasProject = false;
    const QByteArray body = bytes.sliced(Heading.size()).chopped(1);
    for (QByteArrayView line : body.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            return false;
        const QByteArrayView name = line.first(equals), value = line.sliced(equals + 1);
        const qsizetype tab = value.indexOf('\t');
        if (name == "project") {
            entries.project = unescaped(value);
            hasProject = true;
        } else if (name == "closed" && tab >= 0) {
            entries.closed.append({unescaped(value.first(tab)), unescaped(value.sliced(tab + 1))});
        } else if (name == "open" && tab >= 0) {
            entries.openStart = unescaped(value.first(tab));
            entries.openStarted = QDateTime::fromString(QString::fromLatin1(value.sliced(tab + 1)),
                                                        Qt::ISODateWithMs);
        } else if (name == "seen") {
            entries.seen = QDateTime::fromString(QString::fromLatin1(value), Qt::ISODateWithMs);
        } else {
            return false;
        }
    }
    return hasProject && !projectName(entries.project).isEmpty() && entries.seen.isValid() &&
           (entries.openStart.isEmpty() || entries.openStarted.isValid());
}

void syncFolder(const QString& folder)
{
    const int fd = ::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

QList<OpenEntryRecord*>& liveRecords()
{
    static QList<OpenEntryRecord*> records;
    return records;
}

} // namespace

QList<LogEntry> UnstoredEntries::toStore(const QDateTime& stop, const TimeFormats& formats) const
{
    QList<LogEntry> entries = closed;
    if (!openStart.isEmpty()) {
        const QDateTime end = std::max(stop, openStarted).toLocalTime();
        entries.append({composeEntryKey(openStart, timeText(end, formats)), ApplicationTerminated});
    }
    return entries;
}

OpenEntryRecord::OpenEntryRecord(QString logFileName) : FLogFileName(std::move(logFileName))
{
    liveRecords().append(this);
}

OpenEntryRecord::~OpenEntryRecord()
{
    liveRecords().removeOne(this);
    if (FFd >= 0)
        ::close(FFd);
}

void OpenEntryRecord::save(const UnstoredEntries& entries)
{
    [[maybe_unused]] static const bool registered = [] {
        // Registered late, after the store has been used, so that what it needs at exit
        // is torn down after this runs.
        std::atexit(&OpenEntryRecord::storeAllAtExit);
        return true;
    }();
    const QString folder = folderOf(FLogFileName);
    const QByteArray bytes = serialised(entries);
    const auto makeName = [this] { return newRecordName(FLogFileName); };
    // A name while it is made (where a file cannot be made without one) that no recovery
    // takes for a record.
    PrivateFile file = openPrivateFile(
        folder, [this] { return newRecordName(FLogFileName) + QStringLiteral(".new"); });
    const int fd = file.fd;
    if (fd < 0)
        throw EIniFileException::writeError(FLogFileName);
    // The new version takes the lock before it has the name; the old one is replaced by a
    // rename. Two names at a crash in between hold the same entries and are stored once.
    bool done = writeAll(fd, bytes) && ::fsync(fd) == 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                namePrivateFile(file, makeName);
    const QString name = file.name;
    if (done && !FFileName.isEmpty())
        done = ::rename(nativePath(name).constData(), nativePath(FFileName).constData()) == 0;
    if (!done) {
        if (!file.name.isEmpty() && file.name != FFileName)
            ::unlink(nativePath(file.name).constData());
        ::close(fd);
        throw EIniFileException::writeError(FLogFileName);
    }
    if (FFileName.isEmpty())
        FFileName = name;
    syncFolder(folder);
    if (FFd >= 0)
        ::close(FFd);
    FFd = fd;
    FSeenOffset = bytes.size() - seenLine(entries.seen).size();
    FEntries = entries;
}

void OpenEntryRecord::touch(const QDateTime& seen)
{
    if (FFd < 0)
        return;
    const QByteArray line = seenLine(seen);
    // A moment of another width (a year past 9999) would not fit in place.
    if (line.size() != seenLine(FEntries.seen).size())
        return;
    if (::pwrite(FFd, line.constData(), size_t(line.size()), FSeenOffset) == line.size())
        FEntries.seen = seen;
}

void OpenEntryRecord::remove()
{
    if (FFd < 0)
        return;
    if (::unlink(nativePath(FFileName).constData()) != 0 && errno != ENOENT)
        throw EIniFileException::writeError(FLogFileName);
    syncFolder(folderOf(FLogFileName));
    ::close(FFd);
    FFd = -1;
    FFileName.clear();
    FEntries = {};
}

void OpenEntryRecord::storeAllAtExit()
{
    for (OpenEntryRecord* record : liveRecords()) {
        if (!record->exists() || record->FEntries.isEmpty())
            continue;
        try {
            const UnstoredEntries& entries = record->FEntries;
            LogFile log(record->FLogFileName);
            log.setLockTimeout(5000);
            log.addMissing(entries.project,
                           entries.toStore(QDateTime::currentDateTime(), regionalTimeFormats()));
            record->remove();
        } catch (...) {
            // The record stays for the next start.
        }
    }
}

namespace {

struct LeftRecord
{
    QString fileName;
    int fd = -1;
    UnstoredEntries entries;
};

// Opens a record and takes its lock; false when its copy still runs, or the record went
// meanwhile. problem is set when it cannot be used.
bool claim(const QString& fileName, LeftRecord& record, QString& problem)
{
    record.fileName = fileName;
    record.fd = ::open(nativePath(fileName).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (record.fd < 0) {
        problem = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat held = {}, named = {};
    if (::flock(record.fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(record.fd, &held) != 0 ||
        ::lstat(nativePath(fileName).constData(), &named) != 0 || held.st_ino != named.st_ino ||
        held.st_dev != named.st_dev)
        return false; // a copy still runs, or it stored its entries and removed the record
    if (!S_ISREG(held.st_mode) || held.st_uid != ::geteuid()) {
        problem = QStringLiteral("not a record of this user");
        return false;
    }
    QFile file;
    if (held.st_size > 16 * 1024 * 1024 || !file.open(record.fd, QIODevice::ReadOnly) ||
        !parse(file.readAll(), record.entries)) {
        problem = QStringLiteral("cannot be read");
        return false;
    }
    return true;
}

} // namespace

QList<RecoveredRecord> recoverLeftRecords(const QString& logFileName, const TimeFormats& formats,
                                          const std::function<void()>& whileWaiting)
{
    const QString folder = folderOf(logFileName);
    const QString prefix = recordPrefix(logFileName);
    const auto isRecord = [&](const QString& name) {
        return name.size() == prefix.size() + 16 && name.startsWith(prefix) &&
               std::all_of(name.cbegin() + prefix.size(), name.cend(), [](QChar c) {
                   return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
               });
    };
    QList<RecoveredRecord> results;
    QList<LeftRecord> left;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (!isRecord(name))
            continue;
        LeftRecord record;
        QString problem;
        if (claim(folder + QLatin1Char('/') + name, record, problem))
            left.append(record);
        else if (record.fd >= 0)
            ::close(record.fd);
        if (!problem.isEmpty())
            results.append({record.fileName, QString(), {}, problem});
    }
    // Stored in the order they were last seen, so the log keeps time order.
    std::sort(left.begin(), left.end(), [](const LeftRecord& a, const LeftRecord& b) {
        return a.entries.seen < b.entries.seen;
    });
    for (const LeftRecord& record : left) {
        RecoveredRecord result{record.fileName, record.entries.project, {}, {}};
        try {
            LogFile log(logFileName, whileWaiting);
            result.stored = log.addMissing(record.entries.project,
                                           record.entries.toStore(record.entries.seen, formats));
            if (::unlink(nativePath(record.fileName).constData()) == 0)
                syncFolder(folder);
        } catch (const EIniFileException& error) {
            result.problem = error.message();
        }
        ::close(record.fd);
        results.append(result);
    }
    return results;
}
