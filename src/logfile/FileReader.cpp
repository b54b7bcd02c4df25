/*
 * Resolves a log's name to a file, opens it and reads byte ranges, and takes stamps that show a
 * later look whether the file changed. The constructor follows links first, then takes size and
 * stamp from the open descriptor, so both belong to the very file being read. Reads go by position
 * and share no file offset. A missing file is a valid state without descriptor or bytes; other
 * errors in opening or reading throw the read error.
 */
#include "FileReader.h"

#include "EIniFileException.h"
#include "FaultPoint.h"
#include "PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

using FaultPoint::failed;

namespace {

constexpr int MaxLinks = 40;

FileStamp stampOf(const struct stat& info, qint64 seenAt)
{
    return {qint64(info.st_dev),
            qint64(info.st_ino),
            qint64(info.st_size),
            qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
            qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec,
            seenAt};
}

} // namespace

qint64 stampClock()
{
    struct timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool FileStamp::canTell() const
{
    constexpr qint64 Second = 1000000000;
    // Past the clock's tick (4 or 10 ms) and the finer grains of file systems (10 ms on
    // exFAT), with room to spare.
    constexpr qint64 Grain = 50000000;
    if (inode < 0 || seenAt < 0 || (modified % Second == 0 && changed % Second == 0))
        return false;
    // The later of the two times must lie more than 50 ms before the look. For a last change at
    // 12.34 s, a stamp taken at 12.38 s cannot tell, one taken at 12.40 s can.
    return std::max(modified, changed) + Grain < seenAt;
}

FileStamp fileStamp(const QString& fileName)
{
    // The clock is read before the file, so a change falling between the two calls is later than
    // seenAt and not taken for an old one.
    const qint64 seenAt = stampClock();
    struct stat info = {};
    if (::stat(QFile::encodeName(fileName).constData(), &info) != 0)
        return {};
    return stampOf(info, seenAt);
}

FileStamp fileStamp(int descriptor)
{
    const qint64 seenAt = stampClock();
    struct stat info = {};
    if (::fstat(descriptor, &info) != 0)
        return {};
    return stampOf(info, seenAt);
}

int resolveLinks(const QString& fileName, QString& target)
{
    QString path = QFileInfo(fileName).absoluteFilePath();
    for (int hops = 0; hops <= MaxLinks; ++hops) {
        struct stat info = {};
        if (failed("lstat", ::lstat(nativePath(path).constData(), &info) != 0)) {
            if (errno != ENOENT && errno != ENOTDIR)
                return errno;
            target = path; // to be made, or missing with its folder
            return 0;
        }
        if (!S_ISLNK(info.st_mode)) {
            target = path;
            return 0;
        }
        if (hops == MaxLinks)
            return ELOOP;
        if (info.st_uid != ::geteuid() && info.st_uid != 0)
            return EACCES;
        // Room for two bytes more than lstat reported: a link of 10 bytes gets 12, so 11 or more
        // bytes read show that it has grown since.
        std::vector<char> link(size_t(info.st_size > 0 ? info.st_size : 255) + 2);
        const ssize_t length = ::readlink(nativePath(path).constData(), link.data(), link.size());
        if (failed("readlink", length < 0))
            return errno;
        if (size_t(length) >= link.size() - 1)
            return ENAMETOOLONG; // changed while it was read
        // A relative target counts from the folder of the link itself, not from the working
        // directory.
        const QString next = QFile::decodeName(QByteArray(link.data(), length));
        path = QFileInfo(QDir(QFileInfo(path).absolutePath()), next).absoluteFilePath();
    }
    return ELOOP;
}

FileReader::FileReader(const QString& fileName) : FFileName(fileName)
{
    QString target;
    if (const int error = resolveLinks(fileName, target))
        fail(error);
    // Opened without waiting, so a FIFO is seen for what it is instead of blocking.
    FFd = ::open(nativePath(target).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    // A missing file leaves the descriptor at -1, the size at 0 and the default stamp, which
    // equals the one fileStamp gives for it.
    if (FFd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return;
        fail(errno);
    }
    const qint64 seenAt = stampClock();
    struct stat info = {};
    if (::fstat(FFd, &info) != 0)
        fail(errno);
    if (!S_ISREG(info.st_mode)) {
        ::close(FFd);
        FFd = -1;
        throw EIniFileException::readError(fileName, QStringLiteral("keine reguläre Datei"));
    }
    FSize = qsizetype(info.st_size);
    FStamp = stampOf(info, seenAt);
}

FileReader::~FileReader()
{
    if (FFd >= 0)
        ::close(FFd);
}

void FileReader::fail(int error) const
{
    throw EIniFileException::readError(FFileName, QString::fromLocal8Bit(std::strerror(error)));
}

QByteArray FileReader::readAt(qsizetype begin, qsizetype end)
{
    // The file may have shrunk since it was opened: cut to 150 bytes, it gives 50 bytes for [100,
    // 200).
    QByteArray bytes(end - begin, Qt::Uninitialized);
    bytes.truncate(readAt(begin, bytes.data(), bytes.size()));
    return bytes;
}

qsizetype FileReader::readAt(qsizetype begin, char* into, qsizetype room)
{
    if (FFd < 0) // a missing file reads as empty
        return 0;
    qsizetype done = 0;
    // pread may give fewer bytes than asked for, so it goes on from where it stopped until room is
    // full or the file ends.
    while (done < room) {
        const ssize_t got = ::pread(FFd, into + done, size_t(room - done), off_t(begin + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (failed("read", got < 0))
            fail(errno);
        if (got == 0) // cut short under us: what is there is all there is
            break;
        done += got;
    }
    return done;
}
