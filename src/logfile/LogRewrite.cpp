#include "LogRewrite.h"

#include "CopyNames.h"
#include "EIniFileException.h"
#include "EditLedger.h"
#include "PrivateFile.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString resolvedTarget(const QString& fileName)
{
    QString resolved;
    if (const int error = resolveLinks(fileName, resolved); error != 0)
        throw EIniFileException::writeError(fileName, QString::fromLocal8Bit(std::strerror(error)));
    return resolved;
}

// A writer killed between naming its new version and the rename left it behind; one
// killed between trading places with the log and trading back left the version it took
// out of the log there, maybe another program's. Under the lock no other writer of this
// computer is in those steps, so every such name of this user's and this computer's is
// one of them. Neither is removed: each becomes a copy of the log, which the merge reads
// like any other (what the log has already adds nothing). Gives the sync tools' copies of
// the log found in the same look at the folder, those included.
QStringList tidyFolder(const QString& target)
{
    const QFileInfo info(target);
    const QString prefix = AtomicFile::versionPrefix(target);
    QDir folder(info.absolutePath());
    QStringList copies;
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (isSyncCopyName(info.fileName(), name)) {
            copies.append(folder.filePath(name));
            continue;
        }
        if (name.size() != prefix.size() + 8 || !name.startsWith(prefix))
            continue;
        const QByteArray path = QFile::encodeName(folder.filePath(name));
        struct stat left = {};
        if (::lstat(path.constData(), &left) != 0 || !S_ISREG(left.st_mode) ||
            left.st_uid != ::geteuid())
            continue;
        const QString copy = keptCopyName(target);
        if (::rename(path.constData(), nativePath(copy).constData()) == 0)
            copies.append(copy);
    }
    copies.sort();
    return copies;
}

constexpr int MaxAttempts = 10;

// The stamp each log had after this process last wrote it: a log still so holds nothing
// another computer merged since.
QMutex ownStampsLock;
QHash<QString, FileStamp> ownStamps;

void noteOwnStamp(const QString& target, const std::optional<FileStamp>& stamp)
{
    const QMutexLocker locker(&ownStampsLock);
    if (stamp)
        ownStamps.insert(target, *stamp);
    else
        ownStamps.remove(target);
}

bool changedSinceOwnWrite(const QString& target)
{
    const FileStamp now = fileStamp(target);
    const QMutexLocker locker(&ownStampsLock);
    const auto own = ownStamps.constFind(target);
    return own == ownStamps.cend() || !(*own == now);
}

// The facts of a file grown by bytes.
void noteWritten(QByteArrayView bytes, std::optional<TextFacts>& facts)
{
    if (!facts)
        return;
    const qsizetype ascii = asciiPrefixLength(bytes);
    if (ascii == bytes.size())
        return;
    facts->ascii = false;
    facts->validUtf8 = facts->validUtf8 && isValidUtf8(bytes.sliced(ascii));
}

} // namespace

LogRewrite::LogRewrite(const QString& fileName, const QString& project, int lockTimeout,
                       EditHistory pending)
    : FFileName(fileName), FTarget(resolvedTarget(fileName)), FProject(project),
      FPending(std::move(pending)), FLock(QFileInfo(FTarget).absolutePath(), fileName, lockTimeout)
{
    read();
}

void LogRewrite::read()
{
    const QStringList copies = tidyFolder(FTarget);
    // Where another computer merged texts of an entry edited here, the old one goes too.
    // An edit about to be made is newer than any: the text it replaces stays for it.
    EditHistory history = EditLedger::load(FTarget);
    const bool edited = !history.isEmpty();
    history.appendPending(FPending);
    if (!copies.isEmpty() || (edited && changedSinceOwnWrite(FTarget)))
        mergeCopies(copies, history);
    read(FProject);
}

void LogRewrite::read(const QString& project)
{
    FPatches.clear();
    FWindow.clear();
    FWindowAt = 0;
    FPieces.reset();
    FReader.reset();
    FReader.emplace(FTarget);
    FLayout = scanLog(*FReader, FFileName, project);
    FPieces.emplace(*FReader, FLayout.encoding);
    FStampBefore = FReader->stamp();
    FStampAfter.reset();
    // A log of UTF-8 and Windows-1252 lines is read line by line and written as UTF-16LE.
    FEncoding = FLayout.encoding == TextEncoding::Utf8OrWindows1252 ? TextEncoding::Utf16LE
                                                                    : FLayout.encoding;
}

// One write for all the copies; each then goes if nothing of it is left out. A crash in
// between leaves a copy whose entries the log has: the next merge adds nothing of it.
void LogRewrite::mergeCopies(const QStringList& copies, const EditHistory& history)
{
    QList<CopyMerge> merges;
    read(QString());
    land(
        [&] {
            CopyMergePlan plan = planCopyMerge(*this, copies, history);
            for (const CopyMergePlan::Insertion& insertion : plan.insertions)
                patch(insertion.at, insertion.at, insertion.lines);
            for (const CopyMergePlan::Replacement& replacement : plan.replacements)
                patch(replacement.begin, replacement.end, replacement.text);
            encodeToHold(plan.added);
            merges = std::move(plan.merges);
            return !FPatches.isEmpty();
        },
        [&] { read(QString()); });
    // Not synced: a copy a crash brings back has nothing the log lacks, and goes again.
    for (CopyMerge& merge : merges) {
        if (merge.kept.isEmpty())
            removeMergedCopy(merge, FTarget);
    }
    FMerges += merges;
}

bool LogRewrite::land(const std::function<bool()>& patch, const std::function<void()>& reread)
{
    for (int attempt = 1;; ++attempt) {
        if (!patch())
            return false;
        if (commit())
            return true;
        if (attempt == MaxAttempts)
            throw EIniFileException::writeError(
                FFileName, QStringLiteral("Another program replaces the file again and again."));
        reread();
    }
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
    // Only 8-bit text is re-encoded. A Windows-1252 cut is a whole character; a file that
    // reads line by line is cut after a line break, so that each line is decoded whole.
    const bool byLine = FLayout.encoding == TextEncoding::Utf8OrWindows1252;
    constexpr qsizetype Piece = 128 * 1024;
    for (qsizetype at = begin, piece = Piece; at < end;) {
        const qsizetype to = std::min(end, at + piece);
        QByteArray bytes = FReader->readAt(at, to);
        if (bytes.size() != to - at)
            throw EIniFileException::writeError(FFileName);
        if (byLine && to < end) {
            const qsizetype cut = std::max(bytes.lastIndexOf('\n'), bytes.lastIndexOf('\r'));
            if (cut < 0) { // a line longer than the piece
                piece *= 2;
                continue;
            }
            bytes.truncate(cut + 1);
        }
        file.write(encodeText(FEncoding, decodeText(FLayout.encoding, bytes)));
        at += bytes.size();
    }
}

bool LogRewrite::followsLineFeed(qsizetype at)
{
    const int unit = codeUnitSize(FLayout.encoding);
    if (at + unit > FLayout.dataEnd)
        return false;
    return decodeText(FLayout.encoding, FReader->readAt(at, at + unit)) == u"\n";
}

bool LogRewrite::commit()
{
    if (FLayout.encodingInDoubt)
        throw EIniFileException::writeError(
            FFileName, QStringLiteral("Its encoding is in doubt: it looks like UTF-16 text with "
                                      "damage (a NUL character or half a character pair). It is "
                                      "left as it is; mend it, or move it aside."));
    // An insertion goes before a replacement that starts where it stands.
    std::stable_sort(FPatches.begin(), FPatches.end(), [](const Patch& a, const Patch& b) {
        return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
    });
    AtomicFile file(FTarget, FFileName);
    if (FEncoding != FLayout.encoding)
        file.write(byteOrderMark(FEncoding));
    std::optional<TextFacts> facts = factsKept();
    std::vector<qsizetype> written(FPatches.size(), 0); // bytes each patch put in its place
    const bool open = writePatched(file, facts, written);
    if (!file.commit(FReader->exists() ? FReader->descriptor() : -1, FLock))
        return false;
    if (!carryAppended(file))
        FStampAfter = file.writtenStamp();
    noteOwnStamp(FTarget, FStampAfter);
    if (FStampAfter && facts)
        rememberTextFacts(*FStampAfter, *facts);
    if (FStampAfter)
        rememberNewLayout(*FStampAfter, facts, written, open);
    return true;
}

// What decides the new version's encoding follows from the old file's and the lines
// written, unless lines taken out may have held its only non-ASCII or invalid bytes.
std::optional<TextFacts> LogRewrite::factsKept() const
{
    if (FLayout.facts && FEncoding == FLayout.encoding && FLayout.facts->validUtf8 &&
        (FLayout.facts->ascii ||
         std::all_of(FPatches.cbegin(), FPatches.cend(),
                     [](const Patch& patch) { return patch.end == patch.begin; })))
        return FLayout.facts;
    return std::nullopt;
}

// The old file with the patches in their places; gives whether it ends in a line
// without a break, as the old one's last line.
bool LogRewrite::writePatched(AtomicFile& file, std::optional<TextFacts>& facts,
                              std::vector<qsizetype>& written)
{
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
    for (qsizetype i = 0; i < FPatches.size(); ++i) {
        const Patch& patch = FPatches[i];
        copyTo(patch.begin);
        if (!patch.text.isEmpty()) {
            if (std::exchange(open, false)) {
                file.write(lineBreak); // ASCII, as every line break
                written[i] += lineBreak.size();
            }
            const QByteArray bytes = patchBytes(patch);
            noteWritten(bytes, facts);
            file.write(bytes);
            written[i] += bytes.size();
            // A line that replaced the old last one has no line break either.
            open = patch.end == FLayout.dataEnd && FLayout.endsOpen && patch.end > patch.begin;
        }
        copied = std::max(copied, patch.end);
    }
    copyTo(FLayout.size);
    return open;
}

// A patch's text in the file's line breaks and encoding.
QByteArray LogRewrite::patchBytes(const Patch& patch)
{
    QString text = patch.text;
    if (FLayout.lineBreak != u"\n")
        text.replace(QLatin1Char('\n'), FLayout.lineBreak);
    // A lone CR before an LF of the old file would join it into one line break, and the
    // blank line there would be gone.
    if (text.endsWith(QLatin1Char('\r')) && followsLineFeed(patch.end))
        text += QLatin1Char('\n');
    return encodeText(FEncoding, text);
}

// Where the project's sections of the new version stand follows from where they stood
// and what each patch put in place of what: told, so that the next change of the project
// needs no pass over the file. Only a change within the project's sections, in the same
// encoding, is told so; anything else is found by the next pass.
void LogRewrite::rememberNewLayout(const FileStamp& stamp, const std::optional<TextFacts>& facts,
                                   const std::vector<qsizetype>& written, bool endsOpen) const
{
    if (FProject.isEmpty() || FLayout.runs.empty() || FEncoding != FLayout.encoding ||
        FLayout.size != FLayout.dataEnd)
        return;
    LogLayout layout = FLayout;
    layout.facts = facts;
    if (FLayout.facts) {
        // An 8-bit file's encoding is decided anew by what it holds now.
        if (!facts)
            return;
        if (decidedEncoding(*facts, FLayout.lineBreak) != FLayout.encoding)
            return;
    }
    bool known = true;
    // A place before, at or after each patch; one within a range replaced is not known.
    const auto shifted = [&](qsizetype at) {
        qsizetype moved = at;
        for (qsizetype i = 0; i < FPatches.size(); ++i) {
            const Patch& patch = FPatches[i];
            if (patch.end <= at)
                moved += written[i] - (patch.end - patch.begin);
            else if (patch.begin < at)
                known = false;
        }
        return moved;
    };
    const auto shift = [&](SectionPlace& place) {
        place = {shifted(place.begin), shifted(place.body), shifted(place.end)};
    };
    for (SectionPlace& run : layout.runs)
        shift(run);
    shift(layout.first);
    shift(layout.last);
    layout.size = layout.dataEnd = shifted(FLayout.dataEnd);
    layout.endsOpen = endsOpen;
    if (known && layout.size == stamp.size)
        rememberLayout(stamp, FProject, layout);
}

// Bytes appended to the old file after it was read went into a file no longer in place.
// Gives whether there were any.
bool LogRewrite::carryAppended(AtomicFile& file)
{
    struct stat now = {};
    if (!FReader->exists() || ::fstat(FReader->descriptor(), &now) != 0 ||
        now.st_size <= FLayout.size)
        return false;
    const QByteArray appended = FReader->readAt(FLayout.size, now.st_size);
    file.append(FEncoding == FLayout.encoding
                    ? appended
                    : encodeText(FEncoding, decodeText(FLayout.encoding, appended)));
    return true;
}
