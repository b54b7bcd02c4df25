#include "HwMain.h"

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
QString counted(int count, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

const QString NotProtected =
    QStringLiteral("This entry is not protected against a crash: its record beside the log "
                   "could not be written.");

// To a screen reader the main window is a frame named by its title, as top-level
// windows are; a plain widget would be a nameless pane.
// and says it is busy while a write waits for another copy's lock.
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
        state.busy = static_cast<const TFmHourwell*>(widget())->IsWaiting();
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

} // namespace

TFmHourwell::TFmHourwell(QWidget* parent, const QString& logFileName)
    : QWidget(parent), ui(new Ui::TFmHourwell), FTimeFormats(regionalTimeFormats())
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
    FTimeSample = timeText(QDateTime(QDate(2000, 12, 28), QTime(20, 58, 58)), FTimeFormats);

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
    ui->ListView->fitTimeColumns(FTimeSample);
}

TFmHourwell::~TFmHourwell()
{
    // Tearing the window down moves the focus, which makes the box settle its text;
    // that is no change of project.
    disconnect(ui->CBProject, nullptr, this, nullptr);
    disconnect(ui->ListView, nullptr, this, nullptr);
}

void TFmHourwell::StartBehind()
{
    if (!std::exchange(FStartedBehind, true))
        FBook->startBehind();
}

bool TFmHourwell::IsReady() const
{
    return FBook->isListed();
}

QString TFmHourwell::DefaultLogFileName()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Projects.log");
}

void TFmHourwell::FormCreate(const QString& logFileName)
{
    FLogFileName = logFileName.isEmpty() ? DefaultLogFileName() : logFileName;
    FBook = new EntryBook(
        FLogFileName, [this] { WhileWaitingForLock(); }, this);
    FBook->now = [this] { return Now(); };
    connect(FBook, &EntryBook::protectionChanged, this, &TFmHourwell::UpdateStatus);
    connect(FBook, &EntryBook::storedChanged, this, &TFmHourwell::UpdateStatus);
    connect(FBook, &EntryBook::copiesMerged, this, &TFmHourwell::TellMerges);
    ui->ListView->setBook(FBook);
    connect(FBook, &EntryBook::fileChanged, this, handler(&TFmHourwell::LogFileChange));
    connect(FBook, &EntryBook::namesListed, this, [this](const NameList& names, qsizetype known) {
        const QSignalBlocker quiet(ui->CBProject);
        ui->CBProject->setListedNames(names, known);
    });
    // The names are listed, and what other computers left beside the log merged, while
    // the window comes up; what copies that ended left behind is stored once it is: a
    // wait for another copy's lock, or many records, happen in a window that answers.
    connect(
        FBook, &EntryBook::readyBehind, this,
        [this](const QList<CopyMerge>& merges, const NameList& names, std::exception_ptr error) {
            runHandler([&] {
                {
                    const QSignalBlocker quiet(ui->CBProject);
                    ui->CBProject->setListedNames(names, 0);
                }
                TellMerges(merges);
                if (error)
                    std::rethrow_exception(error);
                RecoverLeftEntries();
                RefreshProjects();
            });
        });
    // That work waits for the window's first paint: on a machine of two cores it would
    // take from it. A window that is not painted (started minimized, say) has it started
    // after half a second.
    QTimer::singleShot(500, this, [this] { StartBehind(); });
    // The box starts empty and usable; the names come from behind the window.
    const QSignalBlocker quiet(ui->CBProject);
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

namespace {

// Reading it takes longer than a blink.
bool isLargeLog(const QString& logFileName)
{
    return QFileInfo(logFileName).size() >= TFmHourwell::LargeLogSize;
}

// The wait pointer while a handler reads or writes a large log, shown before the work
// begins.
class BusyWithLargeLog
{
public:
    explicit BusyWithLargeLog(const QString& logFileName) : FBusy(isLargeLog(logFileName))
    {
        if (!FBusy)
            return;
        // The window system is told at once; no event may be handled here, as
        // handling one could run other handlers in the middle of this one.
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~BusyWithLargeLog()
    {
        if (FBusy)
            QApplication::restoreOverrideCursor();
    }
    BusyWithLargeLog(const BusyWithLargeLog&) = delete;
    BusyWithLargeLog& operator=(const BusyWithLargeLog&) = delete;

private:
    const bool FBusy;
};

} // namespace

void TFmHourwell::CBProjectChange()
{
    // A disabled box cannot be typed into: a change then is the box's own doing (it
    // settles its completion when it loses the focus), and the open row must stay.
    if (!ui->CBProject->isEnabled())
        return;
    const QString project = ProjectText();
    ui->BtStartStop->setEnabled(!project.isEmpty());
    const auto known = [&] { return ui->CBProject->nameIndex(project) >= 0; };
    // A name the box does not know may be one another copy has written since. Until the
    // names are listed (at the start, or behind the window after such a change), the
    // typed one is looked up alone.
    const bool isKnown =
        !project.isEmpty() && (known() || (RefreshProjects() && known()) ||
                               (!FBook->namesCurrent() && FBook->hasProject(project)));
    const BusyWithLargeLog busy(FLogFileName);
    if (FBook->choose(project, isKnown))
        ShowProject();
    else
        SelectRecovered(); // the rows shown again, as the name is typed letter by letter
}

void TFmHourwell::CBProjectDropDown()
{
    RefreshProjects();
}

// Adds the names of sections written since the box was filled; true when it looked.
bool TFmHourwell::RefreshProjects()
{
    // A large log, or one of many sections, is listed behind the window: its listing
    // takes longer than a frame.
    if (ui->CBProject->count() >= ManyNames || isLargeLog(FLogFileName)) {
        FBook->relistBehind(ui->CBProject->names());
        return false;
    }
    const std::optional<NameList> names = FBook->projectsIfChanged();
    if (!names)
        return false;
    const QSignalBlocker quiet(ui->CBProject);
    ui->CBProject->addNames(*names);
    return true;
}

// Another copy, another program or a hand edit changed the log: the names it has, and
// the shown project as it is now, the entry the user was on kept.
void TFmHourwell::LogFileChange()
{
    TellMerges(FBook->mergeCopies());
    RefreshProjects();
    const QModelIndex current = ui->ListView->currentIndex();
    const QString key = current.isValid() ? composeEntryKey(FBook->startText(current.row()),
                                                            FBook->stopText(current.row()))
                                          : QString();
    if (!FBook->refreshIfChanged())
        return;
    ui->ListView->fitTimeColumns(FTimeSample);
    if (const int row = key.isEmpty() ? -1 : FBook->rowOfKey(key); row >= 0)
        ui->ListView->setCurrentIndex(ui->ListView->model()->index(row, 0));
}

// The rows of a project were read.
void TFmHourwell::ShowProject()
{
    ui->CBProject->setChosenBefore(FBook->project());
    ui->ListView->fitTimeColumns(FTimeSample);
    ui->ListView->showNewest();
    SelectRecovered();
}

void TFmHourwell::UpdateProjectBox()
{
    // Until every change is stored, a change of project must not throw rows away.
    const bool pending = FBook->hasPending();
    ui->CBProject->setEnabled(!Timing() && !pending);
    // Why it is locked, where the pointer or a screen reader asks.
    const QString why =
        Timing()  ? QStringLiteral("Locked while an entry runs: Stop it first.")
        : pending ? QStringLiteral("Locked until the entries not yet in the log are written: "
                                   "the next stop, edit or close writes them.")
                  : QString();
    ui->CBProject->setToolTip(why);
    ui->CBProject->setAccessibleDescription(why);
}

void TFmHourwell::BtStartStopClick()
{
    const BusyWithLargeLog busy(FLogFileName);
    if (!Timing()) {
        ui->BtStartStop->setText(StopCaption);
        const auto locked = qScopeGuard([this] { UpdateProjectBox(); });
        StartLogging();
    } else {
        ui->BtStartStop->setText(StartCaption);
        StopLogging(QString());
        UpdateProjectBox();
        // The next project is typed at once; the same one starts again with Alt+S.
        ui->CBProject->setFocus();
        // All of the name selected, its start in view: a long name shows how it begins.
        QLineEdit* name = ui->CBProject->lineEdit();
        name->setSelection(int(name->text().size()), -int(name->text().size()));
        if (FTerminating)
            close();
    }
}

void TFmHourwell::StartLogging()
{
    FStartTime = Now();
    const QString project = ProjectText();
    if (ui->CBProject->nameIndex(project) < 0) {
        // Adding and selecting the new name is the program's doing, not a change of
        // project: the open row must stay.
        const QSignalBlocker quiet(ui->CBProject);
        ui->CBProject->addName(project);
        ui->CBProject->setCurrentIndex(ui->CBProject->nameIndex(project));
    }
    // The open row takes the focus: a key typed by mistake (a blank, while describing the
    // work) must not stop the entry, as it would on the button. Alt+S still stops. So it
    // does when the record could not be saved: the entry runs all the same.
    const auto focus = qScopeGuard([this] {
        ui->ListView->showNewest();
        ui->ListView->setCurrentIndex(ui->ListView->model()->index(FBook->count() - 1, 0));
        ui->ListView->setFocus();
    });
    FBook->start(project, timeText(FStartTime, FTimeFormats), FStartTime);
}

void TFmHourwell::StopLogging(const QString& LogText)
{
    if (FBook->count() == 0)
        return;
    // Taken before the dialog, so typing the text is not counted. A close that failed
    // already stopped the entry; trying again keeps that stop time.
    FBook->stop(timeText(Now(), FTimeFormats));
    FBook->setStoppedText(LogText.isEmpty() ? AskLogMessage() : LogText);
    StoreChanges();
}

QString TFmHourwell::AskLogMessage()
{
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

// Applies what is not yet stored to the section as it is in the file now; the list then
// shows the section as written, and the open row after it.
void TFmHourwell::StoreChanges()
{
    const auto idle = qScopeGuard([this] {
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        if (FWaiting) {
            FWaiting = false;
            announceBusy(this);
        }
        UpdateProjectBox();
    });
    FBook->store();
}

void TFmHourwell::ListViewTextEdited(int index, const QString& text)
{
    // An edited text is stored at once; the open row waits for its stop.
    const BusyWithLargeLog busy(FLogFileName);
    if (FBook->edit(index, text))
        StoreChanges();
}

void TFmHourwell::FormClose()
{
    if (Timing())
        StopLogging(ApplicationTerminated);
    else if (FBook->hasPending())
        StoreChanges();
}

bool TFmHourwell::eventFilter(QObject* watched, QEvent* event)
{
    // The button shows its focus ring whenever it has the focus, not only after a Tab:
    // Space and Enter act on it, and that must be seen before a key is typed.
    if (watched == ui->BtStartStop && event->type() == QEvent::Paint && ui->BtStartStop->hasFocus())
        setAttribute(Qt::WA_KeyboardFocusChange);
    if (watched == ui->BtStartStop && event->type() == QEvent::Paint && !FStartedBehind)
        QTimer::singleShot(0, this, [this] { StartBehind(); });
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
    // Not while a write waits for another copy's lock: that write would be cut short.
    // The window stays, and closes at the next try.
    if (FBook && FBook->isStoring())
        return event->ignore();
    // A failed write keeps the window open, so nothing is lost unseen.
    event->setAccepted(runHandler([this] { FormClose(); }));
}

// While a write waits for another copy's lock, the window is painted, answers a screen
// reader and says it is busy; the user's input waits until the write is done, and so does
// a request to end (it comes again then).
void TFmHourwell::WhileWaitingForLock()
{
    if (!FWaiting) {
        FWaiting = true;
        QApplication::setOverrideCursor(Qt::BusyCursor);
        announceBusy(this);
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TFmHourwell::Terminate()
{
    if (FWaiting) {
        QTimer::singleShot(100, this, &TFmHourwell::Terminate);
        return;
    }
    FTerminating = true;
    if (FmLogMessage && FmLogMessage->isVisible()) {
        // The stop is under way; it stores what was typed and then closes the window.
        if (FmLogMessage->text().isEmpty())
            FmLogMessage->setText(ApplicationTerminated);
        FmLogMessage->done(QDialog::Accepted);
        return;
    }
    close();
}

// What the start found left behind by copies that ended, and the line that tells of it.
void TFmHourwell::RecoverLeftEntries()
{
    QStringList told;
    int recovered = 0;
    QMap<QString, int> kept; // by what it is
    for (const RecoveredRecord& record : FBook->recoverLeftEntries(FTimeFormats)) {
        if (!record.problem.isEmpty()) {
            ++kept[record.problem];
            told << QStringLiteral("Left alone beside the log: %1 (%2).")
                        .arg(QDir::toNativeSeparators(record.record), record.problem);
        }
        for (const LogEntry& entry : record.stored) {
            ++recovered;
            const QString how =
                entry.value == ApplicationTerminated
                    ? QStringLiteral("stored as \"%1\", stopped when the program was last "
                                     "seen running")
                          .arg(ApplicationTerminated)
                    : QStringLiteral("stored with the text typed");
            told << QStringLiteral("Recovered an entry the program could not store before it "
                                   "ended: %1, %2, %3.")
                        .arg(record.project, entry.key, how);
            FRecovered.insert(projectKey(record.project), entry.key);
        }
        if (!record.runsOn.isEmpty()) {
            FSyncLines << (record.running
                               ? QStringLiteral("An entry of %1 runs on %2 (last seen %3).")
                               : QStringLiteral("Entries not yet stored of %1 wait on %2 "
                                                "(last seen %3)."))
                              .arg(record.project, record.runsOn,
                                   timeText(record.seen.toLocalTime(), FTimeFormats));
        }
        if (record.clockPutBack && !record.stored.isEmpty())
            told << QStringLiteral("The clock was put back while it ran: its stop is the "
                                   "moment of this start, or its own start.");
    }
    FRecoveryLines = told;
    FRecoverySummary = RecoverySummary(recovered, kept);
    UpdateStatus();
}

// One line for what the start recovered and what it left alone, each named as what it is.
QString TFmHourwell::RecoverySummary(int recovered, const QMap<QString, int>& kept)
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

// What a merge of other computers' copies did: entries added, each copy kept told once.
void TFmHourwell::TellMerges(const QList<CopyMerge>& merges)
{
    int added = 0;
    QStringList from;
    for (const CopyMerge& merge : merges) {
        const QString name = QFileInfo(merge.copy).fileName();
        if (merge.added > 0) {
            added += merge.added;
            from << name;
        }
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
    UpdateStatus();
}

// A recovered entry is selected the first time its project is shown.
void TFmHourwell::SelectRecovered()
{
    if (FBook->count() == 0)
        return; // no project shown, as while a name is typed on past a known one
    const QString project = projectKey(FBook->project());
    // Told once: a recovered entry shown, then left for another project, is done with.
    if (!FRecoveredShown.isEmpty() && FRecoveredShown != project) {
        FRecovered.remove(FRecoveredShown);
        FRecoveredShown.clear();
    }
    const auto found = FRecovered.constFind(project);
    if (found == FRecovered.cend())
        return;
    if (const int row = FBook->rowOfKey(*found); row >= 0) {
        // Selected, not made current: the focus, and a screen reader, stay in the box.
        const QModelIndex index = ui->ListView->model()->index(row, 0);
        ui->ListView->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect |
                                                          QItemSelectionModel::Rows);
        ui->ListView->scrollTo(index);
        FRecoveredShown = project;
    }
}

// What the window must say for as long as it is true: rows not in the log and why, an
// entry its record does not protect, and what the start recovered. Two lines at most
// for the recovery (then its summary); all of it, up to a hundred lines, where the
// pointer or a screen reader asks.
void TFmHourwell::UpdateStatus()
{
    constexpr int Shown = 2, Listed = 100;
    QStringList notes;
    if (const QString cause = FBook->notStoredCause(); !cause.isEmpty()) {
        notes << QStringLiteral("%1 not yet in the log: %2 The next Stop, an edit or closing "
                                "the window writes them.")
                     .arg(counted(FBook->pendingCount(), "entry is", "entries are"),
                          cause.endsWith(u'.') ? cause : cause + u'.');
    }
    if (!FBook->isProtected())
        notes << NotProtected;
    const QStringList all = notes + FSyncLines + FRecoveryLines;
    // Of what came from other computers, the newest.
    QStringList shown = notes;
    if (FSyncLines.size() == 1)
        shown << FSyncLines.last();
    else if (FSyncLines.size() > 1)
        shown << FSyncLines.last() + QStringLiteral(" The tooltip lists the earlier ones.");
    if (FRecoveryLines.size() == 1 || shown.size() + FRecoveryLines.size() <= Shown)
        shown += FRecoveryLines;
    else if (!FRecoveryLines.isEmpty())
        shown << FRecoverySummary + QStringLiteral(" The tooltip lists them.");
    QStringList listed = all.mid(0, Listed);
    if (all.size() > Listed)
        listed << QStringLiteral("… and %1 more.").arg(all.size() - Listed);
    const QString details = shown != all ? listed.join(QLatin1Char('\n')) : QString();
    ui->LbStatus->setText(shown.join(QLatin1Char('\n')));
    ui->LbStatus->setToolTip(details);
    ui->LbStatus->setAccessibleDescription(details);
    ui->LbStatus->setVisible(!all.isEmpty());
}

void TFmHourwell::SaveSession()
{
    runHandler([this] {
        const auto idle = qScopeGuard([this] { UpdateProjectBox(); });
        FBook->saveSession();
    });
}
