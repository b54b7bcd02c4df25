#include "AtomicFile.h"

#include "EIniFileException.h"
#include "FolderLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

void (*AtomicFile::beforeRename)() = nullptr;

namespace {

QByteArray nativePath(const QString& fileName)
{
    return QFile::encodeName(fileName);
}

QString temporaryPrefix(const QString& target)
{
    return QFileInfo(target).fileName() + QStringLiteral(".tmp-");
}

// Extended attributes hold the ACLs too; one the writer may not set is left behind.
void copyAttributes(int from, int to)
{
    const ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size <= 0)
        return;
    std::vector<char> names(size_t(size) + 1, '\0');
    if (::flistxattr(from, names.data(), names.size() - 1) < 0)
        return;
    for (const char* name = names.data(); *name; name += std::strlen(name) + 1) {
        const ssize_t length = ::fgetxattr(from, name, nullptr, 0);
        if (length < 0)
            continue;
        std::vector<char> value(size_t(length) + 1);
        const ssize_t got = ::fgetxattr(from, name, value.data(), value.size());
        if (got >= 0)
            ::fsetxattr(to, name, value.data(), size_t(got), 0);
    }
}

} // namespace

QString resolvedTarget(const QString& fileName)
{
    QString path = QFileInfo(fileName).absoluteFilePath();
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(path);
        if (!info.isSymLink())
            return path;
        const QString link = QFile::symLinkTarget(path);
        if (link.isEmpty())
            return path;
        path = link;
    }
    return path;
}

AtomicFile::AtomicFile(const QString& target, const QString& errorName)
    : FTarget(target), FErrorName(errorName)
{
    const QString folder = QFileInfo(target).absolutePath();
    for (int attempt = 0; FFd < 0 && attempt < 100; ++attempt) {
        FTemporary = folder + QLatin1Char('/') + temporaryPrefix(target) +
                     QString::number(::getpid()) + QLatin1Char('-') + QString::number(attempt);
        FFd = ::open(nativePath(FTemporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                     0666);
        if (FFd < 0 && errno != EEXIST)
            break;
    }
    if (FFd < 0)
        throw EIniFileException::writeError(FErrorName);
}

AtomicFile::~AtomicFile()
{
    if (FFd >= 0) {
        ::close(FFd);
        ::unlink(nativePath(FTemporary).constData());
    }
}

void AtomicFile::fail()
{
    throw EIniFileException::writeError(FErrorName);
}

void AtomicFile::write(QByteArrayView bytes)
{
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(FFd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            fail();
        data += written;
        left -= written;
    }
}

void AtomicFile::copy(int from, qsizetype begin, qsizetype end)
{
    loff_t at = begin;
    while (at < end) {
        const ssize_t copied = ::copy_file_range(from, &at, FFd, nullptr, size_t(end - at), 0);
        if (copied > 0)
            continue;
        if (copied < 0 && errno == EINTR)
            continue;
        if (copied == 0 || errno == ENOSPC || errno == EIO || errno == EDQUOT)
            fail();
        break; // not between these files: the plain way below
    }
    std::vector<char> buffer(128 * 1024);
    while (at < end) {
        const ssize_t got =
            ::pread(from, buffer.data(), size_t(std::min<qsizetype>(end - at, buffer.size())), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            fail();
        write(QByteArrayView(buffer.data(), got));
        at += got;
    }
}

void AtomicFile::commit(int old, const FolderLock& lock)
{
    struct stat before = {};
    if (old >= 0 && ::fstat(old, &before) == 0) {
        // Owner first: a change of owner clears the set-id bits the mode may carry.
        if (::fchown(FFd, before.st_uid, before.st_gid) != 0 &&
            ::fchown(FFd, uid_t(-1), before.st_gid) != 0) {
            // neither could be kept: the new version is the writer's own
        }
        if (::fchmod(FFd, before.st_mode & 07777) != 0)
            fail();
        copyAttributes(old, FFd);
    }
    if (::fsync(FFd) != 0)
        fail();
    if (beforeRename)
        beforeRename();
    const int closed = ::close(FFd);
    FFd = -1;
    if (closed != 0 ||
        ::rename(nativePath(FTemporary).constData(), nativePath(FTarget).constData()) != 0) {
        ::unlink(nativePath(FTemporary).constData());
        fail();
    }
    // The rename is done; a folder that cannot be synced (some file systems refuse) does
    // not make the write a failure.
    ::fsync(lock.folderDescriptor());
}

void AtomicFile::removeStaleTemporaries(const QString& target)
{
    QDir folder = QFileInfo(target).absoluteDir();
    const QStringList leftovers = folder.entryList({temporaryPrefix(target) + QLatin1Char('*')},
                                                   QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& leftover : leftovers)
        folder.remove(leftover);
}
