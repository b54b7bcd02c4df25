#include "HwMain.h"

#include "EntryKey.h"
#include "HandlerBoundary.h"
#include "HwLog.h"
#include "LogFile.h"
#include "ui_HwMain.h"

#include <QCloseEvent>
#include <QCompleter>
#include <QCoreApplication>
#include <QHeaderView>
#include <QSignalBlocker>

TFmHourwell* FmHourwell = nullptr;

const QString ApplicationTerminated = QStringLiteral("Application Terminated");

namespace {

const QString StartCaption = QStringLiteral("&Start");
const QString StopCaption = QStringLiteral("&Stop");
const int TimeColumnWidth = 110;
const int TimeColumnPadding = 16; // the cell's margins and focus frame

} // namespace

TFmHourwell::TFmHourwell(QWidget* parent, const QString& logFileName)
    : QWidget(parent), ui(new Ui::TFmHourwell), Entries(new TEntryList(this)),
      FTimeFormats(regionalTimeFormats())
{
    ui->setupUi(this);
    // Where Tahoma is missing, the desktop's sans-serif stands in.
    QFont designed = font();
    designed.setStyleHint(QFont::SansSerif);
    setFont(designed);
    ui->ListView->setModel(Entries);
    // Completion keeps the letter case as typed, so a name typed in another case than
    // the known one stays as typed, as does the section written under it; otherwise the
    // box would switch it to the known spelling when it loses the focus.
    ui->CBProject->completer()->setCaseSensitivity(Qt::CaseSensitive);

    // "Text" takes what the time columns leave.
    QHeaderView* header = ui->ListView->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(TEntryList::TextColumn, QHeaderView::Stretch);
    for (int column : {TEntryList::StartColumn, TEntryList::StopColumn})
        header->setSectionResizeMode(column, QHeaderView::Fixed);
    FitTimeColumns();

    // A disabled box cannot be typed into: a change then is the box's own doing (it
    // settles its completion when it loses the focus), and the open row must stay.
    connect(ui->CBProject, &QComboBox::editTextChanged, this, [this] {
        if (ui->CBProject->isEnabled())
            runHandler([this] { CBProjectChange(); });
    });
    connect(ui->BtStartStop, &QPushButton::clicked, this,
            [this] { runHandler([this] { BtStartStopClick(); }); });
    connect(Entries, &TEntryList::textEdited, this,
            [this](int index) { runHandler([this, index] { ListViewTextEdited(index); }); });

    runHandler([this, logFileName] { FormCreate(logFileName); });
}

TFmHourwell::~TFmHourwell()
{
    // Tearing the window down moves the focus, which makes the box settle its text;
    // that is no change of project.
    disconnect(ui->CBProject, nullptr, this, nullptr);
    disconnect(Entries, nullptr, this, nullptr);
}

void TFmHourwell::FormCreate(const QString& logFileName)
{
    FLogFileName = logFileName.isEmpty()
                       ? QCoreApplication::applicationDirPath() + QStringLiteral("/Projects.log")
                       : logFileName;
    // Filling the box must not count as the user choosing a project.
    const QSignalBlocker quiet(ui->CBProject);
    ui->CBProject->clear();
    ui->CBProject->addItems(LogFile(FLogFileName).listProjects());
    ui->CBProject->setCurrentIndex(-1);
    ui->CBProject->setEditText(QString());
}

QString TFmHourwell::ProjectText() const
{
    return projectName(ui->CBProject->currentText());
}

bool TFmHourwell::Timing() const
{
    return ui->BtStartStop->text() == StopCaption;
}

void TFmHourwell::CBProjectChange()
{
    const QString project = ProjectText();
    ui->BtStartStop->setEnabled(!project.isEmpty());
    Entries->clear();
    if (project.isEmpty() || ui->CBProject->findText(project, Qt::MatchFixedString) < 0)
        return;
    Entries->setRows(LogFile(FLogFileName).readProject(project));
    FitTimeColumns();
}

void TFmHourwell::FitTimeColumns()
{
    // The time columns are 110 wide unless the font in use, or the time texts of the
    // rows (made under other regional settings perhaps), need more: a clipped time is
    // useless. The first and last rows stand for the rest; texts no longer than this
    // program's own need no measuring.
    const QFontMetrics metrics = ui->ListView->fontMetrics();
    if (FTimeSample.isEmpty()) {
        FTimeSample = timeText(QDateTime(QDate(2000, 12, 28), QTime(20, 58, 58)), FTimeFormats);
        FTimeSampleWidth = metrics.horizontalAdvance(FTimeSample);
    }
    int width = FTimeSampleWidth;
    for (int index : {0, Entries->count() - 1}) {
        if (index < 0 || index >= Entries->count())
            continue;
        for (QStringView time : {Entries->start(index), Entries->stop(index)}) {
            if (time.size() > FTimeSample.size())
                width = std::max(width, metrics.horizontalAdvance(time.toString()));
        }
    }
    width = std::max(TimeColumnWidth, width + TimeColumnPadding);
    QHeaderView* header = ui->ListView->header();
    for (int column : {TEntryList::StartColumn, TEntryList::StopColumn}) {
        if (header->sectionSize(column) != width)
            header->resizeSection(column, width);
    }
}

void TFmHourwell::BtStartStopClick()
{
    if (!Timing()) {
        ui->BtStartStop->setText(StopCaption);
        StartLogging();
        ui->CBProject->setEnabled(false);
    } else {
        ui->BtStartStop->setText(StartCaption);
        StopLogging(QString());
        ui->CBProject->setEnabled(true);
        if (FTerminating)
            close();
    }
}

void TFmHourwell::StartLogging()
{
    FStartTime = Now();
    const QString project = ProjectText();
    if (ui->CBProject->findText(project, Qt::MatchFixedString) < 0) {
        // Adding and selecting the new name is the program's doing, not a change of
        // project: the open row must stay.
        const QSignalBlocker quiet(ui->CBProject);
        ui->CBProject->addItem(project);
        ui->CBProject->setCurrentIndex(ui->CBProject->count() - 1);
    }
    Entries->add(QString(), timeText(FStartTime, FTimeFormats), QString());
    ui->ListView->scrollToBottom();
}

void TFmHourwell::StopLogging(const QString& LogText)
{
    const int open = Entries->count() - 1;
    if (open < 0)
        return;
    // Taken before the dialog, so typing the text is not counted. A close that failed
    // already stopped the entry; trying again keeps that stop time.
    if (Entries->stop(open).isEmpty())
        Entries->setStop(open, timeText(Now(), FTimeFormats));
    Entries->setText(open, LogText.isEmpty() ? AskLogMessage() : LogText);
    ReplaceSection(Entries->count());
}

QString TFmHourwell::AskLogMessage()
{
    FmLogMessage->EdLogMessage->clear();
    FmLogMessage->exec();
    return FmLogMessage->EdLogMessage->text();
}

void TFmHourwell::ReplaceSection(int rowCount)
{
    QList<LogEntry> entries;
    entries.reserve(rowCount);
    for (int i = 0; i < rowCount; ++i)
        entries.append(
            {composeEntryKey(Entries->start(i), Entries->stop(i)), Entries->text(i).toString()});
    FUnsavedRows = true;
    LogFile(FLogFileName).replaceProject(ProjectText(), entries);
    FUnsavedRows = false;
}

void TFmHourwell::ListViewTextEdited(int index)
{
    // An edited text is stored at once; the open row waits for its stop.
    const int closedRows = Timing() ? Entries->count() - 1 : Entries->count();
    if (index >= closedRows)
        return;
    // Until the rows are stored, a change of project must not throw them away.
    const bool wasEnabled = ui->CBProject->isEnabled();
    ui->CBProject->setEnabled(false);
    ReplaceSection(closedRows);
    ui->CBProject->setEnabled(wasEnabled);
}

void TFmHourwell::FormClose()
{
    if (Timing())
        StopLogging(ApplicationTerminated);
    else if (FUnsavedRows)
        ReplaceSection(Entries->count());
}

void TFmHourwell::closeEvent(QCloseEvent* event)
{
    // A failed write keeps the window open, so nothing is lost unseen.
    event->setAccepted(runHandler([this] { FormClose(); }));
}

void TFmHourwell::Terminate()
{
    FTerminating = true;
    if (FmLogMessage && FmLogMessage->isVisible()) {
        // The stop is under way; it stores what was typed and then closes the window.
        if (FmLogMessage->EdLogMessage->text().isEmpty())
            FmLogMessage->EdLogMessage->setText(ApplicationTerminated);
        FmLogMessage->done(QDialog::Accepted);
        return;
    }
    close();
}
