#pragma once

#include "LogFile.h"
#include "TimeText.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>

// What a running copy holds that is not yet in the log: the entry it times, and closed
// entries whose write failed.
struct UnstoredEntries
{
    QString project;        // as typed
    QList<LogEntry> closed; // keys and texts as they are to be stored
    QString openStart;      // the open entry's start time text; empty when none is open
    QDateTime openStarted;  // its start moment
    QDateTime seen;         // the copy was last seen alive

    bool isEmpty() const { return closed.isEmpty() && openStart.isEmpty(); }
    // What is to be stored if the copy ends now: the open entry stopped at stop.
    QList<LogEntry> toStore(const QDateTime& stop, const TimeFormats& formats) const;
};

// A running copy's record of what it has not yet stored, in a small file of its own
// beside the log, so that a copy that ends without storing it (killed, crashed, its
// display gone, the power cut) loses nothing: the next start stores it. The copy holds a
// lock on its record for as long as it runs, so that a live copy's record is never taken
// for one that was left behind.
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
    void save(const UnstoredEntries& entries);
    // Refreshes the moment last seen alive, in place and without a sync: cheap enough to
    // do every few seconds. A kill leaves it in the page cache; a power cut, the moment
    // the file system last committed.
    void touch(const QDateTime& seen);
    // Everything is in the log: the record goes.
    void remove();

    // At exit() (the display connection lost, say), stores what live records hold, each
    // open entry stopped now; registered with the first record saved.
    static void storeAllAtExit();

private:
    QString FLogFileName;
    QString FFileName;
    int FFd = -1;
    qint64 FSeenOffset = -1;
    UnstoredEntries FEntries;
};

// What one left-behind record gave.
struct RecoveredRecord
{
    QString record; // its file
    QString project;
    QList<LogEntry> stored; // added to the log now; empty when the log had them already
    QString problem;        // why the record was kept; empty when it was recovered
};

// Stores the entries of every record beside the log whose copy is gone, each open entry
// stopped at its last-seen moment with the text "Application Terminated", exactly once:
// entries the log already has are not added again. Records of running copies are left
// alone; one that cannot be read or stored is kept and reported.
QList<RecoveredRecord> recoverLeftRecords(const QString& logFileName, const TimeFormats& formats,
                                          const std::function<void()>& whileWaiting = {});

extern const QString ApplicationTerminated;
