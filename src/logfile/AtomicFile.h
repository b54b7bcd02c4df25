#pragma once

#include <QByteArrayView>
#include <QString>

class FolderLock;

// The file a log's name stands for: symbolic links followed, so a write replaces what
// a link points at (a dangling one gets its target made) and the link stays.
QString resolvedTarget(const QString& fileName);

// A new version of a file, written to a temporary file beside it, synced and renamed
// over it: a crash or a full disk leaves the old file whole. Owner, group, mode,
// extended attributes and ACLs of the old file are carried over as far as the writer's
// rights allow. Every failure throws the write error naming errorName.
class AtomicFile
{
public:
    AtomicFile(const QString& target, const QString& errorName);
    ~AtomicFile(); // a version never committed is removed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void write(QByteArrayView bytes);
    // Copies the bytes [begin, end) of another file without passing them through this
    // program's memory; the file system may share their blocks.
    void copy(int from, qsizetype begin, qsizetype end);
    // old is the descriptor of the file replaced, or -1 for a new one.
    void commit(int old, const FolderLock& lock);

    // Temporary files that a killed writer left; call while holding the lock.
    static void removeStaleTemporaries(const QString& target);

    // For the crash tests only: runs after the new version is synced, before the rename.
    static void (*beforeRename)();

private:
    [[noreturn]] void fail();

    QString FTarget;
    QString FErrorName;
    QString FTemporary;
    int FFd = -1;
};
