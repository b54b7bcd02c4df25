#pragma once

#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <functional>

// A file name as the system calls take it.
inline QByteArray nativePath(const QString& fileName)
{
    return QFile::encodeName(fileName);
}

// folder/prefix and 16 random hex digits: a name no two writers pick and nobody can guess.
QString randomFileName(const QString& folder, const QString& prefix);

// Writes all of bytes to fd; false, with errno set, when it cannot.
bool writeAll(int fd, QByteArrayView bytes);

// A file of this user's alone (mode 0600) that has no name yet, in a folder: nobody can
// open it, and a crash leaves nothing of it behind. Where the file system makes no
// unnamed files, it has a random name from makeName meanwhile. fd is -1 on failure.
struct PrivateFile
{
    int fd = -1;
    QString name; // empty while it has none
};
PrivateFile openPrivateFile(const QString& folder, const std::function<QString()>& makeName);

// Gives the file a name of its own from makeName, never one that is taken; false, with
// errno set, when it cannot.
bool namePrivateFile(PrivateFile& file, const std::function<QString()>& makeName);

// Makes a change of names in the folder of path durable; fileFd, a file of the folder's
// file system, is synced as a whole where the folder cannot be opened (write and search,
// no read). False when neither can be done.
bool syncFolderOf(const QString& path, int fileFd);
