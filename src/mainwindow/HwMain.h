#pragma once

#include "HandlerBoundary.h"
#include "StatusPolicy.h"

#include <QDateTime>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>

namespace Ui {
class TFmHourwell;
}
class EntryBook;

// The main window: the project box, the start/stop button and the chosen project's
// entries. Its handlers read the controls and call one operation of the bookkeeping
// (EntryBook), which keeps memory and the log in step behind the window; the window
// shows what it says, and what the status policy makes of it.
class TFmHourwell : public QWidget
{
    Q_OBJECT

public:
    // Projects.log beside the program, where a log named by nobody lives.
    static QString DefaultLogFileName();
    // logFileName is for tests; the program's log is always beside its executable.
    explicit TFmHourwell(QWidget* parent = nullptr, const QString& logFileName = QString());
    ~TFmHourwell() override;

    // The clock; tests replace it to make exact moments.
    void SetClock(std::function<QDateTime()> now);
    EntryBook* Book() const { return FBook; }

    // The system ends the program: the open entry is stored as a close would store it.
    void Terminate();
    // The session manager saves the session (a checkpoint, or before a logout): what is
    // pending is stored and the record refreshed; the entry goes on.
    void SaveSession();
    // The work behind the window takes longer than a moment.
    bool IsBusy() const;
    // The start's work behind the window is done: the names listed, the copies merged.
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
    void ConnectBook();
    void CBProjectChange();
    void CBProjectDropDown();
    void BtStartStopClick();
    void FormClose();
    void StartLogging();
    void StopLogging(const QString& LogText);
    void ListViewTextEdited(int index, const QString& text);
    void LogFileChange();
    void BookReady(const QList<CopyMerge>& merges, const NameList& names, std::exception_ptr error);
    void BookFailed(std::exception_ptr error);
    void BookBusy(bool busy);

    QString ProjectText() const;
    bool Timing() const;
    QString TimeText(const QDateTime& moment) const;
    QString AskLogMessage();
    void ShowProject();
    void RefreshProjects();
    void UpdateProjectBox();
    void FocusProjectBox();
    void SelectRecovered();
    void UpdateStatus();
    void TellMerges(const QList<CopyMerge>& merges);

    std::unique_ptr<Ui::TFmHourwell> ui;
    EntryBook* FBook = nullptr; // the rows shown and which of them are in the file
    StatusPolicy FStatus;
};

extern TFmHourwell* FmHourwell;
