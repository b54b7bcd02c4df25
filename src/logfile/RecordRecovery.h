#pragma once

#include "LogFile.h"
#include "TimeText.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>

// The records running copies keep beside a log, as the next start finds them.

// A new record's name: the log's, ".open-", the user and the first free slot; the name is
// taken by making it, so no two copies get one name. Records of other users are never
// stored, so a name planted beforehand only takes a slot.
QString newRecordName(const QString& logFileName);

// Why something named like a record was left alone: RecoveredRecord::problem is one of
// these, or the system's word for why it could not be opened.
namespace NotARecord {
inline const QString Unreadable = QStringLiteral("cannot be read");
inline const QString Fifo = QStringLiteral("a FIFO, not a record");
inline const QString Folder = QStringLiteral("a folder, not a record");
inline const QString Link = QStringLiteral("a link, not a record");
inline const QString OtherUser = QStringLiteral("another user's file, not a record of yours");
inline const QString Other = QStringLiteral("no regular file, not a record");
} // namespace NotARecord

// What one left-behind record gave.
struct RecoveredRecord
{
    QString record; // its file
    QString project;
    QList<LogEntry> stored; // added to the log now; empty when the log had them already
    QString problem;        // why the record was kept; empty when it was recovered
    bool lockHeld = false;  // kept because another copy held the log's lock: try again
    // A clock was put back: the copy was last seen after the moment of recovery (the
    // open entry stops then instead), or before its entry started (it stops at its start).
    bool clockPutBack = false;
    // A record of another computer, which the sync brought here: never stored nor
    // removed here, where nobody can tell whether its copy still runs.
    QString runsOn;       // that computer's name; empty for this one's records
    QDateTime seen;       // when its copy was last seen there
    bool running = false; // it times an entry
};

// Stores the entries of every record beside the log whose copy is gone, each open entry
// stopped at its last-seen moment (never later than now) with the text "Application
// Terminated", exactly once: an entry the log already has, key and text alike, is not
// added again. Of the records one copy left, the newest holds. Each project is written
// once for all its records; after a write that fails, the records not yet stored are
// kept. Records of running copies are left alone, and so is anything that is no
// regular file of this user; one that cannot be read or stored is kept and reported, and
// so is one another computer made. A write waits up to lockWait for another copy's lock.
QList<RecoveredRecord> recoverLeftRecords(const QString& logFileName, const TimeFormats& formats,
                                          const QDateTime& now = QDateTime::currentDateTime(),
                                          int lockWait = 30000);
