/*
 * Builds the text of a status line from events it is told of. The recovery, merge and write
 * reports each leave lines or counts in the object, and status joins them afresh at each call:
 * what is not stored or not protected first, then news of other computers, then what was
 * recovered. The short text keeps the most pressing of these, and the details hold the rest. Apart
 * from that, the keys of recovered rows are kept by project until rowToSelect finds that the user
 * has moved on.
 */
#include "StatusPolicy.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString counted(int count, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

const QString NotProtected =
    QStringLiteral("This entry is not protected against a crash: its record beside the log "
                   "could not be written.");

QString recoveredLine(const RecoveredRecord& record, const LogEntry& entry)
{
    const QString how =
        entry.value == ApplicationTerminated
            ? QStringLiteral("stored as \"%1\", stopped when the program was last seen running")
                  .arg(ApplicationTerminated)
            : QStringLiteral("stored with the text typed");
    // The three texts go in with one call of arg, so a project name that itself contains something
    // like %2 is not taken for a place to fill.
    return QStringLiteral("Recovered an entry the program could not store before it ended: "
                          "%1, %2, %3.")
        .arg(record.project, entry.key, how);
}

} // namespace

void StatusPolicy::recovered(const QList<RecoveredRecord>& records)
{
    int count = 0;
    QMap<QString, int> kept; // by what it is
    // A second call replaces the recovery lines and their summary, while the sync lines and the
    // rows to select add to those already there.
    FRecoveryLines.clear();
    for (const RecoveredRecord& record : records)
        recovered(record, count, kept);
    FRecoverySummary = recoverySummary(count, kept);
}

void StatusPolicy::recovered(const RecoveredRecord& record, int& count, QMap<QString, int>& kept)
{
    if (!record.problem.isEmpty()) {
        // Counted by the text of the problem, which recoverySummary looks up to choose its words.
        ++kept[record.problem];
        FRecoveryLines << QStringLiteral("Left alone beside the log: %1 (%2).")
                              .arg(QDir::toNativeSeparators(record.record), record.problem);
    }
    for (const LogEntry& entry : record.stored) {
        ++count;
        FRecoveryLines << recoveredLine(record, entry);
        // One key a project: when several entries of it were stored, the last one handled is the
        // row to select.
        FRecovered.insert(projectKey(record.project), entry.key);
    }
    // Goes to the sync lines, since the entry belongs to another computer and nothing was
    // recovered here.
    if (!record.runsOn.isEmpty()) {
        FSyncLines << (record.running ? QStringLiteral("An entry of %1 runs on %2 (last seen %3).")
                                      : QStringLiteral("Entries not yet stored of %1 wait on %2 "
                                                       "(last seen %3)."))
                          .arg(record.project, record.runsOn,
                               timeText(record.seen.toLocalTime(), FFormats));
    }
    // Said only after stored entries, whose lines it directly follows: "it" and "its stop" refer
    // to them.
    if (record.clockPutBack && !record.stored.isEmpty())
        FRecoveryLines << QStringLiteral("The clock was put back while it ran: its stop is the "
                                         "moment of this start, or its own start.");
}

// One line for what the start recovered and what it left alone, each named as what it is.
QString StatusPolicy::recoverySummary(int recovered, const QMap<QString, int>& kept)
{
    static const QMap<QString, std::pair<const char*, const char*>> Kinds = {
        {NotARecord::Unreadable, {"record that cannot be read", "records that cannot be read"}},
        {NotARecord::Fifo, {"FIFO named like a record", "FIFOs named like records"}},
        {NotARecord::Folder, {"folder named like a record", "folders named like records"}},
        {NotARecord::Link, {"link named like a record", "links named like records"}},
        {NotARecord::OtherUser,
         {"file of another user named like a record", "files of other users named like records"}},
    };
    QStringList parts, left;
    if (recovered > 0)
        parts << QStringLiteral("Recovered %1 the program could not store before it ended.")
                     .arg(counted(recovered, "entry", "entries"));
    int others = 0;
    for (auto kind = kept.cbegin(); kind != kept.cend(); ++kind) {
        // A problem without words of its own is summed with the others of that sort. With two
        // unreadable records and one problem not in the table, the line reads "2 records that
        // cannot be read, 1 record that cannot be opened".
        const auto named = Kinds.constFind(kind.key());
        if (named == Kinds.cend())
            others += kind.value();
        else
            left << counted(kind.value(), named->first, named->second);
    }
    if (others > 0)
        left << counted(others, "record that cannot be opened", "records that cannot be opened");
    if (!left.isEmpty())
        parts << QStringLiteral("Left alone beside the log: %1.")
                     .arg(left.join(QStringLiteral(", ")));
    return parts.join(QLatin1Char(' '));
}

void StatusPolicy::merged(const QList<CopyMerge>& merges)
{
    int added = 0;
    QStringList from;
    for (const CopyMerge& merge : merges) {
        const QString name = QFileInfo(merge.copy).fileName();
        // A copy can both give entries and be kept, so the two checks are independent; the names
        // listed are those of copies that gave something.
        if (merge.added > 0) {
            added += merge.added;
            from << name;
        }
        // Remembered by path: a copy that stays beside the log through many merges adds one line,
        // even if the reason for keeping it changes later.
        if (!merge.kept.isEmpty() && !FToldKept.contains(merge.copy)) {
            FToldKept.insert(merge.copy);
            FSyncLines << QStringLiteral("A copy of the log from another computer is kept beside "
                                         "it: %1 (%2). Merge what remains in it by hand.")
                              .arg(QDir::toNativeSeparators(merge.copy), merge.kept);
        }
    }
    if (added > 0)
        FSyncLines << QStringLiteral("%1 from another computer merged (%2).")
                          .arg(counted(added, "entry", "entries"), from.join(QStringLiteral(", ")));
}

void StatusPolicy::notStored(int count, const QString& cause)
{
    // An empty cause means everything is stored, so the count is dropped with it and notes stays
    // silent whatever number was passed.
    FNotStoredCount = cause.isEmpty() ? 0 : count;
    FNotStoredCause = cause;
}

// What must be said before anything else.
QStringList StatusPolicy::notes() const
{
    QStringList notes;
    if (FNotStoredCount > 0) {
        const QString& cause = FNotStoredCause;
        // Another sentence follows the cause, so a full stop is added where it has none.
        notes << QStringLiteral("%1 not yet in the log: %2 The next Stop, an edit or closing "
                                "the window writes them.")
                     .arg(counted(FNotStoredCount, "entry is", "entries are"),
                          cause.endsWith(u'.') ? cause : cause + u'.');
    }
    if (!FProtected)
        notes << NotProtected;
    return notes;
}

StatusPolicy::Status StatusPolicy::status() const
{
    constexpr int Shown = 2, Listed = 100;
    const QStringList notes = this->notes();
    const QStringList all = notes + FSyncLines + FRecoveryLines;
    // Of what came from other computers, the newest.
    QStringList shown = notes;
    if (FSyncLines.size() == 1)
        shown << FSyncLines.last();
    else if (FSyncLines.size() > 1)
        shown << FSyncLines.last() + QStringLiteral(" The tooltip lists the earlier ones.");
    // A single recovery line is shown whatever stands before it, as a summary would be no shorter.
    // Several are shown only if the total stays within two: two lines with nothing before them
    // appear in full, but one note and two lines give the note and the summary.
    if (FRecoveryLines.size() == 1 || shown.size() + FRecoveryLines.size() <= Shown)
        shown += FRecoveryLines;
    else if (!FRecoveryLines.isEmpty())
        shown << FRecoverySummary + QStringLiteral(" The tooltip lists them.");
    // The details stop at a hundred lines and count the rest: of 103 lines, 100 are listed, then
    // "… and 3 more."
    QStringList listed = all.mid(0, Listed);
    if (all.size() > Listed)
        listed << QStringLiteral("… and %1 more.").arg(all.size() - Listed);
    // The details stay empty when the short text already says everything. Wherever a line above
    // points to the tooltip, the two lists differ, so the tooltip has its text.
    return {shown.join(QLatin1Char('\n')),
            shown != all ? listed.join(QLatin1Char('\n')) : QString(), !all.isEmpty()};
}

QString StatusPolicy::rowToSelect(const QString& project)
{
    // The key is given again at each call for the same project until selected was called for it
    // and another project is then asked for. A row that could not be selected is therefore offered
    // the next time.
    const QString key = projectKey(project);
    // Told once: a recovered entry shown, then left for another project, is done with.
    if (!FRecoveredShown.isEmpty() && FRecoveredShown != key) {
        FRecovered.remove(FRecoveredShown);
        FRecoveredShown.clear();
    }
    return FRecovered.value(key);
}

QString StatusPolicy::boxLocked(bool timing, bool pending, bool writing)
{
    // The order matters: while an entry runs, stopping it is the step to name, even if others are
    // pending. Writing counts only together with pending entries; alone it locks nothing, and the
    // empty text means unlocked.
    if (timing)
        return QStringLiteral("Locked while an entry runs: Stop it first.");
    if (pending && writing)
        return QStringLiteral("Locked while the entries are being written to the log.");
    if (pending)
        return QStringLiteral("Locked until the entries not yet in the log are written: the "
                              "next stop, edit or close writes them.");
    return {};
}
