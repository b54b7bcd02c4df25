/*
 * Creates mode 0600 files, fills them and gives them names without replacing a file already there.
 * A file goes through openPrivateFile, writeAll and namePrivateFile in turn, and syncFolderOf then
 * makes its name last. PrivateFile carries the descriptor and the current name between the steps,
 * and the descriptor is left for the caller to close.
 */
#include "PrivateFile.h"

#include "FaultPoint.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int Attempts = 8;

} // namespace

QString randomFileName(const QString& folder, const QString& prefix)
{
    return folder + QLatin1Char('/') + prefix +
           QStringLiteral("%1").arg(QRandomGenerator::system()->generate64(), 16, 16,
                                    QLatin1Char('0'));
}

bool writeAll(int fd, QByteArrayView bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t written = ::write(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as a failure, or the loop could go round without getting on.
        if (FaultPoint::failed("write", written <= 0))
            return false;
        done += written;
    }
    return true;
}

PrivateFile openPrivateFile(const QString& folder, const std::function<QString()>& makeName)
{
    PrivateFile file;
    if (FaultPoint::injected("open"))
        return file;
    // O_EXCL is left out, as with O_TMPFILE it would forbid linking the file to a name later.
    file.fd = ::open(nativePath(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Errors that can mean O_TMPFILE is not supported lead on to the named fallback; a full disk,
    // say, fails at once.
    if (file.fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return file;
    for (int attempt = 0; file.fd < 0 && attempt < Attempts; ++attempt) {
        file.name = makeName();
        file.fd = ::open(nativePath(file.name).constData(),
                         O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (file.fd < 0 && errno != EEXIST)
            break;
    }
    if (file.fd < 0)
        file.name.clear();
    return file;
}

bool namePrivateFile(PrivateFile& file, const std::function<QString()>& makeName)
{
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(file.fd);
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        const QString name = makeName();
        if (FaultPoint::injected("linkat"))
            return false;
        // Both calls fail with EEXIST on a taken name, where a rename would replace that file. The
        // proc entry is a symbolic link, so it has to be followed to reach the open file.
        const bool linked =
            file.name.isEmpty()
                ? ::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, nativePath(name).constData(),
                           AT_SYMLINK_FOLLOW) == 0
                : ::link(nativePath(file.name).constData(), nativePath(name).constData()) == 0;
        if (linked) {
            if (!file.name.isEmpty())
                ::unlink(nativePath(file.name).constData());
            file.name = name;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool syncFolderOf(const QString& path, int fileFd)
{
    const QString folder = QFileInfo(path).absolutePath();
    const int fd = ::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fileFd >= 0 && ::syncfs(fileFd) == 0;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}
