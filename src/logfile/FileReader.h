#pragma once

#include <QByteArray>
#include <QString>

// What tells one state of a file from another without reading it; a missing file has
// a stamp of its own. The inode's change time is part of it: unlike the modification
// time no program can set it back, so a change in place that keeps size and modification
// time still shows.
struct FileStamp
{
    qint64 device = -1, inode = -1, size = -1, modified = -1, changed = -1;
    // The clock (nanoseconds, as the times) before the stamp was taken: no change the
    // stamp could miss came earlier. Not part of the file's state.
    qint64 seenAt = -1;
    friend bool operator==(const FileStamp& a, const FileStamp& b)
    {
        return a.device == b.device && a.inode == b.inode && a.size == b.size &&
               a.modified == b.modified && a.changed == b.changed;
    }

    // Whether a change after the stamp was taken is bound to show in a later stamp, so
    // that what was learnt of the file then may be taken for the file as long as its
    // stamp stays. Times go by the clock's tick and the file system's grain: a change
    // within them of the file's last one leaves its times as they were (git keeps such
    // files of its index "racily clean" for that reason). Where the times are whole
    // seconds (a file system whose times are coarse: ext4 with small inodes, FAT, exFAT),
    // a stamp never tells.
    bool canTell() const;
};
FileStamp fileStamp(const QString& fileName);
FileStamp fileStamp(int descriptor);
// The clock a stamp's seenAt is read from.
qint64 stampClock();

// The file a log's name stands for, symbolic links followed (a dangling one gives the
// file to make). A link is followed only when it belongs to the user running the program
// or to root, so nobody can plant one that steers another user's write. Gives 0, or the
// errno of why the name cannot be resolved: EACCES for a link of another user, ELOOP past
// 40 links, or the error of a link that cannot be read.
int resolveLinks(const QString& fileName, QString& target);

// An open log for reading. A file that does not exist reads as empty; one that exists
// but cannot be read, is no regular file (a FIFO would hang every read) or is reached
// through a link that may not be followed, throws the store's read error at once, naming
// the file and the reason.
class FileReader
{
public:
    explicit FileReader(const QString& fileName);
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    bool exists() const { return FFd >= 0; }
    int descriptor() const { return FFd; }
    qsizetype size() const { return FSize; } // as it was when opened
    const FileStamp& stamp() const { return FStamp; }

    // The bytes [begin, end), which must lie within size().
    QByteArray readAt(qsizetype begin, qsizetype end);
    // As many bytes from begin as fit into room; fewer only at the end.
    qsizetype readAt(qsizetype begin, char* into, qsizetype room);

private:
    [[noreturn]] void fail(int error) const;

    QString FFileName;
    int FFd = -1;
    qsizetype FSize = 0;
    FileStamp FStamp;
};
