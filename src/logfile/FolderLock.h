#pragma once

#include <QString>

// Holds an advisory lock on a folder for one read-modify-write of a file in it. A
// writer that must wait sleeps in the kernel and is woken when the lock is free, in no
// worse place than any other waiter; the kernel drops the lock when a process dies, so
// a crashed writer leaves no stale lock. The wait blocks its thread: it is made off the
// window's. A folder its writer may write and search but not read is locked through a
// file ".hourwell.lock" in it instead.
class FolderLock
{
public:
    // Throws the write error for fileName when the folder cannot be locked within
    // waitMilliseconds.
    FolderLock(const QString& folder, const QString& fileName, int waitMilliseconds = 30000);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Makes a rename in the folder durable; fileFd is a file of the folder's file system,
    // synced as a whole where the folder cannot be opened (write and search, no read).
    bool syncFolder(int fileFd) const;

private:
    int FFolder = -1; // what the lock is on: the folder, or the fallback lock file
    bool FIsFolder = true;
};
