#include "FileReader.h"

#include "EIniFileException.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FileStamp stampOf(const struct stat& info)
{
    return {qint64(info.st_dev), qint64(info.st_ino), qint64(info.st_size),
            qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

} // namespace

FileStamp fileStamp(const QString& fileName)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(fileName).constData(), &info) != 0)
        return {};
    return stampOf(info);
}

FileReader::FileReader(const QString& fileName) : FFileName(fileName)
{
    // Opened without waiting, so a FIFO is seen for what it is instead of blocking.
    FFd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (FFd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return;
        fail(errno);
    }
    struct stat info = {};
    if (::fstat(FFd, &info) != 0)
        fail(errno);
    if (!S_ISREG(info.st_mode)) {
        ::close(FFd);
        FFd = -1;
        throw EIniFileException::readError(fileName, QStringLiteral("keine reguläre Datei"));
    }
    FSize = qsizetype(info.st_size);
    FStamp = stampOf(info);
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
    QByteArray bytes(end - begin, Qt::Uninitialized);
    bytes.truncate(readAt(begin, bytes.data(), bytes.size()));
    return bytes;
}

qsizetype FileReader::readAt(qsizetype begin, char* into, qsizetype room)
{
    if (FFd < 0) // a missing file reads as empty
        return 0;
    qsizetype done = 0;
    while (done < room) {
        const ssize_t got = ::pread(FFd, into + done, size_t(room - done), off_t(begin + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail(errno);
        if (got == 0) // cut short under us: what is there is all there is
            break;
        done += got;
    }
    return done;
}
