#pragma once

#include "EntryList.h"
#include "TimeText.h"

#include <QDateTime>
#include <QWidget>
#include <functional>
#include <memory>

namespace Ui {
class TFmHourwell;
}

// The main window and all of the time-log logic: the project box, the start/stop button
// and the chosen project's entries, kept equal to the project's section of the log.
class TFmHourwell : public QWidget
{
    Q_OBJECT

public:
    // logFileName is for tests; the program's log is always beside its executable.
    explicit TFmHourwell(QWidget* parent = nullptr, const QString& logFileName = QString());
    ~TFmHourwell() override;

    // The clock; tests replace it to make exact moments.
    std::function<QDateTime()> Now = &QDateTime::currentDateTime;

    // The system ends the program: the open entry is stored as a close would store it.
    void Terminate();

    std::unique_ptr<Ui::TFmHourwell> ui;
    TEntryList* Entries;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate(const QString& logFileName);
    void CBProjectChange();
    void BtStartStopClick();
    void FormClose();
    void StartLogging();
    void StopLogging(const QString& LogText);
    void ListViewTextEdited(int index);

    QString ProjectText() const;
    bool Timing() const;
    QString AskLogMessage();
    void FitTimeColumns();
    void ReplaceSection(int rowCount);

    QString FLogFileName;
    QDateTime FStartTime;
    TimeFormats FTimeFormats;
    QString FTimeSample; // a time text of ours and its width in the list's font
    int FTimeSampleWidth = 0;
    bool FUnsavedRows = false; // the last write of the section failed
    bool FTerminating = false;
};

extern TFmHourwell* FmHourwell;

extern const QString ApplicationTerminated;
