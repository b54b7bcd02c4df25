// The main window's part in keeping what is not yet in the log: the record beside the
// log, what the start found left behind by copies that ended, the line that tells of it,
// and a session manager's save.
#include "HwMain.h"

#include "EntryBook.h"
#include "EntryListView.h"
#include "ui_HwMain.h"

#include <QDir>
#include <QLabel>

namespace {

const QString NotProtected =
    QStringLiteral("This entry is not protected against a crash: its record beside the log "
                   "could not be written.");

} // namespace

// Makes the record say what is not yet in the log; removes it once all is there.
void TFmHourwell::ProtectUnstored()
{
    const UnstoredEntries unstored = FBook->unstored(Now());
    if (unstored.isEmpty()) {
        FRecord->remove();
    } else if (!FRecord->exists() || FRecord->entries().closed != unstored.closed ||
               FRecord->entries().openStart != unstored.openStart) {
        ShowStatus(NotProtected); // until the record is written
        FRecord->save(unstored);
    }
    if (ui->LbStatus->text() == NotProtected)
        ShowStatus(QString());
}

// The same on a way out that must not throw: a record that cannot be written says so in
// the window and leaves what it held before.
void TFmHourwell::KeepUnstored() noexcept
{
    try {
        ProtectUnstored();
    } catch (...) {
        ShowStatus(NotProtected);
    }
}

void TFmHourwell::RecoverLeftEntries()
{
    QStringList told;
    for (const RecoveredRecord& record : recoverLeftRecords(
             FLogFileName, FTimeFormats, [this] { WhileWaitingForLock(); }, Now())) {
        if (!record.problem.isEmpty()) {
            told << QStringLiteral("A record of unstored entries was kept: %1 (%2).")
                        .arg(QDir::toNativeSeparators(record.record), record.problem);
        }
        for (const LogEntry& entry : record.stored) {
            told << QStringLiteral("Recovered an entry the program could not store before it "
                                   "ended: %1, %2.")
                        .arg(record.project, entry.key);
            FRecovered.insert(projectName(record.project).toCaseFolded(), entry.key);
        }
        if (record.seenAhead && !record.stored.isEmpty())
            told << QStringLiteral("Its program was last seen later than this computer's clock "
                                   "says it is now (was the clock put back?): it was stopped "
                                   "now.");
    }
    ShowStatus(told);
}

// A recovered entry is selected the first time its project is shown.
void TFmHourwell::SelectRecovered()
{
    const QString project = projectName(FBook->project()).toCaseFolded();
    const auto found = FRecovered.constFind(project);
    if (found == FRecovered.cend())
        return;
    for (int row = FBook->count() - 1; row >= 0; --row) {
        if (composeEntryKey(FBook->start(row), FBook->stop(row)).trimmed() == found->trimmed()) {
            ui->ListView->selectRow(row);
            ui->ListView->scrollTo(ui->ListView->model()->index(row, 0));
            break;
        }
    }
    FRecovered.erase(found);
}

void TFmHourwell::ShowStatus(const QString& text)
{
    ShowStatus(text.isEmpty() ? QStringList() : QStringList{text});
}

// Two lines at most in the window, however much there is to tell; all of it (up to a
// hundred lines) where the pointer or a screen reader asks.
void TFmHourwell::ShowStatus(const QStringList& lines)
{
    constexpr int Shown = 2, Listed = 100;
    QStringList shown = lines.mid(0, Shown);
    if (lines.size() > Shown) {
        shown = QStringList{
            lines.front(),
            QStringLiteral("… and %1 more; the tooltip lists them.").arg(lines.size() - 1)};
    }
    QStringList listed = lines.mid(0, Listed);
    if (lines.size() > Listed)
        listed << QStringLiteral("… and %1 more.").arg(lines.size() - Listed);
    const QString details = lines.size() > Shown ? listed.join(QLatin1Char('\n')) : QString();
    ui->LbStatus->setText(shown.join(QLatin1Char('\n')));
    ui->LbStatus->setToolTip(details);
    ui->LbStatus->setAccessibleDescription(details);
    ui->LbStatus->setVisible(!lines.isEmpty());
}

void TFmHourwell::SaveSession()
{
    runHandler([this] {
        // A write under way (waiting for another copy's lock) stores it all already.
        if (FBook->hasPending() && !FBook->isStoring())
            StoreChanges();
        FRecord->touch(Now());
    });
}
