#pragma once

#include "LogFile.h"
#include "TimeText.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// What a running copy holds that is not yet in the log: the entry it times, and closed
// entries about to be written or whose write failed, with the texts typed for them.
struct UnstoredEntries
{
    QString copy;           // the running copy whose record this is
    quint64 version = 0;    // of its record: the higher one is the newer
    QString machine;        // the computer it runs on; empty in records of old versions
    QString host;           // that computer's name, for people
    QString project;        // as typed
    QList<LogEntry> closed; // keys and texts as they are to be stored
    QString openStart;      // the open entry's start time text; empty when none is open
    QDateTime openStarted;  // its start moment
    QDateTime seen;         // the copy was last seen alive

    bool isEmpty() const { return closed.isEmpty() && openStart.isEmpty(); }
    // What is to be stored if the copy ends at stop: the open entry stopped there, never
    // before it started.
    QList<LogEntry> toStore(const QDateTime& stop, const TimeFormats& formats) const;
};

// A record's file: a heading line, then a line a field. Records of the first version
// carry no copy and no version; each is a copy of its own. Those before the third carry
// no computer: they are taken for this one's.
QByteArray serialisedRecord(const UnstoredEntries& entries);
// The last line of a record, which a live copy overwrites in place.
QByteArray recordSeenLine(const QDateTime& seen);
bool parseRecord(const QByteArray& bytes, UnstoredEntries& entries);

extern const QString ApplicationTerminated;
