#include "OpenEntryRecord.h"

#include "EIniFileException.h"
#include "Machine.h"
#include "PrivateFile.h"
#include "RecordRecovery.h"

#include <QFileInfo>
#include <QList>
#include <QMutex>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdlib>
#include <sys/file.h>
#include <unistd.h>

namespace {

QList<OpenEntryRecord*>& liveRecords()
{
    static QList<OpenEntryRecord*> records;
    return records;
}

// Records are saved on a worker's thread while exit() may store them on another: one at
// a time.
QRecursiveMutex& recordsMutex()
{
    static QRecursiveMutex mutex;
    return mutex;
}

} // namespace

OpenEntryRecord::OpenEntryRecord(QString logFileName)
    : FLogFileName(std::move(logFileName)),
      FCopy(QStringLiteral("%1").arg(QRandomGenerator::system()->generate64(), 16, 16,
                                     QLatin1Char('0')))
{
    const QMutexLocker locked(&recordsMutex());
    liveRecords().append(this);
}

OpenEntryRecord::~OpenEntryRecord()
{
    const QMutexLocker locked(&recordsMutex());
    liveRecords().removeOne(this);
    if (FFd >= 0)
        ::close(FFd);
}

void OpenEntryRecord::save(UnstoredEntries entries)
{
    const QMutexLocker locked(&recordsMutex());
    [[maybe_unused]] static const bool registered = [] {
        // Registered late, after the store has been used, so that what it needs at exit
        // is torn down after this runs.
        std::atexit(&OpenEntryRecord::storeAllAtExit);
        return true;
    }();
    entries.copy = FCopy;
    entries.version = ++FVersion;
    entries.machine = Machine::id();
    entries.host = Machine::hostName();
    const QByteArray bytes = serialisedRecord(entries);
    const int fd = writeVersion(bytes);
    syncFolderOf(FFileName, fd);
    if (FFd >= 0)
        ::close(FFd);
    FFd = fd;
    FSeenOffset = bytes.size() - recordSeenLine(entries.seen).size();
    FEntries = entries;
}

// Writes bytes as the record's new version, synced, locked and under the record's name;
// gives its descriptor. Throws the write error, the version before kept.
int OpenEntryRecord::writeVersion(const QByteArray& bytes)
{
    const QString folder = QFileInfo(FLogFileName).absolutePath();
    const auto makeName = [this] { return newRecordName(FLogFileName); };
    // A name while it is made (where a file cannot be made without one) that no recovery
    // takes for a record.
    PrivateFile file = openPrivateFile(
        folder, [this] { return newRecordName(FLogFileName) + QStringLiteral(".new"); });
    const int fd = file.fd;
    if (fd < 0)
        throw EIniFileException::writeError(FLogFileName);
    // The new version takes the lock before it has the name; the old one is replaced by a
    // rename. Two names at a crash in between are one copy's, and the newer one holds.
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
    return fd;
}

void OpenEntryRecord::touch(const QDateTime& seen, bool durable)
{
    const QMutexLocker locked(&recordsMutex());
    if (FFd < 0)
        return;
    const QByteArray line = recordSeenLine(seen);
    // A moment of another width (a year past 9999) would not fit in place.
    if (line.size() != recordSeenLine(FEntries.seen).size())
        return;
    if (::pwrite(FFd, line.constData(), size_t(line.size()), FSeenOffset) == line.size())
        FEntries.seen = seen;
    if (durable)
        ::fdatasync(FFd);
}

void OpenEntryRecord::remove()
{
    const QMutexLocker locked(&recordsMutex());
    if (FFd < 0)
        return;
    if (::unlink(nativePath(FFileName).constData()) != 0 && errno != ENOENT)
        throw EIniFileException::writeError(FLogFileName);
    syncFolderOf(FFileName, FFd);
    ::close(FFd);
    FFd = -1;
    FFileName.clear();
    FEntries = {};
}

void OpenEntryRecord::storeAllAtExit()
{
    const QMutexLocker locked(&recordsMutex());
    for (OpenEntryRecord* record : liveRecords()) {
        if (!record->exists() || record->FEntries.isEmpty())
            continue;
        try {
            // The record says first what is written, open entry stopped now and all, so
            // a crash before the record is gone cannot store it a second time.
            UnstoredEntries entries = record->FEntries;
            entries.closed = entries.toStore(QDateTime::currentDateTime(), regionalTimeFormats());
            entries.openStart.clear();
            try {
                record->save(entries);
            } catch (const EIniFileException&) {
                // The write below goes ahead all the same.
            }
            LogFile log(record->FLogFileName);
            log.setLockTimeout(5000);
            log.addMissing(entries.project, entries.closed);
            record->remove();
        } catch (...) {
            // The record stays for the next start.
        }
    }
}
