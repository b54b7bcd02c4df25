#include "LogRewrite.h"

#include <QFileInfo>
#include <algorithm>

LogRewrite::LogRewrite(const QString& fileName, const std::function<void()>& whileWaiting,
                       int lockTimeout)
    : FFileName(fileName), FTarget(resolvedTarget(fileName)),
      FLock(QFileInfo(FTarget).absolutePath(), fileName, whileWaiting, lockTimeout)
{
    AtomicFile::removeStaleTemporaries(FTarget);
    rescan();
    FStampBefore = FReader->stamp();
}

void LogRewrite::rescan()
{
    FReader.reset();
    FReader.emplace(FTarget);
    FLayout = scanLog(*FReader, FFileName);
}

void LogRewrite::fit(const QString& text)
{
    if (canEncodeText(FLayout.encoding, text))
        return;
    const QString all = decodeText(FLayout.encoding, FReader->readAt(0, FLayout.size));
    AtomicFile upgraded(FTarget, FFileName);
    upgraded.write(byteOrderMark(TextEncoding::Utf16LE));
    upgraded.write(encodeText(TextEncoding::Utf16LE, all));
    upgraded.commit(FReader->descriptor(), FLock);
    rescan();
}

IniText LogRewrite::section(qsizetype headerIndex)
{
    const qsizetype begin = FLayout.headers[headerIndex].begin;
    return IniText(FReader->readAt(begin, FLayout.sectionEnd(headerIndex)), FLayout.encoding,
                   begin);
}

void LogRewrite::patch(qsizetype begin, qsizetype end, const QString& text)
{
    FPatches.append({begin, end, text});
}

void LogRewrite::commit()
{
    // An insertion goes before a replacement that starts where it stands.
    std::stable_sort(FPatches.begin(), FPatches.end(), [](const Patch& a, const Patch& b) {
        return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
    });
    AtomicFile file(FTarget, FFileName);
    const int old = FReader->descriptor();
    const QByteArray lineBreak = encodeText(FLayout.encoding, FLayout.lineBreak);
    bool open = false; // the copy ended in the old file's last line, which has no break
    qsizetype copied = 0;
    const auto copyTo = [&](qsizetype end) {
        if (copied >= end)
            return;
        file.copy(old, copied, end);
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
            file.write(encodeText(FLayout.encoding, text));
            // A line that replaced the old last one has no line break either.
            open = patch.end == FLayout.dataEnd && FLayout.endsOpen && patch.end > patch.begin;
        }
        copied = std::max(copied, patch.end);
    }
    copyTo(FLayout.size);
    file.commit(FReader->exists() ? old : -1, FLock);
}
