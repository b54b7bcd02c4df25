#include "EntryBook.h"
#include "EntryList.h"
#include "EntryListView.h"
#include "ErrorDisplay.h"
#include "FaultPoint.h"
#include "HandlerBoundary.h"
#include "HwLog.h"
#include "HwMain.h"
#include "ModalHelper.h"
#include "OpenEntryRecord.h"
#include "RecordFormat.h"
#include "call_trace.h"
#include "outside_counts.h"

#include <QAccessible>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QToolTip>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray ThreeProjects = "[Gamma]\n"
                                 "01/02/12 08:00:00 - 01/02/12 09:00:00=g1\n"
                                 "[Alpha]\n"
                                 "03/03/12 09:15:02 - 03/03/12 11:40:57=Review of chapter 2\n"
                                 "03/03/12 13:05:00 - 03/03/12 13:20:41=Application Terminated\n"
                                 "[Beta]\n"
                                 "04/03/12 08:00:00 - 04/03/12 09:00:00=b1\n";

const QDateTime Morning(QDate(2026, 12, 14), QTime(9, 15, 2));
// A log this large takes longer than a frame to read or list.
constexpr qint64 LargeLogSize = 32 * 1024 * 1024;

// The work behind the window is done, and its answers are shown.
void settle()
{
    FmHourwell->Book()->settle();
}

// A close, once what it asks of the disk is done: whether the window went.
bool closeWindow()
{
    FmHourwell->close();
    settle();
    return !FmHourwell->isVisible();
}

// What a copy that died while it timed leaves beside the log.
void leaveOpenEntry(const QString& logFileName, const QString& project, const QString& start,
                    const QDateTime& started, const QDateTime& seen)
{
    UnstoredEntries entries;
    entries.project = project;
    entries.openStart = start;
    entries.openStarted = started;
    entries.seen = seen;
    OpenEntryRecord(logFileName).save(entries);
}

// The controls, found by the names of the design.
QComboBox* box()
{
    return FmHourwell->findChild<QComboBox*>("CBProject");
}

QPushButton* button()
{
    return FmHourwell->findChild<QPushButton*>("BtStartStop");
}

TEntryListView* list()
{
    return FmHourwell->findChild<TEntryListView*>("ListView");
}

TEntryList* rows()
{
    return qobject_cast<TEntryList*>(list()->model());
}

QLineEdit* messageEdit()
{
    return FmLogMessage->findChild<QLineEdit*>("EdLogMessage");
}

} // namespace

class TstHwMain : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startupListsProjectsInFileOrder_data();
    void startupListsProjectsInFileOrder();
    void boxFindsWholeNames_data();
    void boxFindsWholeNames();
    void buttonShowsItsFocus_data();
    void buttonShowsItsFocus();
    void columnHeadersForScreenReader_data();
    void columnHeadersForScreenReader();
    void editorStaysInItsCell();
    void slowWorkShowsItIsBusy_data();
    void slowWorkShowsItIsBusy();
    void followsDesktopFont_data();
    void followsDesktopFont();
    void largeFontOnASmallScreenFits();
    void choosingProject_data();
    void choosingProject();
    void otherLetterCaseIsTheSameProjectWrittenAsTyped();
    void newNameIsAddedAndOpenRowStays();
    void stopStoresEntry_data();
    void stopStoresEntry();
    void closeWhileIdleWritesNothing();
    void closeWhileTimingStoresWithoutDialog();
    void failedStopByButton_data();
    void failedStopByButton();
    void failedWriteWhileClosingKeepsWindowOpen();
    void editedTextIsStoredAtCommit();
    void terminate_data();
    void terminate();
    void keyboard();
    void widening();

    void othersChangesSurviveAStop_data();
    void othersChangesSurviveAStop();
    void pendingChangesAllStoredAtTheNextWrite();
    void projectOfAnotherCopyIsFound_data();
    void projectOfAnotherCopyIsFound();
    void stopTimeIsTakenBeforeTheDialog();
    void editWhileIdleLeavesTheBoxEnabled();
    void completionWhileStartingKeepsTheOpenRow();
    void completionFindsNamesInAnyOrder_data();
    void completionFindsNamesInAnyOrder();
    void afterStopTheBoxHasFocusAndSelection();
    void tabLeavesTheList();
    void listShowsItHasTheFocus();
    void dropDownOpensOnTheTypedName();
    void choosingShowsTheNewestEntries();
    void cutTextShowsWholeAsTooltip();
    void longNameNeverWidensTheWindow();
    void waitingForAnotherWritersLockKeepsTheWindowAlive();

    void recordHoldsWhatIsNotYetStored();
    void recordIsRefreshedWhileTiming();
    void leftEntryIsStoredAtStartAndShown();
    void whatIsLeftAloneIsNamedAsWhatItIs();
    void typedTextReachesTheRecord();
    void windowComesBeforeTheRecovery();
    void recoveredEntryIsSelectedWhenItsNameIsTyped();
    void changesByOthersAreShown();
    void namesComeBehindTheWindow();
    void newNameTypedReadsNothing();
    void windowNeverPaintedStillListsTheNames();
    void manyNamesAreListedAgainBehindTheWindow_data();
    void manyNamesAreListedAgainBehindTheWindow();
    void namesListedAgainFollowTheBoxs();
    void otherComputersAreMergedAndTold_data();
    void otherComputersAreMergedAndTold();
    void selectionLooksTheSameWithoutFocus();
    void promptIsCentredOnTheWindow();
    void tabLandsOnTheNewestOrTheRowLastUsed();
    void dropDownKeepsTheNameTyped();
    void sessionSaveLetsTheEntryRunOn();
    void failedStopKeepsTheTypedTextInTheRecord();
    void afterStartTypingDoesNotStop();
    void textOfMegabytesIsShownCut();
    void enterStartsFromTheBoxAndPressesTheButton();
    void tabIntoAListLandsOnTheNewest();
    void escapeFromTheDropDownKeepsTheNameSelected();
    void lockedBoxSaysWhy();
    void stopWrittenButNotSyncedIsNotWrittenTwice();

private:
    QByteArray recordBytes() const;

    void open(const QByteArray& contents, const QString& logFileName = QString());
    // Opens the window active, with the focus in the project box, as at start-up.
    bool openAtKeyboard(const QByteArray& contents);
    QByteArray logBytes() const;
    void choose(const QString& text);
    void startStop(const QString& typed);
    QStringList rowTexts() const;
    void writeLog(const QByteArray& contents);
    void appendToLog(const QByteArray& bytes);
    void blockLog();
    void unblockLog();
    void startUnprotected();
    void startStopFailing(const QString& typed);

    std::unique_ptr<QTemporaryDir> FDir;
    QString FLogFileName;
    QDateTime FClock;
    QStringList FErrors;
    QWidget* FWindow = nullptr;
};

void TstHwMain::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    FLogFileName = FDir->filePath("Projects.log");
    FClock = Morning;
    FErrors.clear();
    setErrorDisplay([this](const QString& message) {
        FErrors.append(message);
        showErrorBox(message);
    });
}

void TstHwMain::cleanup()
{
    delete FmHourwell;
    FmHourwell = nullptr;
    FmLogMessage = nullptr;
    FDir.reset();
}

void TstHwMain::writeLog(const QByteArray& contents)
{
    QFile file(FLogFileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

void TstHwMain::open(const QByteArray& contents, const QString& logFileName)
{
    if (!contents.isNull())
        writeLog(contents);
    if (!logFileName.isEmpty())
        FLogFileName = logFileName;
    FmHourwell = new TFmHourwell(nullptr, FLogFileName);
    FmLogMessage = new TFmLogMessage(FmHourwell);
    FmHourwell->SetClock([this] { return FClock; });
    FmHourwell->show();
    QVERIFY(QTest::qWaitForWindowExposed(FmHourwell));
    QTRY_VERIFY(FmHourwell->IsReady());
}

bool TstHwMain::openAtKeyboard(const QByteArray& contents)
{
    open(contents);
    FmHourwell->activateWindow();
    if (!QTest::qWaitForWindowActive(FmHourwell))
        return false;
    box()->setFocus();
    return true;
}

QByteArray TstHwMain::logBytes() const
{
    QFile file(FLogFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TstHwMain::choose(const QString& text)
{
    // Sets the text as typing or picking would, change signal included.
    box()->setEditText(text);
    settle();
}

// Clicks the button; when it stops an entry, types the text into the dialog.
void TstHwMain::startStop(const QString& typed)
{
    auto ran = whenModal([typed](QWidget*) {
        QTest::keyClicks(messageEdit(), typed);
        QTest::keyClick(messageEdit(), Qt::Key_Return);
    });
    QTest::mouseClick(button(), Qt::LeftButton); // start
    QTest::mouseClick(button(), Qt::LeftButton); // stop
    QVERIFY(*ran);
    settle();
    settle();
}

// Another writer: the bytes go to the end of the log, as a hand edit would put them.
void TstHwMain::appendToLog(const QByteArray& bytes)
{
    QFile file(FLogFileName);
    QVERIFY(file.open(QIODevice::Append));
    file.write(bytes);
}

QStringList TstHwMain::rowTexts() const
{
    QStringList texts;
    for (int i = 0; i < rows()->count(); ++i) {
        const TEntryList& rows = *::rows();
        texts.append(rows.text(i).toString() + u'|' + rows.start(i).toString() + u'|' +
                     rows.stop(i).toString());
    }
    return texts;
}

// The log's folder becomes a regular file, so no write can succeed.
void TstHwMain::blockLog()
{
    QFile blocker(FDir->filePath("blocked"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    FLogFileName = FDir->filePath("blocked/Projects.log");
}

void TstHwMain::unblockLog()
{
    QVERIFY(QFile::remove(FDir->filePath("blocked")));
    QVERIFY(QDir(FDir->path()).mkdir("blocked"));
}

// Start while the log's folder takes no write: the record of the entry cannot be made,
// which is shown, and the entry runs all the same.
void TstHwMain::startUnprotected()
{
    const qsizetype errors = FErrors.size();
    auto errorBox = whenModal(
        [](QWidget* error) { static_cast<QMessageBox*>(error)->button(QMessageBox::Ok)->click(); });
    button()->click();
    settle();
    QVERIFY(*errorBox);
    QCOMPARE(FErrors.size(), errors + 1);
    FErrors.removeLast();
    QCOMPARE(button()->text(), QStringLiteral("&Stop"));
    QVERIFY(FmHourwell->findChild<QLabel*>("LbStatus")->text().contains("not protected"));
}

// Start, then Stop with the text typed, whose write fails: the error box is dismissed.
// Where the log's folder takes no write, the Start's error is dismissed too.
void TstHwMain::startStopFailing(const QString& typed)
{
    if (!QFileInfo(QFileInfo(FLogFileName).path()).isDir())
        startUnprotected();
    else
        button()->click();
    std::unique_ptr<ModalWatch> errorBox;
    auto dialog = whenModal([&](QWidget*) {
        QTest::keyClicks(messageEdit(), typed);
        QTest::keyClick(messageEdit(), Qt::Key_Return);
        errorBox = whenModal([](QWidget* error) {
            static_cast<QMessageBox*>(error)->button(QMessageBox::Ok)->click();
        });
    });
    button()->click();
    QVERIFY(*dialog);
    settle();
    QVERIFY(errorBox && *errorBox);
}

void TstHwMain::startupListsProjectsInFileOrder_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QStringList>("projects");
    QTest::newRow("three sections") << ThreeProjects << QStringList{"Gamma", "Alpha", "Beta"};
    QTest::newRow("no log yet") << QByteArray() << QStringList();
}

void TstHwMain::startupListsProjectsInFileOrder()
{
    QFETCH(QByteArray, log);
    QFETCH(QStringList, projects);
    open(log);
    QCOMPARE(QFile::exists(FLogFileName), !log.isNull());
    QStringList items;
    for (int i = 0; i < box()->count(); ++i)
        items.append(box()->itemText(i));
    QCOMPARE(items, projects);
    QCOMPARE(box()->currentText(), QString());
    QVERIFY(!button()->isEnabled());
    QCOMPARE(button()->text(), QStringLiteral("&Start"));
    QCOMPARE(rows()->count(), 0);
    QCOMPARE(FmHourwell->windowTitle(), QStringLiteral("Hourwell"));
    QCOMPARE(FmHourwell->findChild<QLabel*>("LbProject")->buddy(), box());
}

void TstHwMain::buttonShowsItsFocus_data()
{
    QTest::addColumn<int>("reason");
    QTest::newRow("by a click") << int(Qt::MouseFocusReason);
    QTest::newRow("by Tab") << int(Qt::TabFocusReason);
    QTest::newRow("by the program") << int(Qt::OtherFocusReason);
}

// However the button got the focus, it looks other than without it.
void TstHwMain::buttonShowsItsFocus()
{
    QFETCH(int, reason);
    open("[Alpha]\n");
    choose("Alpha");
    FmHourwell->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FmHourwell));
    box()->setFocus(Qt::MouseFocusReason);
    const QImage without = button()->grab().toImage();
    button()->setFocus(Qt::FocusReason(reason));
    QVERIFY(button()->hasFocus());
    QCOMPARE_NE(button()->grab().toImage(), without);
}

void TstHwMain::columnHeadersForScreenReader_data()
{
    QTest::addColumn<QString>("project");
    QTest::addColumn<int>("rowCount");
    QTest::newRow("empty list") << QString() << 0;
    QTest::newRow("a project's rows") << "Alpha" << 2;
}

// A screen reader learns a column's header from the first row's cell, which an empty
// list has none of; it is told all the same.
void TstHwMain::columnHeadersForScreenReader()
{
    QFETCH(QString, project);
    QFETCH(int, rowCount);
    open(ThreeProjects);
    if (!project.isEmpty())
        choose(project);
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(list());
    QVERIFY(table && table->tableInterface());
    QCOMPARE(table->tableInterface()->rowCount(), rowCount);
    QStringList headers;
    for (int column = 0; column < table->tableInterface()->columnCount(); ++column) {
        QAccessibleInterface* cell = table->tableInterface()->cellAt(0, column);
        QVERIFY(cell && cell->tableCellInterface());
        const QList<QAccessibleInterface*> head = cell->tableCellInterface()->columnHeaderCells();
        headers.append(head.isEmpty() ? QString() : head.first()->text(QAccessible::Name));
    }
    QCOMPARE(headers, QStringList({"Text", "Start", "Stop"}));
}

// Typing a long text into the in-place editor scrolls it; it does not grow over the time
// columns beside it.
void TstHwMain::editorStaysInItsCell()
{
    open(ThreeProjects);
    choose("Alpha");
    TEntryListView* view = list();
    QApplication::setActiveWindow(FmHourwell);
    view->setCurrentIndex(rows()->index(0, TEntryList::TextColumn));
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F2);
    auto* editor =
        qobject_cast<QLineEdit*>(view->indexWidget(rows()->index(0, TEntryList::TextColumn)));
    QVERIFY(editor);
    // Marked as an editor: a line in the selection's colour round it.
    const QImage look = editor->grab().toImage();
    const QColor mark = editor->palette().color(QPalette::Highlight);
    QCOMPARE(look.pixelColor(0, look.height() / 2), mark);
    QCOMPARE(look.pixelColor(look.width() / 2, look.height() - 1), mark);
    QTest::keyClicks(editor, QString(200, QLatin1Char('w')));
    QCoreApplication::processEvents();
    const int startColumn = view->columnViewportPosition(TEntryList::StartColumn);
    QVERIFY2(editor->geometry().right() < startColumn,
             qPrintable(QStringLiteral("editor ends at %1, the start column begins at %2")
                            .arg(editor->geometry().right())
                            .arg(startColumn)));
    QTest::keyClick(editor, Qt::Key_Escape);
}

void TstHwMain::slowWorkShowsItIsBusy_data()
{
    QTest::addColumn<int>("readMilliseconds");
    QTest::addColumn<bool>("busy");
    QTest::newRow("a read within a moment") << 0 << false;
    QTest::newRow("a slow read") << 400 << true;
}

// While a choice or a Stop waits for the disk longer than a moment, the pointer and a
// screen reader say the program is busy, and the window goes on answering; afterwards
// all is as before. The list, empty while the rows are read, says it is reading, to a
// screen reader too.
void TstHwMain::slowWorkShowsItIsBusy()
{
    QFETCH(int, readMilliseconds);
    QFETCH(bool, busy);
    open(ThreeProjects);
    static int delay;
    delay = readMilliseconds;
    FaultPoint::hook = [](const char* step) {
        if (qstrcmp(step, "read") == 0)
            QThread::msleep(delay);
        return 0;
    };
    const auto noHook = qScopeGuard([] { FaultPoint::hook = nullptr; });
    QSignalSpy told(FmHourwell->Book(), &EntryBook::busyChanged);
    QList<int> shapes;
    QTimer look;
    connect(&look, &QTimer::timeout, [&] {
        shapes.append(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape()
                                                     : -1);
    });
    look.start(20);
    // What a screen reader finds in the list while reading, and after.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(list());
    box()->setEditText("Alpha");
    QCOMPARE(rows()->count(), 0); // not yet read
    QVERIFY(accessible->state().busy);
    QCOMPARE(accessible->text(QAccessible::Description), QStringLiteral("Reading the log…"));
    QTRY_COMPARE(rows()->count(), 2);
    QVERIFY(!accessible->state().busy);
    QCOMPARE(accessible->text(QAccessible::Description), QString());
    QTRY_VERIFY(!FmHourwell->Book()->isBusy());
    QTest::qWait(50);
    QCOMPARE(shapes.contains(Qt::BusyCursor), busy);
    QCOMPARE(told.size(), busy ? 2 : 0);
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(!FmHourwell->IsBusy());
    // A name of no section: the list is empty, and reads nothing once looked up.
    box()->setEditText("Nothing here");
    QTRY_VERIFY(!FmHourwell->Book()->isReading());
    QCOMPARE(rows()->count(), 0);
    QVERIFY(!accessible->state().busy);
    QCOMPARE(accessible->text(QAccessible::Description), QString());
}

void TstHwMain::followsDesktopFont_data()
{
    QTest::addColumn<int>("points");
    QTest::newRow("the desktop's own") << 0;
    QTest::newRow("8 pt") << 8;
    QTest::newRow("10 pt") << 10;
    QTest::newRow("16 pt, for low vision") << 16;
}

// Both forms take the desktop's font at its size, and what their layout fixes grows
// with it, so they keep their designed proportions.
void TstHwMain::followsDesktopFont()
{
    QFETCH(int, points);
    const QFont before = QApplication::font();
    QFont desktop = before;
    if (points > 0)
        desktop.setPointSize(points);
    QApplication::setFont(desktop);
    open("[Alpha]\n");
    QApplication::setFont(before);
    QCOMPARE(FmHourwell->font().pointSize(), desktop.pointSize());
    QCOMPARE(button()->font().pointSize(), desktop.pointSize());
    QCOMPARE(FmLogMessage->font().pointSize(), desktop.pointSize());

    const QFontMetricsF metrics(desktop);
    const double across = metrics.horizontalAdvance(QStringLiteral(
                              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                          52 / 6;
    const double down = metrics.height() / 13;
    // The designed sizes: the button 75 by 21, the dialog 251 wide, the window 488 by 265.
    QCOMPARE(button()->minimumWidth(), qRound(75 * across));
    QCOMPARE(button()->maximumWidth(), qRound(75 * across));
    QCOMPARE(button()->minimumHeight(), qRound(21 * down));
    QCOMPARE(FmLogMessage->width(), qRound(251 * across));
    QVERIFY(FmHourwell->width() >=
            std::min(qRound(488 * across), FmHourwell->screen()->availableGeometry().width()));
    // Nothing clipped: the button's caption and the dialog's row fit.
    QVERIFY(button()->width() >=
            button()->fontMetrics().horizontalAdvance(QStringLiteral("Start")));
    auto* edit = FmLogMessage->findChild<QLineEdit*>("EdLogMessage");
    QVERIFY(edit->height() >= edit->sizeHint().height());
    QVERIFY(FmLogMessage->height() >= edit->geometry().bottom());
    // The drop-down's arrow grows with the font: its ink, inside the frame and off its
    // edges, is over half a line wide.
    QStyleOptionComboBox option;
    option.initFrom(box());
    option.editable = true;
    const QRect arrow = box()->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                       QStyle::SC_ComboBoxArrow, box());
    const QImage drawn = box()->grab().toImage();
    int inkLeft = arrow.right(), inkRight = arrow.left();
    for (int y = arrow.top() + arrow.height() / 4; y < arrow.bottom() - arrow.height() / 4; ++y) {
        for (int x = arrow.left(); x < arrow.right() - 2; ++x) {
            if (qGray(drawn.pixel(x, y)) < 128)
                inkLeft = std::min(inkLeft, x), inkRight = std::max(inkRight, x);
        }
    }
    QVERIFY2(inkRight - inkLeft + 1 >= box()->fontMetrics().height() / 2,
             qPrintable(QStringLiteral("arrow %1 wide, lines %2 high")
                            .arg(inkRight - inkLeft + 1)
                            .arg(box()->fontMetrics().height())));
    // For a look at them: HOURWELL_SCREENSHOTS=folder.
    if (const QString folder = qEnvironmentVariable("HOURWELL_SCREENSHOTS"); !folder.isEmpty()) {
        choose("Alpha");
        FmHourwell->grab().save(QStringLiteral("%1/window-%2pt.png").arg(folder).arg(points));
        FmLogMessage->grab().save(QStringLiteral("%1/prompt-%2pt.png").arg(folder).arg(points));
    }
}

// A font for low vision on a small screen (or a scale of 2): the window opens within the
// screen's room, not past its edges.
void TstHwMain::largeFontOnASmallScreenFits()
{
    const QFont before = QApplication::font();
    QFont desktop = before;
    desktop.setPointSize(24);
    QApplication::setFont(desktop);
    open("[Alpha]\n");
    QApplication::setFont(before);
    const QSize room = FmHourwell->screen()->availableGeometry().size();
    QVERIFY2(FmHourwell->width() <= room.width() && FmHourwell->height() <= room.height(),
             qPrintable(QStringLiteral("%1x%2 in %3x%4")
                            .arg(FmHourwell->width())
                            .arg(FmHourwell->height())
                            .arg(room.width())
                            .arg(room.height())));
}

void TstHwMain::boxFindsWholeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("found");
    const int fixed = Qt::MatchFixedString;
    const int caseSensitive = Qt::MatchFixedString | Qt::MatchCaseSensitive;
    QTest::newRow("first") << "Alpha" << fixed << 0;
    QTest::newRow("last, other case") << "gAMMA" << fixed << 2;
    QTest::newRow("other case, case counts") << "gAMMA" << caseSensitive << -1;
    QTest::newRow("same case, case counts") << "Gamma" << caseSensitive << 2;
    QTest::newRow("exactly") << "Beta" << int(Qt::MatchExactly) << 1;
    QTest::newRow("exactly, other case") << "BETA" << int(Qt::MatchExactly) << -1;
    QTest::newRow("unknown") << "Delta" << fixed << -1;
    QTest::newRow("a prefix") << "Al" << fixed << -1;
    QTest::newRow("a prefix, starting with") << "Al" << int(Qt::MatchStartsWith) << 0;
}

// The box's own searches (it makes one whenever it loses the focus) find what a search
// row by row would.
void TstHwMain::boxFindsWholeNames()
{
    QFETCH(QString, name);
    QFETCH(int, flags);
    QFETCH(int, found);
    open("[Alpha]\n[Beta]\n[Gamma]\n");
    QCOMPARE(box()->findText(name, Qt::MatchFlags(flags)), found);
}

void TstHwMain::choosingProject_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("rowCount");

    QTest::newRow("known name") << "Alpha" << true << 2;
    QTest::newRow("other letter case") << "ALPHA" << true << 2;
    QTest::newRow("blanks around a known name") << "  Alpha " << true << 2;
    QTest::newRow("new name") << "Delta" << true << 0;
    QTest::newRow("emptied") << "" << false << 0;
    QTest::newRow("blanks only") << "   " << false << 0;
}

void TstHwMain::choosingProject()
{
    QFETCH(QString, typed);
    QFETCH(bool, enabled);
    QFETCH(int, rowCount);
    open(ThreeProjects);
    choose("Beta");
    QCOMPARE(rows()->count(), 1);
    choose(typed);
    QCOMPARE(button()->isEnabled(), enabled);
    QCOMPARE(rows()->count(), rowCount);
}

void TstHwMain::otherLetterCaseIsTheSameProjectWrittenAsTyped()
{
    open(ThreeProjects);
    choose("alpha");
    QMetaObject::invokeMethod(button(), "click");
    QCOMPARE(box()->count(), 3);
    QCOMPARE(rows()->count(), 3);
    auto ran = whenModal([](QWidget*) { FmLogMessage->accept(); });
    button()->click();
    QVERIFY(*ran);
    settle();
    const QByteArray log = logBytes();
    QVERIFY2(log.startsWith("[Gamma]\n01/02/12 08:00:00 - 01/02/12 09:00:00=g1\n[alpha]\n"
                            "03/03/12 09:15:02 - 03/03/12 11:40:57=Review of chapter 2\n"),
             log.constData());
    QVERIFY(log.contains("12/14/26 09:15:02 - 12/14/26 09:15:02=\n[Beta]\n"));
}

void TstHwMain::newNameIsAddedAndOpenRowStays()
{
    open(ThreeProjects);
    choose("Delta");
    button()->click();
    QCOMPARE(box()->count(), 4);
    QCOMPARE(box()->itemText(3), QStringLiteral("Delta"));
    QCOMPARE(box()->currentIndex(), 3);
    QCOMPARE(rowTexts(), QStringList{"|12/14/26 09:15:02|"});
    QVERIFY(!box()->isEnabled());
    QCOMPARE(button()->text(), QStringLiteral("&Stop"));
    QCOMPARE(logBytes(), ThreeProjects); // nothing is written at a start
}

void TstHwMain::stopStoresEntry_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("stop");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("same second gives equal texts")
        << Morning << Morning << "Wrote tests"
        << QByteArray("12/14/26 09:15:02 - 12/14/26 09:15:02=Wrote tests");
    QTest::newRow("stop at midnight is the date alone")
        << QDateTime(QDate(2026, 12, 14), QTime(23, 59, 59))
        << QDateTime(QDate(2026, 12, 15), QTime(0, 0, 0, 400)) << "Late"
        << QByteArray("12/14/26 23:59:59 - 12/15/26=Late");
    QTest::newRow("Enter at once stores an empty text")
        << Morning << Morning.addSecs(3600) << ""
        << QByteArray("12/14/26 09:15:02 - 12/14/26 10:15:02=");
    QTest::newRow("text with blanks at the ends")
        << Morning << Morning << " padded "
        << QByteArray("12/14/26 09:15:02 - 12/14/26 09:15:02=\" padded \"");
}

void TstHwMain::stopStoresEntry()
{
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, stop);
    QFETCH(QString, typed);
    QFETCH(QByteArray, line);
    open(ThreeProjects);
    choose("Beta");
    FClock = start;
    button()->click();
    FClock = stop;
    auto ran = whenModal([typed](QWidget*) {
        QVERIFY(messageEdit()->text().isEmpty());
        QTest::keyClicks(messageEdit(), typed);
        QTest::keyClick(messageEdit(), Qt::Key_Return);
    });
    button()->click();
    QVERIFY(*ran);
    settle();
    QCOMPARE(button()->text(), QStringLiteral("&Start"));
    QVERIFY(box()->isEnabled());
    QCOMPARE(logBytes(), ThreeProjects + line + "\n");
    QCOMPARE(rows()->text(1).toString(), typed);

    // A second stop shows an empty edit box again.
    startStop("again");
    QVERIFY(logBytes().endsWith("=again\n"));
}

void TstHwMain::closeWhileIdleWritesNothing()
{
    open(ThreeProjects);
    choose("Alpha");
    QVERIFY(closeWindow());
    QCOMPARE(logBytes(), ThreeProjects);
}

void TstHwMain::closeWhileTimingStoresWithoutDialog()
{
    open(QByteArray());
    choose("Alpha");
    button()->click();
    FClock = Morning.addSecs(60);
    auto dialog = whenModal([](QWidget* modal) { modal->close(); });
    QVERIFY(closeWindow());
    QVERIFY(!FmHourwell->isVisible());
    QCOMPARE(
        logBytes(),
        QByteArray("[Alpha]\r\n12/14/26 09:15:02 - 12/14/26 09:16:02=Application Terminated\r\n"));
    QTest::qWait(30);
    QVERIFY(!*dialog);
}

void TstHwMain::failedStopByButton_data()
{
    QTest::addColumn<bool>("byClosing");
    QTest::newRow("the next stop writes all rows") << false;
    QTest::newRow("closing the window writes them") << true;
}

void TstHwMain::failedStopByButton()
{
    QFETCH(bool, byClosing);
    blockLog();
    open(QByteArray(), FLogFileName);
    choose("Alpha");
    startUnprotected();

    QString boxText, boxTitle;
    std::unique_ptr<ModalWatch> errorBox;
    auto dialog = whenModal([&](QWidget* modal) {
        if (modal == FmLogMessage) {
            QTest::keyClicks(messageEdit(), "first");
            QTest::keyClick(messageEdit(), Qt::Key_Return);
            errorBox = whenModal([&](QWidget* error) {
                boxText = static_cast<QMessageBox*>(error)->text();
                boxTitle = error->windowTitle();
                static_cast<QMessageBox*>(error)->button(QMessageBox::Ok)->click();
            });
        }
    });
    button()->click();
    QVERIFY(*dialog);
    settle();
    QVERIFY(errorBox && *errorBox);
    // The fixed sentence, and the cause below it.
    QCOMPARE(boxText, "In " + FLogFileName + " kann nicht geschrieben werden.\nNot a directory");
    QCOMPARE(boxTitle, QStringLiteral("Hourwell"));
    QCOMPARE(button()->text(), QStringLiteral("&Start"));
    QVERIFY(!box()->isEnabled());
    QCOMPARE(rowTexts(), QStringList{"first|12/14/26 09:15:02|12/14/26 09:15:02"});
    // For as long as it is true, the window says the entry is not in the log, and why.
    auto* status = FmHourwell->findChild<QLabel*>("LbStatus");
    QVERIFY2(status->text().startsWith("1 entry is not yet in the log: Not a directory. The "
                                       "next Stop, an edit or closing the window writes them."),
             qPrintable(status->text()));

    unblockLog();
    FClock = Morning.addSecs(60);
    if (byClosing) {
        QVERIFY(closeWindow());
        QCOMPARE(logBytes(),
                 QByteArray("[Alpha]\r\n12/14/26 09:15:02 - 12/14/26 09:15:02=first\r\n"));
    } else {
        startStop("second");
        QCOMPARE(logBytes(), QByteArray("[Alpha]\r\n12/14/26 09:15:02 - 12/14/26 09:15:02=first\r\n"
                                        "12/14/26 09:16:02 - 12/14/26 09:16:02=second\r\n"));
        QVERIFY(box()->isEnabled());
        // All in the log, nothing left unprotected: nothing to say.
        QVERIFY2(status->text().isEmpty(), qPrintable(status->text()));
    }
}

void TstHwMain::failedWriteWhileClosingKeepsWindowOpen()
{
    blockLog();
    open(QByteArray(), FLogFileName);
    choose("Alpha");
    startUnprotected();
    for (int attempt = 0; attempt < 2; ++attempt) {
        FClock = Morning.addSecs(60 * (attempt + 1));
        auto errorBox = whenModal([](QWidget* error) {
            static_cast<QMessageBox*>(error)->button(QMessageBox::Ok)->click();
        });
        QVERIFY(!closeWindow());
        QVERIFY(*errorBox);
        QVERIFY(FmHourwell->isVisible());
        QCOMPARE(button()->text(), QStringLiteral("&Stop"));
    }
    QCOMPARE(FErrors.size(), 2);
    unblockLog();
    QVERIFY(closeWindow());
    // The stop time is that of the first attempt.
    QCOMPARE(
        logBytes(),
        QByteArray("[Alpha]\r\n12/14/26 09:15:02 - 12/14/26 09:16:02=Application Terminated\r\n"));
}

void TstHwMain::editedTextIsStoredAtCommit()
{
    open(ThreeProjects);
    choose("Alpha");
    TEntryListView* view = list();
    const auto editRow = [&](int row, const QString& text) {
        // F2 on the start column still edits the row's text.
        view->setCurrentIndex(rows()->index(row, TEntryList::StartColumn));
        view->setFocus();
        QTest::keyClick(view, Qt::Key_F2);
        auto* editor =
            qobject_cast<QLineEdit*>(view->indexWidget(rows()->index(row, TEntryList::TextColumn)));
        if (!editor)
            return false;
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents(); // the view commits the edit queued
        settle();
        return true;
    };

    QApplication::setActiveWindow(FmHourwell);
    QVERIFY(editRow(0, "Reviewed chapter 2"));
    QVERIFY2(
        logBytes().contains("[Alpha]\n03/03/12 09:15:02 - 03/03/12 11:40:57=Reviewed chapter 2\n"),
        logBytes().constData());
    QCOMPARE(rows()->start(0).toString(), QStringLiteral("03/03/12 09:15:02"));

    // While timing, older rows are stored at once and the open row waits for its stop.
    button()->click();
    QVERIFY(editRow(1, "Terminated, then edited"));
    QByteArray log = logBytes();
    QVERIFY2(log.contains("13:20:41=Terminated, then edited\n[Beta]"), log.constData());
    QVERIFY(!log.contains("12/14/26"));
    QVERIFY(!box()->isEnabled());
}

void TstHwMain::terminate_data()
{
    QTest::addColumn<bool>("dialogOpen");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("stored");

    QTest::newRow("while timing") << false << "" << QByteArray("Application Terminated");
    QTest::newRow("dialog open with a text typed")
        << true << "half done" << QByteArray("half done");
    QTest::newRow("dialog open with nothing typed")
        << true << "" << QByteArray("Application Terminated");
}

void TstHwMain::terminate()
{
    QFETCH(bool, dialogOpen);
    QFETCH(QString, typed);
    QFETCH(QByteArray, stored);
    open(QByteArray());
    choose("Alpha");
    button()->click();
    if (dialogOpen) {
        auto ran = whenModal([typed](QWidget*) {
            QTest::keyClicks(messageEdit(), typed);
            FmHourwell->Terminate();
        });
        button()->click();
        QVERIFY(*ran);
        settle();
    } else {
        FmHourwell->Terminate();
    }
    QTRY_VERIFY(!FmHourwell->isVisible());
    QCOMPARE(logBytes(), "[Alpha]\r\n12/14/26 09:15:02 - 12/14/26 09:15:02=" + stored + "\r\n");
}

void TstHwMain::keyboard()
{
    QVERIFY(openAtKeyboard(ThreeProjects));
    QTest::keyClicks(box(), "Beta");
    QCOMPARE(QApplication::focusWidget(), box());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), button());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), list());

    // Alt+S presses the button in both captions (a pressed look first, then the click).
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
    QTRY_COMPARE(button()->text(), QStringLiteral("&Stop"));
    auto ran = whenModal([](QWidget*) {
        QTest::keyClicks(messageEdit(), "by keyboard");
        QTest::keyClick(messageEdit(), Qt::Key_Return);
    });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
    QTRY_VERIFY(*ran);
    QTRY_VERIFY(logBytes().endsWith("=by keyboard\n"));
}

void TstHwMain::widening()
{
    open(ThreeProjects);
    FmHourwell->resize(488, 265);
    QTest::qWait(20);
    const QRect boxBefore = box()->geometry();
    const QRect buttonBefore = button()->geometry();
    const QRect listBefore = list()->geometry();
    const int timeWidth = list()->horizontalHeader()->sectionSize(TEntryList::StartColumn);
    QVERIFY(timeWidth >= 110);
    // The designed margins, grown with the font as the rest of the layout.
    const QMargins margins = FmHourwell->layout()->contentsMargins();
    QCOMPARE(listBefore.bottom(), FmHourwell->height() - 1 - margins.bottom());
    QCOMPARE(FmHourwell->width() - 1 - buttonBefore.right(), margins.right());

    FmHourwell->resize(588, 265);
    QTest::qWait(20);
    QCOMPARE(box()->width(), boxBefore.width() + 100);
    QCOMPARE(list()->width(), listBefore.width() + 100);
    QCOMPARE(button()->x(), buttonBefore.x() + 100);
    QCOMPARE(list()->height(), listBefore.height());
    QHeaderView* header = list()->horizontalHeader();
    QCOMPARE(header->sectionSize(TEntryList::StartColumn), timeWidth);
    QCOMPARE(header->sectionSize(TEntryList::StopColumn), timeWidth);
    QCOMPARE(header->sectionSize(TEntryList::TextColumn) + 2 * timeWidth,
             list()->viewport()->width());
}

void TstHwMain::othersChangesSurviveAStop_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("meanwhile");
    QTest::addColumn<QByteArray>("after");

    const QByteArray mine = "12/14/26 09:15:02 - 12/14/26 09:15:02=mine\n";
    QTest::newRow("another copy added an entry")
        << QByteArray("[Beta]\nb=1\n") << QByteArray("[Beta]\nb=1\nother=copy\n")
        << "[Beta]\nb=1\nother=copy\n" + mine;
    QTest::newRow("a text fixed and a line added by hand")
        << QByteArray("[Beta]\nb=1\n") << QByteArray("[Beta]\nb=fixed\n; note\nhand=added\n")
        << "[Beta]\nb=fixed\n; note\nhand=added\n" + mine;
    QTest::newRow("an entry deleted by hand stays deleted")
        << QByteArray("[Beta]\nb=1\nc=2\n") << QByteArray("[Beta]\nc=2\n")
        << "[Beta]\nc=2\n" + mine;
}

void TstHwMain::othersChangesSurviveAStop()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, meanwhile);
    QFETCH(QByteArray, after);
    open(before);
    choose("Beta");
    button()->click();
    {
        QFile file(FLogFileName); // between Start and Stop
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(meanwhile);
    }
    auto ran = whenModal([](QWidget*) {
        QTest::keyClicks(messageEdit(), "mine");
        QTest::keyClick(messageEdit(), Qt::Key_Return);
    });
    button()->click();
    QVERIFY(*ran);
    settle();
    QCOMPARE(logBytes(), after);
    // The list shows the section as written.
    QCOMPARE(rows()->count(), after.count('='));
    QCOMPARE(rows()->text(rows()->count() - 1).toString(), QStringLiteral("mine"));
}

void TstHwMain::pendingChangesAllStoredAtTheNextWrite()
{
    blockLog();
    open(QByteArray(), FLogFileName);
    choose("Alpha");
    for (const QString& text : {QStringLiteral("first"), QStringLiteral("second")}) {
        startStopFailing(text);
        FClock = FClock.addSecs(60);
    }
    QCOMPARE(FErrors.size(), 2);
    QVERIFY(!box()->isEnabled());
    unblockLog();
    QVERIFY(closeWindow());
    QCOMPARE(logBytes(), QByteArray("[Alpha]\r\n12/14/26 09:15:02 - 12/14/26 09:15:02=first\r\n"
                                    "12/14/26 09:16:02 - 12/14/26 09:16:02=second\r\n"));
}

void TstHwMain::projectOfAnotherCopyIsFound_data()
{
    QTest::addColumn<bool>("byDropDown");
    QTest::newRow("typed") << false;
    QTest::newRow("picked from the drop-down") << true;
}

void TstHwMain::projectOfAnotherCopyIsFound()
{
    QFETCH(bool, byDropDown);
    open(ThreeProjects);
    appendToLog("[Delta]\nd=from another copy\n");
    if (byDropDown) {
        box()->showPopup(); // the names come while it is open
        settle();
        box()->hidePopup();
        QCOMPARE(box()->itemText(3), QStringLiteral("Delta"));
        box()->setCurrentIndex(3);
        settle();
    } else {
        choose("Delta");
    }
    QCOMPARE(rowTexts(), QStringList{"from another copy|d|"});
}

void TstHwMain::stopTimeIsTakenBeforeTheDialog()
{
    open(QByteArray());
    choose("Alpha");
    button()->click();
    FClock = Morning.addSecs(60);
    auto ran = whenModal([this](QWidget*) {
        FClock = Morning.addSecs(3600); // typing the text takes an hour
        QTest::keyClick(messageEdit(), Qt::Key_Return);
    });
    button()->click();
    QVERIFY(*ran);
    settle();
    QCOMPARE(logBytes(), QByteArray("[Alpha]\r\n12/14/26 09:15:02 - 12/14/26 09:16:02=\r\n"));
}

void TstHwMain::editWhileIdleLeavesTheBoxEnabled()
{
    open(ThreeProjects);
    choose("Alpha");
    rows()->setData(rows()->index(0, TEntryList::TextColumn), "edited", Qt::EditRole);
    settle();
    QVERIFY(logBytes().contains("11:40:57=edited\n"));
    QVERIFY(box()->isEnabled());
}

void TstHwMain::completionWhileStartingKeepsTheOpenRow()
{
    QVERIFY(openAtKeyboard(ThreeProjects));
    // A prefix the box completes; Start moves the focus and the box settles its text.
    QTest::keyClicks(box(), "Gam");
    QTest::keyClick(box(), Qt::Key_S, Qt::AltModifier);
    QTRY_COMPARE(button()->text(), QStringLiteral("&Stop"));
    // On a desktop the focus leaves the box that Start disabled, and the box settles
    // its completion on its own; no change of project.
    box()->setEditText(box()->currentText().left(3));
    QCOMPARE(rowTexts().value(rows()->count() - 1), QStringLiteral("|12/14/26 09:15:02|"));
}

// Completion looks names up in their sorted order, whatever their order in the file (here
// neither ascending nor descending), letter case aside, and puts in the known spelling with
// the rest selected; what is deleted or pasted is left as it is.
void TstHwMain::completionFindsNamesInAnyOrder_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("then"); // "", "Backspace" or "paste TEXT[, Tab]"
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("selected");
    const auto row = [](const char* name, const QString& typed, const QString& then,
                        const QString& text, const QString& selected) {
        QTest::newRow(name) << typed << then << text << selected;
    };
    for (const char* name : {"Zeta", "Theta", "Omega", "Kappa", "Delta", "Beta", "Alpha"}) {
        const QString whole = QString::fromLatin1(name);
        row(name, whole.left(2), "", whole, whole.mid(2));
    }
    row("small letters typed", "ze", "", "Zeta", "ta");
    row("capitals typed", "ZET", "", "Zeta", "a");
    row("a whole name in another case", "zeta", "", "Zeta", "");
    row("a non-ASCII name", "mü", "", "Müller", "ller");
    row("a name of small letters among capitals", "OMI", "", "omicron", "cron");
    row("a new name keeps the spelling completed", "zx", "", "Zx", "");
    row("Backspace takes the completion back", "ze", "Backspace", "Ze", "");
    row("a name pasted in another case stays so", "", "paste ZETA", "ZETA", "");
    row("and stays so when the focus leaves the box", "", "paste ZETA, Tab", "ZETA", "");
}

void TstHwMain::completionFindsNamesInAnyOrder()
{
    QFETCH(QString, typed);
    QFETCH(QString, then);
    QFETCH(QString, text);
    QFETCH(QString, selected);
    QVERIFY(openAtKeyboard("[Kappa]\nk=v\n[Alpha]\nk=v\n[Zeta]\nk=v\n[Beta]\nk=v\n[Omega]\nk=v\n"
                           "[Delta]\nk=v\n[Müller]\nk=v\n[omicron]\nk=v\n[Theta]\nk=v\n"));
    for (const QChar c : typed) { // keyClicks knows ASCII alone
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(box(), &press);
    }
    if (then == "Backspace") {
        QTest::keyClick(box(), Qt::Key_Backspace);
    } else if (then.startsWith("paste ")) {
        QGuiApplication::clipboard()->setText(then.mid(6).section(',', 0, 0));
        QTest::keyClick(box(), Qt::Key_V, Qt::ControlModifier);
        if (then.endsWith(", Tab")) {
            QTest::keyClick(box(), Qt::Key_Tab);
            QVERIFY(!box()->hasFocus());
        }
    }
    QCOMPARE(box()->currentText(), text);
    QCOMPARE(box()->lineEdit()->selectedText(), selected);
}

void TstHwMain::afterStopTheBoxHasFocusAndSelection()
{
    QVERIFY(openAtKeyboard(ThreeProjects));
    QTest::keyClicks(box(), "Beta");
    // Start disables the box, which hands the focus on to the button.
    startStop("done");
    QTRY_VERIFY(FmHourwell->focusWidget() == box() ||
                FmHourwell->focusWidget() == box()->lineEdit());
    QCOMPARE(box()->lineEdit()->selectedText(), QStringLiteral("Beta"));
    QCOMPARE(box()->lineEdit()->cursorPosition(), 0); // a long name shows its start
    // Typing replaces the name.
    QTest::keyClicks(box()->lineEdit(), "Alpha");
    QCOMPARE(box()->currentText(), QStringLiteral("Alpha"));
}

// The selection looks the same with and without the focus: a frame says where the keys go.
void TstHwMain::listShowsItHasTheFocus()
{
    open(ThreeProjects);
    choose("Alpha");
    const QColor highlight = list()->palette().color(QPalette::Active, QPalette::Highlight);
    const auto edge = [&] {
        const QImage image = list()->viewport()->grab().toImage();
        return image.pixelColor(0, image.height() / 2);
    };
    list()->setFocus(Qt::TabFocusReason);
    QCOMPARE(edge(), highlight);
    box()->setFocus(Qt::TabFocusReason);
    QVERIFY(edge() != highlight);
}

void TstHwMain::tabLeavesTheList()
{
    open(ThreeProjects);
    FmHourwell->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FmHourwell));
    choose("Alpha");
    list()->setFocus();
    list()->setCurrentIndex(rows()->index(0, 0));
    QTest::keyClick(list(), Qt::Key_Down);
    QCOMPARE(list()->currentIndex().row(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() != list());
    QCOMPARE(QApplication::focusWidget()->window(), FmHourwell);
    list()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), button());
}

void TstHwMain::dropDownOpensOnTheTypedName()
{
    open(ThreeProjects);
    box()->setCurrentIndex(0); // Gamma chosen last
    choose("beta");
    box()->showPopup();
    QCOMPARE(box()->view()->currentIndex().row(), 2);
    QTest::keyClick(box()->view(), Qt::Key_Return);
    QCOMPARE(box()->currentText().toLower(), QStringLiteral("beta"));
    QCOMPARE(rows()->count(), 1);
}

void TstHwMain::choosingShowsTheNewestEntries()
{
    QByteArray log = "[Long]\n";
    for (int i = 0; i < 200; ++i)
        log += "k" + QByteArray::number(i) + "=entry " + QByteArray::number(i) + "\n";
    open(log);
    choose("Long");
    QApplication::processEvents();
    const QModelIndex last = rows()->index(199, 0);
    QVERIFY(list()->viewport()->rect().contains(list()->visualRect(last)));
}

void TstHwMain::cutTextShowsWholeAsTooltip()
{
    const QString text = QString("A text far too long for its column ").repeated(6).trimmed();
    open("[A]\nk=short\nk=" + text.toUtf8() + "\n");
    choose("A");
    QApplication::processEvents();
    for (int row : {1, 0}) {
        const QPoint at = list()->visualRect(rows()->index(row, 0)).center();
        QHelpEvent help(QEvent::ToolTip, at, list()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list()->viewport(), &help);
        QCOMPARE(QToolTip::isVisible() ? QToolTip::text() : QString(), row == 1 ? text : QString());
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
    }
}

void TstHwMain::longNameNeverWidensTheWindow()
{
    open("[" + QByteArray(249, 'W') + "]\n[Alpha]\n");
    QVERIFY(FmHourwell->minimumSizeHint().width() <= 488);
    FmHourwell->resize(488, 265);
    QTest::qWait(20);
    QCOMPARE(FmHourwell->width(), 488);
    QVERIFY(button()->geometry().right() < FmHourwell->width());
    // The list may be wider than the box, so the long name can be read there.
    box()->showPopup();
    QVERIFY(box()->view()->width() > box()->width());
    box()->hidePopup();
}

void TstHwMain::waitingForAnotherWritersLockKeepsTheWindowAlive()
{
    open(ThreeProjects);
    choose("Beta");
    button()->click();
    // Another copy holds the lock of the log's folder for half a second.
    const int folder = ::open(QFile::encodeName(FDir->path()).constData(), O_RDONLY | O_DIRECTORY);
    QCOMPARE(::flock(folder, LOCK_EX), 0);
    bool busyWhileWaiting = false, toldBusy = false;
    QByteArray recordWhileWaiting;
    QTimer::singleShot(500, [&] {
        busyWhileWaiting = QApplication::overrideCursor() != nullptr;
        recordWhileWaiting = recordBytes();
        toldBusy = QAccessible::queryAccessibleInterface(FmHourwell)->state().busy;
        // The user closes the window meanwhile: it stays until the write is done.
        FmHourwell->close();
        QVERIFY(FmHourwell->isVisible());
        // The system asks the program to end meanwhile: it does once the write is done.
        FmHourwell->Terminate();
        QVERIFY(FmHourwell->isVisible());
        ::close(folder); // the other copy is done
    });
    auto ran = whenModal([](QWidget*) {
        QTest::keyClicks(messageEdit(), "waited");
        QTest::keyClick(messageEdit(), Qt::Key_Return);
    });
    button()->click();
    QVERIFY(*ran);
    // The Stop is done: the window answers while its write waits.
    QCOMPARE(button()->text(), QStringLiteral("&Start"));
    QTRY_VERIFY_WITH_TIMEOUT(!FmHourwell->isVisible(), 10000); // the end asked for meanwhile
    QVERIFY(busyWhileWaiting); // events were handled, with the busy cursor up
    // A crash while it waited would have lost nothing: the record held the text typed.
    QVERIFY2(
        recordWhileWaiting.contains("\nclosed=12/14/26 09:15:02 - 12/14/26 09:15:02\twaited\n"),
        recordWhileWaiting.constData());
    QVERIFY(toldBusy); // and a screen reader told so
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(!QAccessible::queryAccessibleInterface(FmHourwell)->state().busy);
    QVERIFY(logBytes().contains("b1\n12/14/26 09:15:02 - 12/14/26 09:15:02=waited\n"));
    QVERIFY(FErrors.isEmpty());
}

QByteArray TstHwMain::recordBytes() const
{
    const QStringList names =
        QDir(QFileInfo(FLogFileName).path()).entryList({"Projects.log.open-*"}, QDir::Files);
    if (names.size() != 1)
        return QByteArray::number(names.size()) + " records";
    QFile file(QFileInfo(FLogFileName).dir().filePath(names[0]));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TstHwMain::recordHoldsWhatIsNotYetStored()
{
    open(ThreeProjects);
    QCOMPARE(recordBytes(), QByteArray("0 records"));
    choose("Alpha");
    button()->click();
    settle();
    QVERIFY(recordBytes().contains("\nproject=Alpha\nopen=12/14/26 09:15:02\t"));
    QByteArray whileTyping;
    QString rowWhileTyping = "unread", stopWhileTyping;
    auto dialog = whenModal([&](QWidget*) {
        whileTyping = recordBytes();
        const int last = rows()->count() - 1;
        rowWhileTyping = rows()->text(last).toString();
        stopWhileTyping = rows()->stop(last).toString();
        QTest::keyClicks(messageEdit(), "typed");
        QTest::keyClick(messageEdit(), Qt::Key_Return);
    });
    FClock = Morning.addSecs(90);
    button()->click();
    QVERIFY(*dialog);
    // The row behind the prompt is stopped, its text still to come.
    QCOMPARE(rowWhileTyping, QString());
    QCOMPARE(stopWhileTyping, QStringLiteral("12/14/26 09:16:32"));
    // While the text is typed, the entry is stopped: a program ending then keeps its stop.
    QVERIFY2(whileTyping.contains("\nclosed=12/14/26 09:15:02 - 12/14/26 09:16:32\t"
                                  "Application Terminated\n"),
             whileTyping.constData());
    QVERIFY(!whileTyping.contains("\nopen="));
    settle();
    QCOMPARE(recordBytes(), QByteArray("0 records"));
    QVERIFY(logBytes().contains("09:16:32=typed\n"));
}

void TstHwMain::recordIsRefreshedWhileTiming()
{
    open(QByteArray());
    choose("Alpha");
    button()->click();
    settle();
    QVERIFY(recordBytes().endsWith("\nseen=2026-12-14T09:15:02.000Z\n"));
    auto* alive = FmHourwell->findChild<QTimer*>("AliveTimer");
    QVERIFY(alive && alive->isActive());
    QCOMPARE(alive->interval(), 1000);
    FClock = Morning.addSecs(45);
    alive->setInterval(10);
    QTRY_VERIFY(recordBytes().endsWith("\nseen=2026-12-14T09:15:47.000Z\n"));
    QVERIFY(closeWindow());
    QVERIFY(!alive->isActive());
    QCOMPARE(recordBytes(), QByteArray("0 records"));
    QVERIFY(logBytes().endsWith("09:15:02 - 12/14/26 09:15:47=Application Terminated\r\n"));
}

// Things named like records that are none are no failure of a recovery: the line says
// what they are, and says nothing of entries where none were recovered.
void TstHwMain::whatIsLeftAloneIsNamedAsWhatItIs()
{
    for (int i = 0; i < 5; ++i) {
        const QString fifo =
            FDir->filePath(QStringLiteral("Projects.log.open-00000000000000e%1").arg(i));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    }
    QVERIFY(QDir().mkdir(FDir->filePath("Projects.log.open-00000000000000f0")));
    open(ThreeProjects);
    auto* status = FmHourwell->findChild<QLabel*>("LbStatus");
    QCOMPARE(status->text(), QStringLiteral("Left alone beside the log: 5 FIFOs named like "
                                            "records, 1 folder named like a record. The "
                                            "tooltip lists them."));
    QVERIFY(
        status->toolTip().contains("Projects.log.open-00000000000000f0 (a folder, not a record)"));
}

void TstHwMain::leftEntryIsStoredAtStartAndShown()
{
    // A copy that died while timing.
    leaveOpenEntry(FLogFileName, "alpha", "12/13/26 17:00:00", Morning.addDays(-1),
                   Morning.addDays(-1));
    QFile unreadable(FDir->filePath("Projects.log.open-00000000000000ff"));
    QVERIFY(unreadable.open(QIODevice::WriteOnly));
    unreadable.write("damaged");
    unreadable.close();
    const QString fifo = FDir->filePath("Projects.log.open-00000000000000ee");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    open(ThreeProjects);
    auto* status = FmHourwell->findChild<QLabel*>("LbStatus");
    QVERIFY(status->isVisible() || !FmHourwell->isVisible());
    // A summary in the window; all of it where the pointer or a screen reader asks.
    QCOMPARE(status->text(),
             QStringLiteral("Recovered 1 entry the program could not store before it ended. "
                            "Left alone beside the log: 1 FIFO named like a record, 1 record "
                            "that cannot be read. The tooltip lists them."));
    const QString all = status->toolTip();
    QCOMPARE(status->accessibleDescription(), all);
    QVERIFY2(all.contains("alpha, 12/13/26 17:00:00 - 12/13/26 09:15:02, stored as "
                          "\"Application Terminated\", stopped when the program was last seen "
                          "running."),
             qPrintable(all));
    QVERIFY(all.contains("Projects.log.open-00000000000000ff (cannot be read)"));
    QVERIFY(all.contains("Projects.log.open-00000000000000ee (a FIFO, not a record)"));
    QVERIFY(unreadable.exists());
    QVERIFY(unreadable.remove());
    QVERIFY(QFile::remove(fifo));
    // Stored as its stop would have stored it: under the name as typed.
    QVERIFY(logBytes().contains("[alpha]\n03/03/12 09:15:02 - 03/03/12 11:40:57=Review of "
                                "chapter 2\n03/03/12 13:05:00 - 03/03/12 13:20:41=Application "
                                "Terminated\n12/13/26 17:00:00 - 12/13/26 09:15:02=Application "
                                "Terminated\n[Beta]"));
    QCOMPARE(recordBytes(), QByteArray("0 records"));
    choose("Alpha");
    QCOMPARE(list()->selectionModel()->selectedRows().value(0).row(), 2);
    // Told once: shown again, the project selects nothing.
    choose("Beta");
    list()->clearSelection();
    choose("Alpha");
    QVERIFY(list()->selectionModel()->selectedRows().isEmpty());
}

// A kill or a lost display while the text is typed keeps it as far as it was typed, as
// an end the program is told of does.
void TstHwMain::typedTextReachesTheRecord()
{
    open(QByteArray());
    choose("Alpha");
    button()->click();
    QByteArray whileTyping;
    auto dialog = whenModal([&](QWidget*) {
        QTest::keyClicks(messageEdit(), "half don");
        QTRY_VERIFY_WITH_TIMEOUT(recordBytes().contains("\thalf don\n"), 3000);
        whileTyping = recordBytes();
        QTest::keyClicks(messageEdit(), "e");
        QTest::keyClick(messageEdit(), Qt::Key_Return);
    });
    button()->click();
    QVERIFY(*dialog);
    QVERIFY2(whileTyping.contains("\nclosed=12/14/26 09:15:02 - 12/14/26 09:15:02\thalf don\n"),
             whileTyping.constData());
    settle();
    QVERIFY(logBytes().endsWith("=half done\r\n"));
}

// The window is made and shown before anything left behind is stored: a wait for another
// copy's lock, or many records, happen in a window that answers.
void TstHwMain::windowComesBeforeTheRecovery()
{
    leaveOpenEntry(FLogFileName, "alpha", "12/13/26 17:00:00", Morning.addDays(-1),
                   Morning.addDays(-1));
    // One last seen after the moment the window comes: a clock put back since.
    leaveOpenEntry(FLogFileName, "gamma", "12/14/26 09:00:00", Morning.addSecs(-900),
                   Morning.addDays(1));
    FmHourwell = new TFmHourwell(nullptr, FLogFileName);
    FmLogMessage = new TFmLogMessage(FmHourwell);
    FmHourwell->SetClock([this] { return FClock; });
    QCOMPARE(logBytes(), QByteArray());
    FmHourwell->show();
    QTRY_VERIFY(logBytes().startsWith("[alpha]\r\n12/13/26 17:00:00 - "));
    QVERIFY(logBytes().endsWith("[gamma]\r\n12/14/26 09:00:00 - 12/14/26 09:15:02=Application "
                                "Terminated\r\n"));
    auto* status = FmHourwell->findChild<QLabel*>("LbStatus");
    QVERIFY2((status->text() + status->toolTip()).contains("The clock was put back"),
             qPrintable(status->text()));
    // The box knows the project the recovery made.
    QTRY_VERIFY(box()->findText("alpha", Qt::MatchFixedString) >= 0);
}

// Typed letter by letter, as a name usually is, the recovered entry's project shows it
// selected, without taking the focus from the box.
void TstHwMain::recoveredEntryIsSelectedWhenItsNameIsTyped()
{
    leaveOpenEntry(FLogFileName, "Alpha", "12/13/26 17:00:00", Morning.addDays(-1),
                   Morning.addDays(-1));
    QVERIFY(openAtKeyboard(ThreeProjects));
    QTRY_VERIFY(logBytes().contains("12/13/26 17:00:00 - "));
    QTest::keyClicks(box(), "Alpha", Qt::NoModifier, 20);
    QCOMPARE(QApplication::focusWidget(), box());
    QCOMPARE(box()->currentText(), QStringLiteral("Alpha"));
    const QModelIndexList selected = list()->selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(rows()->start(selected[0].row()).toString(), QStringLiteral("12/13/26 17:00:00"));
}

// A new name typed letter by letter on a log unchanged since its names were listed reads
// nothing of it: the file's stamp says no such section is there.
void TstHwMain::newNameTypedReadsNothing()
{
    open(ThreeProjects);
    outsideCounts = {};
    outsideCounts.counting = 1;
    for (const char* typed : {"Z", "Ze", "Zet", "Zeta"})
        choose(typed);
    outsideCounts.counting = 0;
    QCOMPARE(outsideCounts.bytesRead, size_t(0));
    QCOMPARE(rows()->count(), 0);
}

// A second copy's window shows what is in the log: another copy's entry, a hand deletion
// and a hand edit appear without a Stop of its own, the row the user was on and the open
// entry kept.
// The window comes before the names are listed: a name typed meanwhile is looked up on
// its own, and a section another copy writes meanwhile is in the list once it comes.
void TstHwMain::namesComeBehindTheWindow()
{
    writeLog(ThreeProjects);
    FmHourwell = new TFmHourwell(nullptr, FLogFileName);
    FmLogMessage = new TFmLogMessage(FmHourwell);
    FmHourwell->SetClock([this] { return FClock; });
    // Nothing reads the log before the window has painted.
    outsideCounts = {};
    outsideCounts.counting = 1;
    QThread::msleep(200);
    outsideCounts.counting = 0;
    QCOMPARE(outsideCounts.bytesRead, size_t(0));
    QCOMPARE(box()->count(), 0);
    QVERIFY(!FmHourwell->IsReady());
    choose("beta"); // no event handled yet: the list cannot be there
    QCOMPARE(rows()->count(), 1);
    QCOMPARE(rows()->text(0).toString(), QStringLiteral("b1"));
    LogFile(FLogFileName).applyChanges("Delta", {{{"k", "v"}}, {}});
    FmHourwell->show();
    QTRY_VERIFY(FmHourwell->IsReady());
    QTRY_COMPARE(box()->count(), 4);
    QCOMPARE(box()->itemText(3), QStringLiteral("Delta"));
    QCOMPARE(box()->currentText(), QStringLiteral("beta"));
}

// A window started minimized is not painted: the start's work runs all the same, the
// entries that ended copies left behind stored.
void TstHwMain::windowNeverPaintedStillListsTheNames()
{
    writeLog(ThreeProjects);
    FmHourwell = new TFmHourwell(nullptr, FLogFileName);
    FmLogMessage = new TFmLogMessage(FmHourwell);
    QTRY_VERIFY(FmHourwell->IsReady());
    QVERIFY(!FmHourwell->isVisible());
    QCOMPARE(box()->count(), 3);
}

// A script's log of a section an entry, and a large log: after another program's change
// the names are listed again behind the window, a name typed meanwhile is looked up on
// its own, and a name the box took meanwhile stays.
void TstHwMain::manyNamesAreListedAgainBehindTheWindow_data()
{
    QTest::addColumn<int>("sections");
    QTest::addColumn<int>("entries"); // of each section
    QTest::newRow("many names") << 100000 << 1;
    QTest::newRow("a large log") << 2
                                 << int(LargeLogSize / 2 / QByteArray("123456=an entry\n").size() +
                                        1);
}

void TstHwMain::manyNamesAreListedAgainBehindTheWindow()
{
    QFETCH(int, sections);
    QFETCH(int, entries);
    QByteArray log;
    for (int i = 0; i < sections; ++i) {
        log += "[P" + QByteArray::number(i) + "]\n";
        for (int e = 0; e < entries; ++e)
            log += QByteArray::number(100000 + e) + "=an entry\n";
    }
    open(log);
    QCOMPARE(box()->count(), sections);
    appendToLog("[Delta]\nd=from another copy\n");
    choose("Delta");
    QCOMPARE(rowTexts(), QStringList{"from another copy|d|"});
    QVERIFY(box()->findText("Delta") >= 0); // listed again behind the window meanwhile
    choose("Epsilon");
    button()->click(); // a new name, in the box at once
    QVERIFY(box()->findText("Epsilon") >= 0);
    QCOMPARE(box()->count(), sections + 2);
    QCOMPARE(box()->currentText(), QStringLiteral("Epsilon"));
}

// Names another program wrote before the box's own come after them when listed again:
// the names the user knows keep their places in the list.
void TstHwMain::namesListedAgainFollowTheBoxs()
{
    open("[B]\nk=v\n[C]\nk=v\n");
    QFile file(FLogFileName);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[A]\nk=v\n[B]\nk=v\n[c]\nk=v\n[D]\nk=v\n");
    file.close();
    choose("A"); // a name the box lacks lists the names again
    QTRY_COMPARE(box()->count(), 4);
    QStringList names;
    for (int i = 0; i < box()->count(); ++i)
        names << box()->itemText(i);
    QCOMPARE(names, (QStringList{"B", "C", "A", "D"}));
}

void TstHwMain::otherComputersAreMergedAndTold_data()
{
    QTest::addColumn<bool>("linked");
    QTest::newRow("the log beside the program") << false;
    QTest::newRow("a link into the synced folder") << true;
}

// A log in a synced folder: the copies another computer's sync tool left are merged at
// the start and as they appear, and what runs there is told, not taken for left behind.
void TstHwMain::otherComputersAreMergedAndTold()
{
    QFETCH(bool, linked);
    QString synced = FDir->path();
    if (linked) {
        synced = FDir->filePath("synced");
        QVERIFY(QDir(FDir->path()).mkdir("synced"));
        QVERIFY(QFile::link(synced + "/Projects.log", FLogFileName));
    }
    const QString copy = synced + "/Projects.sync-conflict-20261214-185543-QHGOJSP.log";
    const QString kept = synced + "/Projects (conflicted copy 2026-12-14 185543).log";
    const auto put = [](const QString& name, const QByteArray& bytes) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    put(copy,
        QByteArray(ThreeProjects)
            .replace("[Beta]\n", "12/14/26 08:00:00 - 12/14/26 09:00:00=on the laptop\n[Beta]\n"));
    put(kept, "; a note made there\n[Gamma]\n01/02/12 08:00:00 - 01/02/12 09:00:00=g1\n");
    UnstoredEntries running;
    running.copy = "00000000000000aa";
    running.version = 1;
    running.machine = "0123456789abcdef0123456789abcdef";
    running.host = "laptop";
    running.project = "Beta";
    running.openStart = "12/14/26 08:30:00";
    running.openStarted = Morning.addSecs(-2700);
    running.seen = Morning.addSecs(-60);
    const QString record = FDir->filePath("Projects.log.open-00000000abcd0000");
    put(record, serialisedRecord(running));

    open(ThreeProjects);
    auto* status = FmHourwell->findChild<QLabel*>("LbStatus");
    QTRY_VERIFY(!status->text().isEmpty());
    QVERIFY2(
        status->text().startsWith("An entry of Beta runs on laptop (last seen 12/14/26 09:14:02)."),
        qPrintable(status->text()));
    const QString all = status->toolTip();
    QVERIFY2(all.contains("1 entry from another computer merged "
                          "(Projects.sync-conflict-20261214-185543-QHGOJSP.log)."),
             qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("is kept beside it: %1 (it has lines other than entries "
                                         "that the log does not have)")
                              .arg(kept)),
             qPrintable(all));
    QVERIFY(!QFile::exists(copy));
    QVERIFY(QFile::exists(kept));
    QVERIFY(QFile::exists(record));
    QVERIFY(!logBytes().contains("Application Terminated\n[Beta]\n12/14/26 08:30:00"));
    choose("Alpha");
    QCOMPARE(rows()->count(), 3);
    QCOMPARE(rows()->text(2).toString(), QStringLiteral("on the laptop"));

    // A copy that comes while the window is open: its rows appear at once. What the
    // start's own write told the watch is done with first.
    QTest::qWait(300);
    put(copy + ".part", QByteArray(ThreeProjects)
                            .replace("[Beta]\n", "12/14/26 09:00:00 - "
                                                 "12/14/26 09:10:00=later\n"
                                                 "[Beta]\n"));
    QVERIFY(QFile::rename(copy + ".part", copy));
    QTRY_COMPARE(rows()->count(), 4);
    QCOMPARE(rows()->text(3).toString(), QStringLiteral("later"));
    QTRY_VERIFY(status->text().startsWith("1 entry from another computer merged"));
    QVERIFY(!QFile::exists(copy));
    // Kept copies are told once.
    QCOMPARE(status->toolTip().count("is kept beside it"), 1);
}

void TstHwMain::changesByOthersAreShown()
{
    open(ThreeProjects);
    choose("Alpha");
    QCOMPARE(rows()->count(), 2);
    list()->setCurrentIndex(list()->model()->index(1, 0));
    // A hand edit: the file changed in place.
    const auto editByHand = [this](const QByteArray& from, const QByteArray& to) {
        QFile file(FLogFileName);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QByteArray bytes = file.readAll().replace(from, to);
        QVERIFY(file.resize(0) && file.seek(0));
        QCOMPARE(file.write(bytes), bytes.size());
    };
    // An entry added before the one the user is on.
    editByHand("[Alpha]\n", "[Alpha]\n01/01/12 09:00:00 - 01/01/12 09:30:00=earlier\n");
    QTRY_COMPARE(rows()->count(), 3);
    QCOMPARE(rows()->text(0).toString(), QStringLiteral("earlier"));
    QCOMPARE(list()->currentIndex().row(), 2); // the same entry as before
    // An entry runs: another copy's Stop, then a hand deletion, and the open row stays.
    button()->click();
    LogFile(FLogFileName).applyChanges("Alpha", {{{"09:00 - 09:30", "from the other copy"}}, {}});
    QTRY_COMPARE(rows()->count(), 5);
    QCOMPARE(rows()->text(3).toString(), QStringLiteral("from the other copy"));
    QCOMPARE(rows()->start(4).toString(), QStringLiteral("12/14/26 09:15:02"));
    QCOMPARE(rows()->stop(4).toString(), QString());
    editByHand("03/03/12 09:15:02 - 03/03/12 11:40:57=Review of chapter 2\n", "");
    QTRY_COMPARE(rows()->count(), 4);
    QCOMPARE(rows()->stop(3).toString(), QString());
    QCOMPARE(list()->currentIndex().row(), 3); // still the open row
}

// The selected row looks the same whether the window has the focus or another has it
// (the prompt, another program).
void TstHwMain::selectionLooksTheSameWithoutFocus()
{
    // A desktop theme whose selection in an inactive window is grey.
    const QPalette before = QApplication::palette();
    const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
    QPalette theme = before;
    theme.setColor(QPalette::Inactive, QPalette::Highlight, Qt::lightGray);
    QApplication::setPalette(theme);
    QVERIFY(openAtKeyboard(ThreeProjects));
    choose("Alpha");
    list()->setFocus();
    list()->selectRow(0);
    const QRect cell = list()->visualRect(list()->model()->index(0, 1));
    const auto colour = [&] {
        return list()->viewport()->grab().toImage().pixelColor(cell.center().x(), cell.top() + 1);
    };
    const QColor focused = colour();
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY(!FmHourwell->isActiveWindow());
    QCOMPARE(colour(), focused);
    QVERIFY(focused != list()->palette().color(QPalette::Base));
}

// The prompt comes centred on the main window each time, wherever the window was moved.
void TstHwMain::promptIsCentredOnTheWindow()
{
    open(ThreeProjects);
    choose("Alpha");
    for (const QPoint& at : {QPoint(40, 30), QPoint(400, 260)}) {
        FmHourwell->move(at);
        QTRY_COMPARE(FmHourwell->pos(), at);
        button()->click();
        QPoint prompt, window;
        auto dialog = whenModal([&](QWidget* modal) {
            prompt = modal->frameGeometry().center();
            window = FmHourwell->frameGeometry().center();
            QTest::keyClick(messageEdit(), Qt::Key_Return);
        });
        button()->click();
        QVERIFY(*dialog);
        QVERIFY2((prompt - window).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("prompt at %1,%2, window at %3,%4")
                                .arg(prompt.x())
                                .arg(prompt.y())
                                .arg(window.x())
                                .arg(window.y())));
    }
}

// Tab into the list lands on the newest entry after a change of project or a Stop, and on
// the row the user was on otherwise.
void TstHwMain::tabLandsOnTheNewestOrTheRowLastUsed()
{
    QVERIFY(openAtKeyboard(ThreeProjects));
    const auto tabIntoList = [] {
        box()->setFocus();
        for (int i = 0; i < 3 && !list()->hasFocus(); ++i)
            QTest::keyClick(box()->window()->focusWidget(), Qt::Key_Tab);
        return list()->hasFocus() ? list()->currentIndex().row() : -1;
    };
    QTest::keyClicks(box(), "Alpha");
    settle();
    QCOMPARE(tabIntoList(), 1); // a change of project: the newest
    QTest::keyClick(list(), Qt::Key_Up);
    QCOMPARE(list()->currentIndex().row(), 0);
    QCOMPARE(tabIntoList(), 0); // the row the user was on
    choose("Gamma");
    choose("Alpha");
    QCOMPARE(tabIntoList(), 1); // the project chosen again: the newest
    QTest::keyClick(list(), Qt::Key_Up);
    startStop("done");
    // The prompt had the keyboard: the main window has it again.
    FmLogMessage->hide();
    QApplication::setActiveWindow(FmHourwell);
    QTRY_VERIFY(QApplication::activeWindow() == FmHourwell);
    QCOMPARE(tabIntoList(), 2); // after a Stop: the newest, the entry just stopped
}

// Beta picked from the list, then a new name typed: the list opens with Beta marked, for
// orientation, and Enter keeps the name typed; moved to another name, Enter picks it.
void TstHwMain::dropDownKeepsTheNameTyped()
{
    QVERIFY(openAtKeyboard(ThreeProjects));
    const int beta = box()->findText("Beta");
    box()->showPopup();
    box()->view()->setCurrentIndex(box()->model()->index(beta, 0));
    QTest::keyClick(box()->view(), Qt::Key_Return);
    QCOMPARE(box()->currentText(), QStringLiteral("Beta"));
    settle();
    QCOMPARE(rows()->text(0).toString(), QStringLiteral("b1"));
    box()->lineEdit()->selectAll();
    QTest::keyClicks(box()->lineEdit(), "Zeta");
    box()->showPopup();
    QCOMPARE(box()->view()->currentIndex().row(), beta);
    QTest::keyClick(box()->view(), Qt::Key_Return);
    QVERIFY(!box()->view()->isVisible());
    QCOMPARE(box()->currentText(), QStringLiteral("Zeta"));
    box()->showPopup();
    QTest::keyClick(box()->view(), Qt::Key_Up);
    QTest::keyClick(box()->view(), Qt::Key_Return);
    QCOMPARE(box()->currentText(), box()->itemText(beta - 1));
}

void TstHwMain::sessionSaveLetsTheEntryRunOn()
{
    open(QByteArray());
    choose("Alpha");
    button()->click();
    FClock = Morning.addSecs(30);
    FmHourwell->SaveSession();
    QCOMPARE(button()->text(), QStringLiteral("&Stop"));
    QVERIFY(FmHourwell->isVisible());
    QCOMPARE(logBytes(), QByteArray());
    QVERIFY(recordBytes().endsWith("\nseen=2026-12-14T09:15:32.000Z\n"));
}

void TstHwMain::failedStopKeepsTheTypedTextInTheRecord()
{
    open("[Alpha]\n");
    if (QProcess::execute("chattr", {"+i", FLogFileName}) != 0)
        QSKIP("chattr +i is not available here");
    const auto unlock = qScopeGuard([this] { QProcess::execute("chattr", {"-i", FLogFileName}); });
    choose("Alpha");
    startStopFailing("typed");
    QVERIFY2(recordBytes().contains("\nclosed=12/14/26 09:15:02 - 12/14/26 09:15:02\ttyped\n"),
             recordBytes().constData());
    QVERIFY(!recordBytes().contains("\nopen="));
}

// The folder could not be synced after the rename: the error is shown, and the entry,
// which is in the file, is not added again by the next write.
void TstHwMain::stopWrittenButNotSyncedIsNotWrittenTwice()
{
    open("[Alpha]\n");
    choose("Alpha");
    FaultPoint::hook = [](const char* step) { return qstrcmp(step, "syncfolder") == 0 ? EIO : 0; };
    const auto heal = qScopeGuard([] { FaultPoint::hook = nullptr; });
    startStopFailing("first");
    FaultPoint::hook = nullptr;
    QVERIFY(box()->isEnabled());
    FClock = Morning.addSecs(60);
    startStop("second");
    QCOMPARE(logBytes(), QByteArray("[Alpha]\n12/14/26 09:15:02 - 12/14/26 09:15:02=first\n"
                                    "12/14/26 09:16:02 - 12/14/26 09:16:02=second\n"));
    QCOMPARE(rowTexts().size(), 2);
}

// Typing the description right after Start, as people do, keeps the entry running.
void TstHwMain::afterStartTypingDoesNotStop()
{
    QVERIFY(openAtKeyboard(ThreeProjects));
    QTest::keyClicks(box(), "Beta");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
    QTRY_COMPARE(button()->text(), QStringLiteral("&Stop"));
    QTRY_COMPARE(FmHourwell->focusWidget(), list());
    QCOMPARE(list()->currentIndex().row(), rows()->count() - 1);
    QTest::keyClicks(FmHourwell->focusWidget(), "Meeting with Bob");
    QTest::keyClick(FmHourwell->focusWidget(), Qt::Key_Space);
    QTest::keyClick(FmHourwell->focusWidget(), Qt::Key_Return);
    QCOMPARE(button()->text(), QStringLiteral("&Stop"));
    QCOMPARE(logBytes(), ThreeProjects);
    auto dialog = whenModal([](QWidget*) { QTest::keyClick(messageEdit(), Qt::Key_Return); });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
    QTRY_VERIFY(*dialog);
    QCOMPARE(button()->text(), QStringLiteral("&Start"));
}

// One entry of megabytes (a line a script made): the list shows its start, not all of
// it at every paint; an edit still gets the whole text.
void TstHwMain::textOfMegabytesIsShownCut()
{
    const QByteArray text(5000000, 'x');
    open("[Alpha]\n01/02/12 08:00:00 - 01/02/12 09:00:00=" + text + "\n");
    choose("Alpha");
    QVERIFY(list()->grab().width() > 0); // painted
    const QModelIndex cell = rows()->index(0, TEntryList::TextColumn);
    QVERIFY(rows()->data(cell, Qt::DisplayRole).toString().size() < 10000);
    QCOMPARE(rows()->data(cell, Qt::EditRole).toString().size(), text.size());
}

void TstHwMain::enterStartsFromTheBoxAndPressesTheButton()
{
    QVERIFY(openAtKeyboard(ThreeProjects));
    QTest::keyClick(box()->lineEdit(), Qt::Key_Return); // no name: nothing
    QCOMPARE(button()->text(), QStringLiteral("&Start"));
    QTest::keyClicks(box()->lineEdit(), "Beta");
    QTest::keyClick(box()->lineEdit(), Qt::Key_Return);
    QTRY_COMPARE(button()->text(), QStringLiteral("&Stop"));
    button()->setFocus();
    auto dialog = whenModal([](QWidget*) { QTest::keyClick(messageEdit(), Qt::Key_Return); });
    QTest::keyClick(button(), Qt::Key_Return);
    QTRY_VERIFY(*dialog);
    QCOMPARE(button()->text(), QStringLiteral("&Start"));
}

void TstHwMain::tabIntoAListLandsOnTheNewest()
{
    QByteArray log = "[Long]\n";
    for (int i = 0; i < 500; ++i)
        log += QByteArray::number(i) + " - x=entry " + QByteArray::number(i) + "\n";
    QVERIFY(openAtKeyboard(log));
    QTest::keyClicks(box()->lineEdit(), "Long");
    settle();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), list());
    QCOMPARE(list()->currentIndex().row(), 499);
    QTest::keyClick(list(), Qt::Key_Up);
    QCOMPARE(list()->currentIndex().row(), 498);
}

void TstHwMain::escapeFromTheDropDownKeepsTheNameSelected()
{
    QVERIFY(openAtKeyboard(ThreeProjects));
    QTest::keyClicks(box()->lineEdit(), "Beta");
    box()->showPopup();
    QTest::keyClick(box()->view(), Qt::Key_Escape);
    QTRY_VERIFY(!box()->view()->isVisible());
    QCOMPARE(box()->lineEdit()->selectedText(), QStringLiteral("Beta"));
    QTest::keyClicks(box()->lineEdit(), "Admin");
    QCOMPARE(box()->currentText(), QStringLiteral("Admin"));
}

void TstHwMain::lockedBoxSaysWhy()
{
    open(QByteArray());
    choose("Alpha");
    QCOMPARE(box()->toolTip(), QString());
    button()->click();
    QVERIFY(box()->toolTip().contains("entry runs"));
    QCOMPARE(box()->accessibleDescription(), box()->toolTip());
    auto dialog = whenModal([](QWidget*) { QTest::keyClick(messageEdit(), Qt::Key_Return); });
    button()->click();
    QVERIFY(*dialog);
    QVERIFY(box()->toolTip().contains("being written")); // for the moment that takes
    settle();
    QCOMPARE(box()->toolTip(), QString());
    blockLog();
    FmHourwell->close();
    delete FmHourwell;
    FmHourwell = nullptr;
    open(QByteArray(), FLogFileName);
    choose("Alpha");
    startStopFailing("typed");
    QVERIFY(!box()->isEnabled());
    QVERIFY(box()->toolTip().contains("not yet in the log"));
    // The row not yet in the log looks apart and says why.
    const QModelIndex pending = rows()->index(0, TEntryList::TextColumn);
    QVERIFY(rows()->data(pending, Qt::FontRole).value<QFont>().italic());
    QVERIFY(rows()->data(pending, Qt::ToolTipRole).toString().contains("Not yet in the log"));
}

QTEST_MAIN(TstHwMain)
#include "tst_hwmain.moc"
