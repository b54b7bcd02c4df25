#pragma once

#include "RecordFormat.h"
#include "RecordRecovery.h"
#include "SyncCopies.h"
#include "TimeText.h"

#include <QMap>
#include <QSet>
#include <QStringList>

// What the window's status line says, for as long as it is true: rows not in the log and
// why, an entry its record does not protect, what came from other computers and what
// the start recovered; and which recovered row to select when its project is shown. It
// is told what happened, and says nothing of its own.
class StatusPolicy
{
public:
    explicit StatusPolicy(TimeFormats formats) : FFormats(std::move(formats)) {}

    const TimeFormats& formats() const { return FFormats; }

    // What the start's recovery of records that copies left behind gave.
    void recovered(const QList<RecoveredRecord>& records);
    // What a merge of other computers' copies did: entries added, each copy kept told once.
    void merged(const QList<CopyMerge>& merges);
    // After every write: how many rows are not in the log, and why (empty once all are).
    void notStored(int count, const QString& cause);
    // Whether the record holds what is not yet in the log.
    void setProtected(bool isProtected) { FProtected = isProtected; }

    struct Status
    {
        QString shown;   // two lines at most for the recovery, then its summary
        QString details; // all of it, up to a hundred lines, where shown is not all
        bool visible = false;
    };
    Status status() const;

    // The key of the recovered row to select now that project is shown: once a project,
    // and a row shown and then left for another project is done with. Empty when none.
    QString rowToSelect(const QString& project);
    // The row was found and selected.
    void selected(const QString& project) { FRecoveredShown = projectKey(project); }

    // Why the project box is locked, where the pointer or a screen reader asks.
    static QString boxLocked(bool timing, bool pending, bool writing);
    static QString recoverySummary(int recovered, const QMap<QString, int>& kept);

private:
    void recovered(const RecoveredRecord& record, int& count, QMap<QString, int>& kept);
    QStringList notes() const;

    TimeFormats FFormats;
    int FNotStoredCount = 0;
    QString FNotStoredCause;
    bool FProtected = true;
    QMap<QString, QString> FRecovered; // projectKey -> key of the row to select
    QString FRecoveredShown;           // the project whose recovered row was shown last
    QStringList FSyncLines;            // what came from other computers, and what runs there
    QSet<QString> FToldKept;           // copies told of as kept: once each
    QStringList FRecoveryLines;        // what the start recovered, a line an entry or record
    QString FRecoverySummary;          // the same, counted
};
