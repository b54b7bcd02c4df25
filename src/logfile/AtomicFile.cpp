#include "AtomicFile.h"

#include "CopyNames.h"
#include "EIniFileException.h"
#include "FaultPoint.h"
#include "FolderLock.h"
#include "Machine.h"
#include "PrivateFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

void (*AtomicFile::beforeRename)() = nullptr;
int (*FaultPoint::hook)(const char*) = nullptr;

namespace {

using FaultPoint::failed;

QString randomName(const QString& target)
{
    return QFileInfo(target).absolutePath() + QLatin1Char('/') + AtomicFile::versionPrefix(target) +
           QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16,
                                    QLatin1Char('0'));
}

bool sameFile(const QByteArray& path, int fd)
{
    struct stat named = {}, held = {};
    return ::lstat(path.constData(), &named) == 0 && ::fstat(fd, &held) == 0 &&
           named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

} // namespace

QString AtomicFile::versionPrefix(const QString& target)
{
    // A name of this computer's: another one's, synced here, may be in the middle of its
    // rename.
    return QLatin1Char('.') + QFileInfo(target).fileName() + QStringLiteral(".new-") +
           QStringLiteral("%1").arg(Machine::tag(), 8, 16, QLatin1Char('0'));
}

AtomicFile::AtomicFile(const QString& target, const QString& errorName)
    : FTarget(target), FErrorName(errorName)
{
    const PrivateFile file =
        openPrivateFile(QFileInfo(target).absolutePath(), [&] { return randomName(target); });
    FFd = file.fd;
    FTemporary = file.name;
    if (FFd < 0)
        fail();
}

AtomicFile::~AtomicFile()
{
    if (FFd >= 0)
        ::close(FFd);
    if (!FCommitted && !FTemporary.isEmpty())
        ::unlink(nativePath(FTemporary).constData());
}

void AtomicFile::fail()
{
    throw EIniFileException::writeError(FErrorName);
}

// Small writes gather in a buffer, so a change of many small patches costs a system call
// per buffer, not per patch.
void AtomicFile::write(QByteArrayView bytes)
{
    // A large piece goes out on its own, after what is gathered before it.
    if (FPending.size() + bytes.size() > BufferSize || bytes.size() >= BufferSize / 2)
        flush();
    if (bytes.size() >= BufferSize / 2) {
        if (!writeAll(FFd, bytes))
            fail();
        return;
    }
    if (FPending.capacity() < BufferSize)
        FPending.reserve(BufferSize);
    FPending.append(bytes);
}

void AtomicFile::flush()
{
    if (FPending.isEmpty())
        return;
    const bool written = writeAll(FFd, FPending);
    FPending.clear();
    if (!written)
        fail();
}

void AtomicFile::copy(int from, qsizetype begin, qsizetype end)
{
    flush();
    loff_t at = begin;
    bool plain = FaultPoint::at("copy_file_range") == EXDEV;
    while (!plain && at < end) {
        const ssize_t copied = ::copy_file_range(from, &at, FFd, nullptr, size_t(end - at), 0);
        if (copied > 0 || (copied < 0 && errno == EINTR))
            continue;
        if (copied == 0 || errno == ENOSPC || errno == EIO || errno == EDQUOT)
            fail();
        plain = true; // not between these files: the plain way below
    }
    std::vector<char> buffer(128 * 1024);
    while (at < end) {
        const ssize_t got =
            ::pread(from, buffer.data(), size_t(std::min<qsizetype>(end - at, buffer.size())), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (failed("pread", got <= 0))
            fail();
        if (!writeAll(FFd, QByteArrayView(buffer.data(), got)))
            fail();
        at += got;
    }
}

// A writer who is not the owner cannot give the file away: it is then his own, and keeps
// the old group where he is a member of it. Anything else that cannot be carried over
// fails the write.
void AtomicFile::carryOwnerAndMode(int old)
{
    struct stat before = {};
    if (failed("fstat", ::fstat(old, &before) != 0))
        fail();
    // Owner first: a change of owner clears the set-id bits the mode may carry.
    if (failed("fchown", ::fchown(FFd, before.st_uid, before.st_gid) != 0)) {
        if (errno != EPERM || ::geteuid() == 0)
            fail();
        if (failed("fchown", ::fchown(FFd, uid_t(-1), before.st_gid) != 0) && errno != EPERM)
            fail();
    }
    if (failed("fchmod", ::fchmod(FFd, before.st_mode & 07777) != 0))
        fail();
}

// Extended attributes hold the ACLs too. A non-owner may be refused some (EPERM); root,
// and every error but that, fail the write.
void AtomicFile::carryAttributes(int old)
{
    ssize_t size = ::flistxattr(old, nullptr, 0);
    if (failed("flistxattr", size < 0)) {
        if (errno == ENOTSUP)
            return; // a file system without them
        fail();
    }
    std::vector<char> names(size_t(size) + 1, '\0');
    size = ::flistxattr(old, names.data(), names.size() - 1);
    if (size < 0)
        fail();
    const bool mayBeRefused = ::geteuid() != 0;
    for (const char* name = names.data(); name < names.data() + size;
         name += std::strlen(name) + 1) {
        ssize_t length = ::fgetxattr(old, name, nullptr, 0);
        std::vector<char> value(size_t(std::max<ssize_t>(length, 0)) + 1);
        if (length >= 0)
            length = ::fgetxattr(old, name, value.data(), value.size());
        if (failed("fgetxattr", length < 0))
            fail();
        if (failed("fsetxattr", ::fsetxattr(FFd, name, value.data(), size_t(length), 0) != 0) &&
            !(mayBeRefused && (errno == EPERM || errno == ENOTSUP)))
            fail();
    }
}

// The unnamed version gets a random name beside the target just before the rename.
QString AtomicFile::nameForRename()
{
    PrivateFile file{FFd, FTemporary};
    if (!file.name.isEmpty() || namePrivateFile(file, [this] { return randomName(FTarget); }))
        return FTemporary = file.name;
    fail();
}

namespace {

// The mode a new file gets from open(): what the umask lets through of 0666. The new
// version is made private; a new log must not stay so where the user's umask says
// otherwise.
mode_t newFileMode()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:"))
                return 0666 & ~mode_t(line.sliced(6).trimmed().toUInt(nullptr, 8));
        }
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

bool AtomicFile::commit(int old, const FolderLock& lock)
{
    flush();
    if (old >= 0) {
        carryOwnerAndMode(old);
        carryAttributes(old);
    } else if (failed("fchmod", ::fchmod(FFd, newFileMode()) != 0)) {
        fail();
    }
    if (failed("fsync", ::fsync(FFd) != 0))
        fail();
    if (beforeRename)
        beforeRename();
    // From its name on, other programs may change the version in place.
    FNamedAt = stampClock();
    nameForRename();
    if (FaultPoint::injected("rename"))
        fail(); // the destructor removes the name
    FCommittedSize = ::lseek(FFd, 0, SEEK_CUR);
    if (!swapIn(old))
        return false;
    FCommitted = true;
    if (failed("syncfolder", !lock.syncFolder(FFd)))
        throw EIniFileException::notSynced(FErrorName);
    return true;
}

// Sync tools replace a file by renaming their version over it, without our lock. The new
// version trades places with what the name stands for, in one step; if that was not the
// file read, it trades back and the change is made again on the file now in place.
bool AtomicFile::swapIn(int old)
{
    const QByteArray from = nativePath(FTemporary), to = nativePath(FTarget);
    const auto rename = [&](unsigned flags) {
        if (flags != 0 && FaultPoint::injected("renameat2"))
            return false;
        return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), flags) == 0;
    };
    // Where the file system cannot trade places, the plain rename.
    if (rename(old < 0 ? RENAME_NOREPLACE : RENAME_EXCHANGE))
        return old < 0 || takeOut(old);
    if (errno == ENOENT && old >= 0) {
        // The log gone since the read is most likely a sync tool's replacement half done:
        // its old version moved aside as a conflict copy, the new one not yet in place.
        // A moment for it; if none comes, the log was removed, and this version is it.
        for (int wait = 0; wait < 10; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            struct stat named = {};
            if (::lstat(to.constData(), &named) == 0)
                return false;
        }
        if (rename(RENAME_NOREPLACE))
            return true;
    }
    if (errno == EEXIST)
        return false; // a log made meanwhile
    if (errno != EINVAL || !rename(0))
        fail();
    return true;
}

// After the trade, the temporary name holds what was in place: the file read goes; another
// version is traded back.
bool AtomicFile::takeOut(int old)
{
    const QByteArray from = nativePath(FTemporary), to = nativePath(FTarget);
    if (sameFile(from, old)) {
        ::unlink(from.constData());
        return true;
    }
    FaultPoint::at("tradeback"); // where the tests bring a third version
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0 &&
        sameFile(from, FFd))
        return false;
    // A third version came in the instant between the two trades: what the temporary name
    // holds now goes beside the log under a name the next write merges.
    if (::rename(from.constData(), nativePath(keptCopyName(FTarget)).constData()) != 0)
        fail();
    FTemporary.clear();
    return false;
}

std::optional<FileStamp> AtomicFile::writtenStamp() const
{
    // Others append without the lock; the size tells whether anybody did.
    FileStamp stamp = fileStamp(FFd);
    if (!FCommitted || stamp.size < 0 || stamp.size != FCommittedSize)
        return std::nullopt;
    stamp.seenAt = FNamedAt;
    return stamp;
}

void AtomicFile::append(QByteArrayView bytes)
{
    // Others may append to the file now in place as well: each write goes to its end.
    if (failed("append", ::fcntl(FFd, F_SETFL, O_APPEND) != 0))
        throw EIniFileException::notSynced(FErrorName);
    try {
        write(bytes);
        flush();
    } catch (const EIniFileException&) {
        throw EIniFileException::notSynced(FErrorName);
    }
    if (failed("fsync", ::fsync(FFd) != 0))
        throw EIniFileException::notSynced(FErrorName);
}
