#pragma once

#include "RecordFormat.h"

#include <QDateTime>
#include <QString>

// A running copy's record of what it has not yet stored, in a small file of its own
// beside the log, so that a copy that ends without storing it (killed, crashed, its
// display gone, the power cut) loses nothing: the next start stores it. The copy holds a
// lock on its record for as long as it runs, so that a live copy's record is never taken
// for one that was left behind. Each version of the record carries the copy and a
// number that grows, so that two names a crash left in the middle of a save are known
// for one record, the newer of which holds.
class OpenEntryRecord
{
public:
    explicit OpenEntryRecord(QString logFileName);
    ~OpenEntryRecord(); // a record not removed stays for the next start
    OpenEntryRecord(const OpenEntryRecord&) = delete;
    OpenEntryRecord& operator=(const OpenEntryRecord&) = delete;

    bool exists() const { return FFd >= 0; }
    QString fileName() const { return FFileName; }
    const UnstoredEntries& entries() const { return FEntries; }

    // Makes the record hold entries durably: written to a file of its own, synced, locked,
    // given the record's name and the folder synced. Throws the write error.
    void save(UnstoredEntries entries);
    // Refreshes the moment last seen alive, in place: cheap enough to do every second. A
    // kill leaves it in the page cache; a power cut, the moment last made durable, or the
    // moment the file system last committed.
    void touch(const QDateTime& seen, bool durable = false);
    // Everything is in the log: the record goes.
    void remove();

    // At exit() (the display connection lost, say), stores what live records hold, each
    // open entry stopped now; registered with the first record saved.
    static void storeAllAtExit();

private:
    int writeVersion(const QByteArray& bytes);

    QString FLogFileName;
    QString FCopy;
    quint64 FVersion = 0;
    QString FFileName;
    int FFd = -1;
    qint64 FSeenOffset = -1;
    UnstoredEntries FEntries;
};
