#include "HwMain.h"

#include "EIniFileException.h"
#include "EntryBook.h"
#include "EntryList.h"
#include "EntryListAccessible.h"
#include "HandlerBoundary.h"
#include "HwLog.h"
#include "ProjectBox.h"
#include "ui_HwMain.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QTimer>

TFmHourwell* FmHourwell = nullptr;

namespace {

const QString StartCaption = QStringLiteral("&Start");
const QString StopCaption = QStringLiteral("&Stop");
// How long the typing pauses before the text typed so far goes into the record.
constexpr int TypedMilliseconds = 700;

// To a screen reader the main window is a frame named by its title, as top-level
// windows are; a plain widget would be a nameless pane. It says it is busy while the
// work behind it takes longer than a moment.
class TMainWindowAccessible : public QAccessibleWidget
{
public:
    explicit TMainWindowAccessible(TFmHourwell* window)
        : QAccessibleWidget(window, QAccessible::Window)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.busy = static_cast<const TFmHourwell*>(widget())->IsBusy();
        return state;
    }
};

// The status line is a notification to a screen reader, which reads one out when it
// comes into view: a notice is heard once, without taking the focus from the box.
class TStatusAccessible : public QAccessibleWidget
{
public:
    explicit TStatusAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::Notification)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return static_cast<const QLabel*>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* mainWindowAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("TFmHourwell") && object->isWidgetType())
        return new TMainWindowAccessible(static_cast<TFmHourwell*>(object));
    if (className == QLatin1String("QLabel") && object->objectName() == QLatin1String("LbStatus"))
        return new TStatusAccessible(static_cast<QLabel*>(object));
    return nullptr;
}

// Tells a screen reader that the window's busy state changed; it reads the state anew.
void announceBusy(QWidget* window)
{
    QAccessible::State changed;
    changed.busy = true;
    QAccessibleStateChangeEvent event(window, changed);
    QAccessible::updateAccessibility(&event);
}

// A time of this program's own format, for the width of the time columns.
const QDateTime SampleMoment(QDate(2000, 12, 28), QTime(20, 58, 58));

} // namespace

TFmHourwell::TFmHourwell(QWidget* parent, const QString& logFileName)
    : QWidget(parent), ui(new Ui::TFmHourwell), FStatus(regionalTimeFormats())
{
    [[maybe_unused]] static const bool accessible = [] {
        QAccessible::installFactory(&mainWindowAccessible);
        QAccessible::installFactory(&TProjectBox::accessible);
        QAccessible::installFactory(&entryListAccessible);
        return true;
    }();
    ui->setupUi(this);
    useDesktopFont(this);
    // The box keeps its name for a screen reader while a project is typed into it.
    ui->CBProject->setAccessibleName(ui->LbProject->text());

    connect(ui->CBProject, &QComboBox::editTextChanged, this,
            handler(&TFmHourwell::CBProjectChange));
    connect(ui->CBProject, &TProjectBox::dropDown, this, handler(&TFmHourwell::CBProjectDropDown));
    connect(ui->BtStartStop, &QPushButton::clicked, this, handler(&TFmHourwell::BtStartStopClick));
    // Enter does what Space does on the button, and starts from the project box.
    ui->BtStartStop->installEventFilter(this);
    connect(ui->CBProject->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        if (ui->BtStartStop->isEnabled() && !Timing())
            ui->BtStartStop->animateClick();
    });
    connect(ui->ListView, &TEntryListView::textEdited, this,
            handler(&TFmHourwell::ListViewTextEdited));
    ui->LbStatus->hide();

    runHandler([&] { FormCreate(logFileName); });
    ui->ListView->fitTimeColumns(TimeText(SampleMoment));
}

TFmHourwell::~TFmHourwell()
{
    // Tearing the window down moves the focus, which makes the box settle its text;
    // that is no change of project.
    disconnect(ui->CBProject, nullptr, this, nullptr);
    disconnect(ui->ListView, nullptr, this, nullptr);
}

void TFmHourwell::SetClock(std::function<QDateTime()> now)
{
    FBook->now = std::move(now);
}

bool TFmHourwell::IsBusy() const
{
    return FBook && FBook->showsBusy();
}

bool TFmHourwell::IsReady() const
{
    return FBook->isListed();
}

QString TFmHourwell::DefaultLogFileName()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Projects.log");
}

QString TFmHourwell::TimeText(const QDateTime& moment) const
{
    return timeText(moment, FStatus.formats());
}

void TFmHourwell::FormCreate(const QString& logFileName)
{
    FBook = new EntryBook(logFileName.isEmpty() ? DefaultLogFileName() : logFileName, this);
    ui->ListView->setBook(FBook);
    ConnectBook();
    // The names are listed, and what other computers left beside the log merged, behind
    // the window; that work waits for the window's first paint: on a machine of two
    // cores it would take from it. A window that is not painted (started minimized, say)
    // has it started after half a second.
    QTimer::singleShot(500, FBook, &EntryBook::startBehind);
    // The box starts empty and usable; the names come from behind the window.
    const QSignalBlocker quiet(ui->CBProject);
    ui->CBProject->setCurrentIndex(-1);
    ui->CBProject->setEditText(QString());
}

// What the bookkeeping tells, as it comes from behind the window.
void TFmHourwell::ConnectBook()
{
    connect(FBook, &EntryBook::protectionChanged, this, [this](bool isProtected) {
        FStatus.setProtected(isProtected);
        UpdateStatus();
    });
    connect(FBook, &EntryBook::storedChanged, this, [this] {
        FStatus.notStored(FBook->pendingCount(), FBook->notStoredCause());
        UpdateStatus();
        UpdateProjectBox();
    });
    connect(FBook, &EntryBook::copiesMerged, this, &TFmHourwell::TellMerges);
    connect(FBook, &EntryBook::fileChanged, this, handler(&TFmHourwell::LogFileChange));
    connect(FBook, &EntryBook::namesListed, this, [this](const NameList& names) {
        const QSignalBlocker quiet(ui->CBProject);
        ui->CBProject->addNames(names);
    });
    connect(FBook, &EntryBook::namesWanted, this, &TFmHourwell::RefreshProjects);
    connect(FBook, &EntryBook::readyBehind, this, &TFmHourwell::BookReady);
    connect(FBook, &EntryBook::recovered, this, [this](const QList<RecoveredRecord>& records) {
        FStatus.recovered(records);
        UpdateStatus();
        SelectRecovered();
        RefreshProjects();
    });
    connect(FBook, &EntryBook::shown, this, [this](bool read) {
        if (read)
            ShowProject();
        else
            SelectRecovered();
    });
    connect(FBook, &EntryBook::reset, this,
            [this] { ui->ListView->fitTimeColumns(TimeText(SampleMoment)); });
    connect(FBook, &EntryBook::failed, this, &TFmHourwell::BookFailed);
    connect(FBook, &EntryBook::busyChanged, this, &TFmHourwell::BookBusy);
    connect(FBook, &EntryBook::readyToClose, this, [this] {
        if (!FBook->hasPending())
            close();
    });
}

// The start's work is done: what copies that ended left behind is stored now.
void TFmHourwell::BookReady(const QList<CopyMerge>& merges, const NameList& names,
                            std::exception_ptr error)
{
    {
        const QSignalBlocker quiet(ui->CBProject);
        ui->CBProject->setListedNames(names);
    }
    TellMerges(merges);
    if (error)
        return BookFailed(error);
    FBook->recoverLeftEntries(FStatus.formats());
}

// A read or a write behind the window failed: shown where every handler's error is.
void TFmHourwell::BookFailed(std::exception_ptr error)
{
    runHandler([&] { std::rethrow_exception(error); });
}

// The pointer, and a screen reader, say the program is busy.
void TFmHourwell::BookBusy(bool busy)
{
    if (busy)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
    announceBusy(this);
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
    // A disabled box cannot be typed into: a change then is the box's own doing (it
    // settles its completion when it loses the focus), and the open row must stay.
    if (!ui->CBProject->isEnabled())
        return;
    const QString project = ProjectText();
    ui->BtStartStop->setEnabled(!project.isEmpty());
    // A name the box does not know may be one another copy has written since: the names
    // are listed again, and the typed one is looked up meanwhile.
    const bool known = ui->CBProject->nameIndex(project) >= 0;
    if (!known)
        RefreshProjects();
    FBook->choose(project, known);
}

void TFmHourwell::CBProjectDropDown()
{
    RefreshProjects();
}

// The names of sections written since the box was filled come from behind the window.
void TFmHourwell::RefreshProjects()
{
    FBook->relist(ui->CBProject->names());
}

// Another copy, another program or a hand edit changed the log: the names it has, and
// the shown project as it is now.
void TFmHourwell::LogFileChange()
{
    RefreshProjects();
    FBook->refresh();
}

// The rows of a project were read.
void TFmHourwell::ShowProject()
{
    ui->CBProject->setChosenBefore(FBook->project());
    ui->ListView->showNewest();
    SelectRecovered();
}

void TFmHourwell::UpdateProjectBox()
{
    // Until every change is stored, a change of project must not throw rows away.
    const bool pending = FBook->hasPending();
    const bool wasEnabled = ui->CBProject->isEnabled();
    ui->CBProject->setEnabled(!Timing() && !pending);
    // Stopped and written: the next project is typed at once, as after the Stop itself.
    if (!wasEnabled && ui->CBProject->isEnabled() && focusWidget() == ui->BtStartStop)
        FocusProjectBox();
    const QString why = StatusPolicy::boxLocked(Timing(), pending, FBook->isStoring());
    ui->CBProject->setToolTip(why);
    ui->CBProject->setAccessibleDescription(why);
}

void TFmHourwell::BtStartStopClick()
{
    if (!Timing()) {
        ui->BtStartStop->setText(StopCaption);
        const auto locked = qScopeGuard([this] { UpdateProjectBox(); });
        StartLogging();
    } else {
        ui->BtStartStop->setText(StartCaption);
        ui->BtStartStop->setFocus(); // the box takes it once the entry is written
        StopLogging(QString());
    }
}

// The next project is typed at once; the same one starts again with Alt+S.
void TFmHourwell::FocusProjectBox()
{
    ui->CBProject->setFocus();
    // All of the name selected, its start in view: a long name shows how it begins.
    QLineEdit* name = ui->CBProject->lineEdit();
    name->setSelection(int(name->text().size()), -int(name->text().size()));
}

void TFmHourwell::StartLogging()
{
    const QDateTime moment = FBook->now();
    const QString project = ProjectText();
    if (ui->CBProject->nameIndex(project) < 0) {
        // Adding and selecting the new name is the program's doing, not a change of
        // project: the open row must stay.
        const QSignalBlocker quiet(ui->CBProject);
        ui->CBProject->addName(project);
        ui->CBProject->setCurrentIndex(ui->CBProject->nameIndex(project));
    }
    FBook->start(project, TimeText(moment), moment);
    // The open row takes the focus: a key typed by mistake (a blank, while describing the
    // work) must not stop the entry, as it would on the button. Alt+S still stops.
    ui->ListView->showNewest();
    ui->ListView->makeCurrent(FBook->count() - 1);
    ui->ListView->setFocus();
}

void TFmHourwell::StopLogging(const QString& LogText)
{
    if (FBook->count() == 0)
        return;
    // Taken before the dialog, so typing the text is not counted. A close that failed
    // already stopped the entry; trying again keeps that stop time.
    FBook->stop(TimeText(FBook->now()));
    FBook->setStoppedText(LogText.isEmpty() ? AskLogMessage() : LogText);
    FBook->store();
    UpdateProjectBox();
}

QString TFmHourwell::AskLogMessage()
{
    if (!FmLogMessage) // a window never painted (started minimized) makes it now
        FmLogMessage = new TFmLogMessage(this);
    FmLogMessage->clearText();
    // The text reaches the record a moment after the typing pauses: whatever ends the
    // program before Enter, the entry keeps the text as far as it was typed.
    QTimer typed;
    typed.setSingleShot(true);
    typed.setInterval(TypedMilliseconds);
    const QMetaObject::Connection typing =
        connect(FmLogMessage, &TFmLogMessage::textTyped, &typed, qOverload<>(&QTimer::start));
    connect(&typed, &QTimer::timeout, this, [this] {
        const QString text = FmLogMessage->text();
        FBook->setStoppedText(text.isEmpty() ? ApplicationTerminated : text);
    });
    FmLogMessage->exec();
    disconnect(typing);
    return FmLogMessage->text();
}

void TFmHourwell::ListViewTextEdited(int index, const QString& text)
{
    // An edited text is stored at once; the open row waits for its stop.
    if (FBook->edit(index, text))
        FBook->store();
    UpdateProjectBox();
}

void TFmHourwell::FormClose()
{
    if (Timing())
        StopLogging(ApplicationTerminated);
    else if (FBook->hasPending())
        FBook->store();
}

bool TFmHourwell::eventFilter(QObject* watched, QEvent* event)
{
    // The button shows its focus ring whenever it has the focus, not only after a Tab:
    // Space and Enter act on it, and that must be seen before a key is typed.
    if (watched == ui->BtStartStop && event->type() == QEvent::Paint && ui->BtStartStop->hasFocus())
        setAttribute(Qt::WA_KeyboardFocusChange);
    if (watched == ui->BtStartStop && event->type() == QEvent::Paint && !FBook->hasStarted())
        QTimer::singleShot(0, FBook, &EntryBook::startBehind);
    if (watched == ui->BtStartStop && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && ui->BtStartStop->isEnabled()) {
            ui->BtStartStop->animateClick();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFmHourwell::closeEvent(QCloseEvent* event)
{
    // What is asked of the disk is done first; the window closes once it is, unless a
    // write failed: a failed write keeps the window open, so nothing is lost unseen.
    if (!runHandler([this] { FormClose(); }))
        return event->ignore();
    if (!FBook->askToClose())
        return event->ignore(); // readyToClose comes
    event->setAccepted(!FBook->hasPending());
}

void TFmHourwell::Terminate()
{
    if (FmLogMessage && FmLogMessage->isVisible()) {
        // The stop is under way; it stores what was typed, and the window closes after.
        if (FmLogMessage->text().isEmpty())
            FmLogMessage->setText(ApplicationTerminated);
        FmLogMessage->done(QDialog::Accepted);
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    close();
}

// A recovered entry is selected the first time its project is shown.
void TFmHourwell::SelectRecovered()
{
    if (FBook->count() == 0)
        return; // no project shown, as while a name is typed on past a known one
    const QString key = FStatus.rowToSelect(FBook->project());
    if (const int row = key.isEmpty() ? -1 : FBook->rowOfKey(key); row >= 0) {
        ui->ListView->showRow(row);
        FStatus.selected(FBook->project());
    }
}

void TFmHourwell::TellMerges(const QList<CopyMerge>& merges)
{
    FStatus.merged(merges);
    UpdateStatus();
}

void TFmHourwell::UpdateStatus()
{
    const StatusPolicy::Status status = FStatus.status();
    ui->LbStatus->setText(status.shown);
    ui->LbStatus->setToolTip(status.details);
    ui->LbStatus->setAccessibleDescription(status.details);
    ui->LbStatus->setVisible(status.visible);
}

void TFmHourwell::SaveSession()
{
    runHandler([this] { FBook->saveSession(); });
    UpdateProjectBox();
}
