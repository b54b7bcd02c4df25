/*
 * Reads whole files and replaces them in one step. readWholeFile takes blocks from a FileReader
 * until one comes back empty. replaceFileAtomically fills a temporary beside the target and
 * renames it over the old file; its caller passes a FolderLock, whose descriptor also serves to
 * sync the folder. Failures to open, read, lock or write are thrown as EIniFileException.
 */
#include "FileIo.h"

#include "EIniFileException.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int LockWaitMilliseconds = 10000;

QByteArray nativePath(const QString& fileName)
{
    return QFile::encodeName(fileName);
}

QString temporaryPrefix(const QString& fileName)
{
    return QFileInfo(fileName).fileName() + QStringLiteral(".tmp-");
}

// One write may take only part of the bytes: of 100 with 60 taken, the next call offers the last
// 40. Empty input succeeds without a call.
bool writeAll(int fd, QByteArrayView bytes)
{
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

FileReader::FileReader(const QString& fileName) : FFileName(fileName)
{
    FFd = ::open(nativePath(fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (FFd < 0) {
        // A missing file is no error: the descriptor stays negative and read reports the end at
        // once, so it reads as empty.
        if (errno == ENOENT || errno == ENOTDIR)
            return;
        throw EIniFileException::readError(fileName, QString::fromLocal8Bit(std::strerror(errno)));
    }
    struct stat info = {};
    if (::fstat(FFd, &info) == 0)
        FSize = qsizetype(info.st_size);
}

FileReader::~FileReader()
{
    if (FFd >= 0)
        ::close(FFd);
}

qsizetype FileReader::read(char* into, qsizetype room)
{
    if (FFd < 0)
        return 0;
    for (;;) {
        const ssize_t got = ::read(FFd, into, size_t(room));
        if (got >= 0)
            return qsizetype(got);
        if (errno != EINTR)
            throw EIniFileException::readError(FFileName,
                                               QString::fromLocal8Bit(std::strerror(errno)));
    }
}

QByteArray readWholeFile(const QString& fileName)
{
    FileReader reader(fileName);
    // One byte more than expected, so the read that finds the end needs no more room.
    QByteArray bytes(reader.size() + 1, Qt::Uninitialized);
    qsizetype used = 0;
    // A full buffer must grow before the next read, because a read with no room returns 0 and
    // would pass for the end. A file of 100 bytes gets a buffer of 101: the first read can bring
    // all 100, the next finds the end with one byte of room.
    for (;;) {
        // A file that grew since it was opened gets more room.
        if (used == bytes.size())
            bytes.resize(used + std::max<qsizetype>(65536, used / 2));
        const qsizetype got = reader.read(bytes.data() + used, bytes.size() - used);
        if (got == 0)
            break;
        used += got;
    }
    bytes.resize(used);
    return bytes;
}

FolderLock::FolderLock(const QString& fileName)
{
    const QString folder = QFileInfo(fileName).absolutePath();
    FFolder = ::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FFolder < 0)
        throw EIniFileException::writeError(fileName);
    // The lock is tried without blocking, so the wait can be limited. waited counts only the
    // sleeps: after 1000 of them, about ten seconds, the next refusal is an error.
    for (int waited = 0; ::flock(FFolder, LOCK_EX | LOCK_NB) != 0; waited += 10) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= LockWaitMilliseconds) {
            ::close(FFolder);
            throw EIniFileException::writeError(fileName);
        }
        QThread::msleep(10);
    }
}

FolderLock::~FolderLock()
{
    ::close(FFolder); // releases the lock
}

void replaceFileAtomically(const QString& fileName, const QList<QByteArrayView>& pieces,
                           const FolderLock& lock)
{
    struct stat old
    {
    };
    const bool exists = ::stat(nativePath(fileName).constData(), &old) == 0;
    const mode_t mode = exists ? (old.st_mode & 07777) : 0666;

    const QString folder = QFileInfo(fileName).absolutePath();
    QString temporary;
    int fd = -1;
    // O_EXCL refuses a name that exists, so a leftover is never written into; the next number is
    // tried instead, up to 100 names. Any other error ends the search.
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = folder + QLatin1Char('/') + temporaryPrefix(fileName) +
                    QString::number(::getpid()) + QLatin1Char('-') + QString::number(attempt);
        fd = ::open(nativePath(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                    mode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        throw EIniFileException::writeError(fileName);

    bool written = true;
    for (QByteArrayView piece : pieces)
        written = written && writeAll(fd, piece);
    // open reduced the mode by the umask: an old 0664 under umask 022 would have become 0644. A
    // new file keeps the reduced mode.
    if (written && exists)
        written = ::fchmod(fd, mode) == 0;
    // The data must be on disk before the rename, or a crash could leave the name on an incomplete
    // file.
    written = written && ::fsync(fd) == 0;
    // close stands first so that it runs even after a failed step; its own failure also prevents
    // the rename.
    written = ::close(fd) == 0 && written;
    written = written &&
              ::rename(nativePath(temporary).constData(), nativePath(fileName).constData()) == 0;
    if (!written) {
        ::unlink(nativePath(temporary).constData());
        throw EIniFileException::writeError(fileName);
    }
    // The rename is done; a folder that cannot be synced (some file systems refuse) does
    // not make the write a failure.
    ::fsync(lock.folderDescriptor());
}

// Matches the prefix whatever process id follows, so it would also take a temporary that another
// process is still writing. Call it with the folder's lock held.
void removeStaleTemporaries(const QString& fileName)
{
    const QFileInfo info(fileName);
    QDir folder = info.absoluteDir();
    const QStringList leftovers = folder.entryList({temporaryPrefix(fileName) + QLatin1Char('*')},
                                                   QDir::Files | QDir::Hidden);
    for (const QString& leftover : leftovers)
        folder.remove(leftover);
}
