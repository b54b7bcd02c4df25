#pragma once

#include "AtomicFile.h"
#include "EditLedger.h"
#include "FileReader.h"
#include "FolderLock.h"
#include "IniText.h"
#include "LogLayout.h"
#include "PieceReader.h"
#include "SyncCopies.h"
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

// One read-modify-write of a log: holds the lock of the folder from the read to the
// rename. A change is a list of patches, each replacing a range of the old file's bytes
// with new lines; everything between them is copied as it is. Under the lock, before the
// change is read, what other computers' sync tools left beside the log is merged into it
// in a write of its own.
class LogRewrite
{
public:
    // The layout found holds the sections of project. The edits the change is to make
    // count as this computer's newest for the merge (pending).
    LogRewrite(const QString& fileName, const QString& project, int lockTimeout,
               EditHistory pending = {});

    // What became of the sync tools' copies found beside the log.
    const QList<CopyMerge>& merges() const { return FMerges; }

    // Makes the new version's encoding able to hold text: a Windows-1252 file that cannot
    // is written as UTF-16LE as a whole, which Windows also reads as Unicode, in the same
    // one rename as the change.
    void encodeToHold(const QString& text);

    const LogLayout& layout() const { return FLayout; }
    // The log's file, links followed.
    const QString& target() const { return FTarget; }
    FileReader& reader() { return *FReader; }
    // The file as it was found under the lock.
    const FileStamp& stampBefore() const { return FStampBefore; }
    // After a commit, the file as this change left it; none when nothing was written, or
    // when something else is in it too (an append carried over, or made since).
    const std::optional<FileStamp>& stampAfter() const { return FStampAfter; }
    // Each line of a section, header first, read from the file piece by piece:
    // visit(piece, line) gets the piece that holds the line. Sections visited in file
    // order share their reads.
    template <typename Visit> void forEachLine(const SectionPlace& section, Visit&& visit)
    {
        FPieces->forEachLine(section.begin, section.end, visit);
    }

    // Replaces [begin, end) of the old file with text, in which "\n" stands for the
    // file's line break. Patches may be given in any order but must not overlap.
    void patch(qsizetype begin, qsizetype end, const QString& text);
    // Writes the new version and puts it in place of the old one. What others appended to
    // the old file meanwhile without taking the lock (a script, say) is carried over to
    // the end of the new one; an append that lands after that check is lost with the old
    // file. Gives false, having written nothing, when another program replaced the file
    // since it was read: read() it again and make the change anew.
    bool commit();
    // Reads the file as it is now, the patches dropped, the copies beside it merged
    // first; the lock stays.
    void read();
    // Makes patch's change on the file as read and commits it; where another program
    // replaced the file since, reads it again with reread and makes the change anew, and
    // fails with the write error after a few times. patch gives false when there is
    // nothing to write; so does land, and true once written.
    bool land(const std::function<bool()>& patch, const std::function<void()>& reread);

private:
    struct Patch
    {
        qsizetype begin, end;
        QString text;
    };

    void read(const QString& project);
    void mergeCopies(const QStringList& copies, const EditHistory& history);

    void copyRange(AtomicFile& file, qsizetype begin, qsizetype end);
    bool carryAppended(AtomicFile& file);
    void rememberNewLayout(const FileStamp& stamp, const std::optional<TextFacts>& facts,
                           const std::vector<qsizetype>& written, bool endsOpen) const;
    bool followsLineFeed(qsizetype at);
    std::optional<TextFacts> factsKept() const;
    bool writePatched(AtomicFile& file, std::optional<TextFacts>& facts,
                      std::vector<qsizetype>& written);
    QByteArray patchBytes(const Patch& patch);

    QString FFileName;
    QString FTarget;
    QString FProject;
    EditHistory FPending;
    FolderLock FLock;
    QList<CopyMerge> FMerges;
    std::optional<FileReader> FReader;
    std::optional<PieceReader> FPieces;
    LogLayout FLayout;
    FileStamp FStampBefore;
    std::optional<FileStamp> FStampAfter;
    TextEncoding FEncoding; // of the new version
    QList<Patch> FPatches;
    static constexpr qsizetype Window = 128 * 1024;
    QByteArray FWindow; // old bytes for short copies
    qsizetype FWindowAt = 0;
};
