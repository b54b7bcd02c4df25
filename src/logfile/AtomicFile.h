#pragma once

#include "FileReader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

class FolderLock;

// A new version of a file, made private and without a name in the target's folder,
// synced, given the old file's owner, group, mode and extended attributes (ACLs among
// them), and only then put in place of the old one: a crash or a full disk leaves the old
// file whole, and nothing of it is ever readable by others or left behind. It replaces
// only the file it was made from: a version another program renamed over the name
// meanwhile (a sync tool bringing another computer's) is never thrown away. Every failure
// throws the write error naming errorName.
class AtomicFile
{
public:
    AtomicFile(const QString& target, const QString& errorName);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Written by the next copy, commit or append at the latest.
    void write(QByteArrayView bytes);
    // Copies the bytes [begin, end) of another file without passing them through this
    // program's memory; the file system may share their blocks.
    void copy(int from, qsizetype begin, qsizetype end);
    // old is the descriptor of the file replaced, or -1 for a new one. What cannot be
    // carried over (short of a non-owner's right to give the file away) fails the write
    // before the rename; a folder that cannot be synced after it is reported as such.
    // Gives false, the new version dropped and the name as the other program left it, when
    // the name no longer stood for old (or, for a new file, stood for one now): the change
    // is to be made again on the file as it is now.
    bool commit(int old, const FolderLock& lock);
    // After the commit: adds bytes at the end of the file now in place, and syncs it.
    void append(QByteArrayView bytes);
    // After the commit: the stamp of the file now in place while it holds just what this
    // version was given; none once something else was added to its end.
    std::optional<FileStamp> writtenStamp() const;

    // The start of the names new versions have just before their rename, which are this
    // computer's.
    static QString versionPrefix(const QString& target);

    // For the crash tests only: runs after the new version is synced, before it has a name.
    static void (*beforeRename)();

private:
    static constexpr qsizetype BufferSize = 128 * 1024;

    [[noreturn]] void fail();
    void flush();
    void carryOwnerAndMode(int old);
    void carryAttributes(int old);
    QString nameForRename();
    bool swapIn(int old);
    bool takeOut(int old);

    QString FTarget;
    QString FErrorName;
    QString FTemporary; // the name the new version has while it is not yet renamed
    int FFd = -1;
    QByteArray FPending; // written, not yet handed to the file
    bool FCommitted = false;
    qint64 FCommittedSize = -1;
    qint64 FNamedAt = -1; // the stamp clock when the version got a name
};
