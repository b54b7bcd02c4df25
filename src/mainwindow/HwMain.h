#pragma once

#include "HandlerBoundary.h"
#include "SyncCopies.h"
#include "TimeText.h"

#include <QDateTime>
#include <QMap>
#include <QWidget>
#include <functional>
#include <memory>

namespace Ui {
class TFmHourwell;
}
class EntryBook;

// The main window: the project box, the start/stop button and the chosen project's
// entries. Its handlers read the controls and call one operation of the bookkeeping
// (EntryBook), which keeps memory and the log in step; the window shows what it says.
class TFmHourwell : public QWidget
{
    Q_OBJECT

public:
    // Projects.log beside the program, where a log named by nobody lives.
    static QString DefaultLogFileName();
    // A log this large takes longer than a blink to read: the pointer says so meanwhile.
    static constexpr qint64 LargeLogSize = 32 * 1024 * 1024;
    // From this many names on, or from a large log's size, they are listed again behind
    // the window: a script that writes a section an entry makes millions, whose list
    // takes seconds.
    static constexpr qsizetype ManyNames = 100000;
    // logFileName is for tests; the program's log is always beside its executable.
    explicit TFmHourwell(QWidget* parent = nullptr, const QString& logFileName = QString());
    ~TFmHourwell() override;

    // The clock; tests replace it to make exact moments.
    std::function<QDateTime()> Now = &QDateTime::currentDateTime;

    // The system ends the program: the open entry is stored as a close would store it.
    void Terminate();
    // The session manager saves the session (a checkpoint, or before a logout): what is
    // pending is stored and the record refreshed; the entry goes on.
    void SaveSession();
    // A write waits for another copy's lock.
    bool IsWaiting() const { return FWaiting; }
    // The start's work behind the window is done: the names listed, the copies merged,
    // what copies that ended left stored.
    bool IsReady() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A handler as the controls call it: through the one boundary where its error is
    // shown (see runHandler).
    template <typename... Args> auto handler(void (TFmHourwell::*method)(Args...))
    {
        return [this, method](Args... args) { runHandler([&] { (this->*method)(args...); }); };
    }

    void FormCreate(const QString& logFileName);
    void StartBehind(); // once
    void CBProjectChange();
    void CBProjectDropDown();
    void BtStartStopClick();
    void FormClose();
    void StartLogging();
    void StopLogging(const QString& LogText);
    void ListViewTextEdited(int index, const QString& text);
    void LogFileChange();

    QString ProjectText() const;
    bool Timing() const;
    QString AskLogMessage();
    void ShowProject();
    void StoreChanges();
    bool RefreshProjects();
    void UpdateProjectBox();
    void RecoverLeftEntries();
    static QString RecoverySummary(int recovered, const QMap<QString, int>& kept);
    void SelectRecovered();
    void UpdateStatus();
    void TellMerges(const QList<CopyMerge>& merges);
    void WhileWaitingForLock();

    std::unique_ptr<Ui::TFmHourwell> ui;
    EntryBook* FBook = nullptr; // the rows shown and which of them are in the file
    QString FLogFileName;
    QDateTime FStartTime;
    TimeFormats FTimeFormats;
    QString FTimeSample; // a time text of ours, for the width of the time columns
    bool FTerminating = false;
    bool FWaiting = false;
    bool FStartedBehind = false;       // the start's work behind the window
    QMap<QString, QString> FRecovered; // projectKey -> key of the row to select
    QString FRecoveredShown;           // the project whose recovered row was shown last
    QStringList FSyncLines;            // what came from other computers, and what runs there
    QSet<QString> FToldKept;           // copies told of as kept: once each
    QStringList FRecoveryLines;        // what the start recovered, a line an entry or record
    QString FRecoverySummary;          // the same, counted
};

extern TFmHourwell* FmHourwell;
