#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The file system work of the store, in POSIX terms so that every failure is seen.

// Reads a file from the start. A file that does not exist reads as empty; one that
// exists but cannot be read throws the store's read error, naming the file and the reason.
class FileReader
{
public:
    explicit FileReader(const QString& fileName);
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    qsizetype size() const { return FSize; }    // as it was when opened
    qsizetype read(char* into, qsizetype room); // 0 at the end

private:
    QString FFileName;
    int FFd = -1;
    qsizetype FSize = 0;
};

QByteArray readWholeFile(const QString& fileName);

// Holds an advisory lock on the folder of a file for one read-modify-write. The kernel
// drops it when the process dies, so a crashed writer leaves no stale lock.
class FolderLock
{
public:
    explicit FolderLock(const QString& fileName); // throws the write error
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    int folderDescriptor() const { return FFolder; }

private:
    int FFolder = -1;
};

// Writes the pieces, one after the other, to a temporary file in the same folder, syncs
// it and renames it over fileName, so a crash or a full disk leaves the old file whole.
// Throws the write error.
void replaceFileAtomically(const QString& fileName, const QList<QByteArrayView>& pieces,
                           const FolderLock& lock);

// Removes temporary files that a killed writer left; call while holding the lock.
void removeStaleTemporaries(const QString& fileName);
