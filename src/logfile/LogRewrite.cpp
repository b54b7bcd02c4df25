#include "LogRewrite.h"

#include "EIniFileException.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString target(const QString& fileName)
{
    QString resolved;
    if (const int error = resolveLinks(fileName, resolved); error != 0)
        throw EIniFileException::writeError(fileName, QString::fromLocal8Bit(std::strerror(error)));
    return resolved;
}

// A writer killed between naming its new version and the rename left it behind. Under
// the lock no other writer is in that step, so every such name of this user's is one.
void removeLeftVersions(const QString& target)
{
    const QFileInfo info(target);
    const QString prefix = QLatin1Char('.') + info.fileName() + QStringLiteral(".new-");
    QDir folder(info.absolutePath());
    const QStringList names =
        folder.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QByteArray path = QFile::encodeName(folder.filePath(name));
        struct stat left = {};
        const bool ours = name.size() == prefix.size() + 16 &&
                          ::lstat(path.constData(), &left) == 0 && S_ISREG(left.st_mode) &&
                          left.st_uid == ::geteuid();
        if (ours)
            ::unlink(path.constData());
    }
}

} // namespace

LogRewrite::LogRewrite(const QString& fileName, const QString& project,
                       const std::function<void()>& whileWaiting, int lockTimeout)
    : FFileName(fileName), FTarget(target(fileName)),
      FLock(QFileInfo(FTarget).absolutePath(), fileName, whileWaiting, lockTimeout)
{
    removeLeftVersions(FTarget);
    FReader.emplace(FTarget);
    FLayout = scanLog(*FReader, FFileName, project);
    FPieces.emplace(*FReader, FLayout.encoding);
    FStampBefore = FReader->stamp();
    FEncoding = FLayout.encoding;
}

void LogRewrite::encodeToHold(const QString& text)
{
    if (!canEncodeText(FEncoding, text))
        FEncoding = TextEncoding::Utf16LE;
}

void LogRewrite::patch(qsizetype begin, qsizetype end, const QString& text)
{
    FPatches.append({begin, end, text});
}

// The old bytes as they are, or re-encoded where the new version takes another encoding.
void LogRewrite::copyRange(AtomicFile& file, qsizetype begin, qsizetype end)
{
    if (FEncoding == FLayout.encoding) {
        if (end - begin > Window / 2)
            return file.copy(FReader->descriptor(), begin, end);
        // A short range, as between the sections of a project that appears many times,
        // comes out of a window of the old file read once for many.
        if (begin < FWindowAt || end > FWindowAt + FWindow.size()) {
            FWindowAt = begin;
            FWindow.resize(Window);
            FWindow.truncate(FReader->readAt(begin, FWindow.data(), Window));
            if (end > FWindowAt + FWindow.size())
                throw EIniFileException::writeError(FFileName);
        }
        return file.write(QByteArrayView(FWindow).sliced(begin - FWindowAt, end - begin));
    }
    // Only Windows-1252 is re-encoded, a byte a character: any cut is a whole character.
    constexpr qsizetype Piece = 128 * 1024;
    for (qsizetype at = begin; at < end; at += Piece) {
        const QByteArray bytes = FReader->readAt(at, std::min(end, at + Piece));
        if (bytes.size() != std::min(end, at + Piece) - at)
            throw EIniFileException::writeError(FFileName);
        file.write(encodeText(FEncoding, decodeText(FLayout.encoding, bytes)));
    }
}

bool LogRewrite::followsLineFeed(qsizetype at)
{
    const int unit = codeUnitSize(FLayout.encoding);
    if (at + unit > FLayout.dataEnd)
        return false;
    return decodeText(FLayout.encoding, FReader->readAt(at, at + unit)) == u"\n";
}

void LogRewrite::commit()
{
    // An insertion goes before a replacement that starts where it stands.
    std::stable_sort(FPatches.begin(), FPatches.end(), [](const Patch& a, const Patch& b) {
        return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
    });
    AtomicFile file(FTarget, FFileName);
    if (FEncoding != FLayout.encoding)
        file.write(byteOrderMark(FEncoding));
    const QByteArray lineBreak = encodeText(FEncoding, FLayout.lineBreak);
    bool open = false; // the copy ended in the old file's last line, which has no break
    qsizetype copied = 0;
    const auto copyTo = [&](qsizetype end) {
        if (copied >= end)
            return;
        copyRange(file, copied, end);
        open = end == FLayout.dataEnd && FLayout.endsOpen;
        copied = end;
    };
    for (const Patch& patch : FPatches) {
        copyTo(patch.begin);
        if (!patch.text.isEmpty()) {
            if (open)
                file.write(lineBreak);
            open = false;
            QString text = patch.text;
            if (FLayout.lineBreak != u"\n")
                text.replace(QLatin1Char('\n'), FLayout.lineBreak);
            // A lone CR before an LF of the old file would join it into one line break,
            // and the blank line there would be gone.
            if (text.endsWith(QLatin1Char('\r')) && followsLineFeed(patch.end))
                text += QLatin1Char('\n');
            file.write(encodeText(FEncoding, text));
            // A line that replaced the old last one has no line break either.
            open = patch.end == FLayout.dataEnd && FLayout.endsOpen && patch.end > patch.begin;
        }
        copied = std::max(copied, patch.end);
    }
    copyTo(FLayout.size);
    file.commit(FReader->exists() ? FReader->descriptor() : -1, FLock);
    carryAppended(file);
}

// Bytes appended to the old file after it was read went into a file no longer in place.
void LogRewrite::carryAppended(AtomicFile& file)
{
    struct stat now = {};
    if (!FReader->exists() || ::fstat(FReader->descriptor(), &now) != 0 ||
        now.st_size <= FLayout.size)
        return;
    const QByteArray appended = FReader->readAt(FLayout.size, now.st_size);
    file.append(FEncoding == FLayout.encoding
                    ? appended
                    : encodeText(FEncoding, decodeText(FLayout.encoding, appended)));
}
