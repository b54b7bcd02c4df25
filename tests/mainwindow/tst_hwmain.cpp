#include "ErrorDisplay.h"
#include "HandlerBoundary.h"
#include "HwLog.h"
#include "HwMain.h"
#include "ModalHelper.h"
#include "ui_HwMain.h"

#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

namespace {

const QByteArray ThreeProjects = "[Gamma]\n"
                                 "01/02/12 08:00:00 - 01/02/12 09:00:00=g1\n"
                                 "[Alpha]\n"
                                 "03/03/12 09:15:02 - 03/03/12 11:40:57=Review of chapter 2\n"
                                 "03/03/12 13:05:00 - 03/03/12 13:20:41=Application Terminated\n"
                                 "[Beta]\n"
                                 "04/03/12 08:00:00 - 04/03/12 09:00:00=b1\n";

const QDateTime Morning(QDate(2026, 12, 14), QTime(9, 15, 2));

} // namespace

class TstHwMain : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startupListsProjectsInFileOrder_data();
    void startupListsProjectsInFileOrder();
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

private:
    void open(const QByteArray& contents, const QString& logFileName = QString());
    QByteArray logBytes() const;
    void choose(const QString& text);
    void startStop(const QString& typed);
    QStringList rowTexts() const;
    void blockLog();
    void unblockLog();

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

void TstHwMain::open(const QByteArray& contents, const QString& logFileName)
{
    if (!contents.isNull()) {
        QFile file(FLogFileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    if (!logFileName.isEmpty())
        FLogFileName = logFileName;
    FmHourwell = new TFmHourwell(nullptr, FLogFileName);
    FmLogMessage = new TFmLogMessage(FmHourwell);
    FmHourwell->Now = [this] { return FClock; };
    FmHourwell->show();
    QVERIFY(QTest::qWaitForWindowExposed(FmHourwell));
}

QByteArray TstHwMain::logBytes() const
{
    QFile file(FLogFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TstHwMain::choose(const QString& text)
{
    // Sets the text as typing or picking would, change signal included.
    FmHourwell->ui->CBProject->setEditText(text);
}

// Clicks the button; when it stops an entry, types the text into the dialog.
void TstHwMain::startStop(const QString& typed)
{
    auto ran = whenModal([typed](QWidget*) {
        QTest::keyClicks(FmLogMessage->EdLogMessage, typed);
        QTest::keyClick(FmLogMessage->EdLogMessage, Qt::Key_Return);
    });
    QTest::mouseClick(FmHourwell->ui->BtStartStop, Qt::LeftButton); // start
    QTest::mouseClick(FmHourwell->ui->BtStartStop, Qt::LeftButton); // stop
    QVERIFY(*ran);
}

QStringList TstHwMain::rowTexts() const
{
    QStringList texts;
    for (int i = 0; i < FmHourwell->Entries->count(); ++i) {
        const TEntryList& rows = *FmHourwell->Entries;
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
    Ui::TFmHourwell& ui = *FmHourwell->ui;
    QStringList items;
    for (int i = 0; i < ui.CBProject->count(); ++i)
        items.append(ui.CBProject->itemText(i));
    QCOMPARE(items, projects);
    QCOMPARE(ui.CBProject->currentText(), QString());
    QVERIFY(!ui.BtStartStop->isEnabled());
    QCOMPARE(ui.BtStartStop->text(), QStringLiteral("&Start"));
    QCOMPARE(FmHourwell->Entries->count(), 0);
    QCOMPARE(FmHourwell->windowTitle(), QStringLiteral("Hourwell"));
    QCOMPARE(ui.LbProject->buddy(), ui.CBProject);
}

void TstHwMain::choosingProject_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("rows");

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
    QFETCH(int, rows);
    open(ThreeProjects);
    choose("Beta");
    QCOMPARE(FmHourwell->Entries->count(), 1);
    choose(typed);
    QCOMPARE(FmHourwell->ui->BtStartStop->isEnabled(), enabled);
    QCOMPARE(FmHourwell->Entries->count(), rows);
}

void TstHwMain::otherLetterCaseIsTheSameProjectWrittenAsTyped()
{
    open(ThreeProjects);
    choose("alpha");
    QMetaObject::invokeMethod(FmHourwell->ui->BtStartStop, "click");
    QCOMPARE(FmHourwell->ui->CBProject->count(), 3);
    QCOMPARE(FmHourwell->Entries->count(), 3);
    auto ran = whenModal([](QWidget*) { FmLogMessage->accept(); });
    FmHourwell->ui->BtStartStop->click();
    QVERIFY(*ran);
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
    FmHourwell->ui->BtStartStop->click();
    Ui::TFmHourwell& ui = *FmHourwell->ui;
    QCOMPARE(ui.CBProject->count(), 4);
    QCOMPARE(ui.CBProject->itemText(3), QStringLiteral("Delta"));
    QCOMPARE(ui.CBProject->currentIndex(), 3);
    QCOMPARE(rowTexts(), QStringList{"|12/14/26 09:15:02|"});
    QVERIFY(!ui.CBProject->isEnabled());
    QCOMPARE(ui.BtStartStop->text(), QStringLiteral("&Stop"));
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
    FmHourwell->ui->BtStartStop->click();
    FClock = stop;
    auto ran = whenModal([typed](QWidget*) {
        QVERIFY(FmLogMessage->EdLogMessage->text().isEmpty());
        QTest::keyClicks(FmLogMessage->EdLogMessage, typed);
        QTest::keyClick(FmLogMessage->EdLogMessage, Qt::Key_Return);
    });
    FmHourwell->ui->BtStartStop->click();
    QVERIFY(*ran);
    QCOMPARE(FmHourwell->ui->BtStartStop->text(), QStringLiteral("&Start"));
    QVERIFY(FmHourwell->ui->CBProject->isEnabled());
    QCOMPARE(logBytes(), ThreeProjects + line + "\n");
    QCOMPARE(FmHourwell->Entries->text(1).toString(), typed);

    // A second stop shows an empty edit box again.
    startStop("again");
    QVERIFY(logBytes().endsWith("=again\n"));
}

void TstHwMain::closeWhileIdleWritesNothing()
{
    open(ThreeProjects);
    choose("Alpha");
    QVERIFY(FmHourwell->close());
    QCOMPARE(logBytes(), ThreeProjects);
}

void TstHwMain::closeWhileTimingStoresWithoutDialog()
{
    open(QByteArray());
    choose("Alpha");
    FmHourwell->ui->BtStartStop->click();
    FClock = Morning.addSecs(60);
    auto dialog = whenModal([](QWidget* modal) { modal->close(); });
    QVERIFY(FmHourwell->close());
    QVERIFY(!FmHourwell->isVisible());
    QCOMPARE(logBytes(),
             QByteArray("[Alpha]\n12/14/26 09:15:02 - 12/14/26 09:16:02=Application Terminated\n"));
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

    QString boxText, boxTitle;
    std::unique_ptr<ModalWatch> box;
    auto dialog = whenModal([&](QWidget* modal) {
        if (modal == FmLogMessage) {
            QTest::keyClicks(FmLogMessage->EdLogMessage, "first");
            QTest::keyClick(FmLogMessage->EdLogMessage, Qt::Key_Return);
            box = whenModal([&](QWidget* error) {
                boxText = static_cast<QMessageBox*>(error)->text();
                boxTitle = error->windowTitle();
                static_cast<QMessageBox*>(error)->button(QMessageBox::Ok)->click();
            });
        }
    });
    FmHourwell->ui->BtStartStop->click();
    FmHourwell->ui->BtStartStop->click();
    QVERIFY(*dialog);
    QVERIFY(box && *box);
    QCOMPARE(boxText, "In " + FLogFileName + " kann nicht geschrieben werden.");
    QCOMPARE(boxTitle, QStringLiteral("tst_hwmain"));
    QCOMPARE(FmHourwell->ui->BtStartStop->text(), QStringLiteral("&Start"));
    QVERIFY(!FmHourwell->ui->CBProject->isEnabled());
    QCOMPARE(rowTexts(), QStringList{"first|12/14/26 09:15:02|12/14/26 09:15:02"});

    unblockLog();
    FClock = Morning.addSecs(60);
    if (byClosing) {
        QVERIFY(FmHourwell->close());
        QCOMPARE(logBytes(), QByteArray("[Alpha]\n12/14/26 09:15:02 - 12/14/26 09:15:02=first\n"));
    } else {
        startStop("second");
        QCOMPARE(logBytes(), QByteArray("[Alpha]\n12/14/26 09:15:02 - 12/14/26 09:15:02=first\n"
                                        "12/14/26 09:16:02 - 12/14/26 09:16:02=second\n"));
        QVERIFY(FmHourwell->ui->CBProject->isEnabled());
    }
}

void TstHwMain::failedWriteWhileClosingKeepsWindowOpen()
{
    blockLog();
    open(QByteArray(), FLogFileName);
    choose("Alpha");
    FmHourwell->ui->BtStartStop->click();
    for (int attempt = 0; attempt < 2; ++attempt) {
        FClock = Morning.addSecs(60 * (attempt + 1));
        auto box = whenModal([](QWidget* error) {
            static_cast<QMessageBox*>(error)->button(QMessageBox::Ok)->click();
        });
        QVERIFY(!FmHourwell->close());
        QVERIFY(*box);
        QVERIFY(FmHourwell->isVisible());
        QCOMPARE(FmHourwell->ui->BtStartStop->text(), QStringLiteral("&Stop"));
    }
    QCOMPARE(FErrors.size(), 2);
    unblockLog();
    QVERIFY(FmHourwell->close());
    // The stop time is that of the first attempt.
    QCOMPARE(logBytes(),
             QByteArray("[Alpha]\n12/14/26 09:15:02 - 12/14/26 09:16:02=Application Terminated\n"));
}

void TstHwMain::editedTextIsStoredAtCommit()
{
    open(ThreeProjects);
    choose("Alpha");
    TEntryListView* view = FmHourwell->ui->ListView;
    const auto editRow = [&](int row, const QString& text) {
        // F2 on the start column still edits the row's text.
        view->setCurrentIndex(FmHourwell->Entries->index(row, TEntryList::StartColumn));
        view->setFocus();
        QTest::keyClick(view, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(
            view->indexWidget(FmHourwell->Entries->index(row, TEntryList::TextColumn)));
        if (!editor)
            return false;
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents(); // the view commits the edit queued
        return true;
    };

    QApplication::setActiveWindow(FmHourwell);
    QVERIFY(editRow(0, "Reviewed chapter 2"));
    QVERIFY2(
        logBytes().contains("[Alpha]\n03/03/12 09:15:02 - 03/03/12 11:40:57=Reviewed chapter 2\n"),
        logBytes().constData());
    QCOMPARE(FmHourwell->Entries->start(0).toString(), QStringLiteral("03/03/12 09:15:02"));

    // While timing, older rows are stored at once and the open row waits for its stop.
    FmHourwell->ui->BtStartStop->click();
    QVERIFY(editRow(1, "Terminated, then edited"));
    QByteArray log = logBytes();
    QVERIFY2(log.contains("13:20:41=Terminated, then edited\n[Beta]"), log.constData());
    QVERIFY(!log.contains("12/14/26"));
    QVERIFY(!FmHourwell->ui->CBProject->isEnabled());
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
    FmHourwell->ui->BtStartStop->click();
    if (dialogOpen) {
        auto ran = whenModal([typed](QWidget*) {
            QTest::keyClicks(FmLogMessage->EdLogMessage, typed);
            FmHourwell->Terminate();
        });
        FmHourwell->ui->BtStartStop->click();
        QVERIFY(*ran);
    } else {
        FmHourwell->Terminate();
    }
    QVERIFY(!FmHourwell->isVisible());
    QCOMPARE(logBytes(), "[Alpha]\n12/14/26 09:15:02 - 12/14/26 09:15:02=" + stored + "\n");
}

void TstHwMain::keyboard()
{
    open(ThreeProjects);
    FmHourwell->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FmHourwell));
    Ui::TFmHourwell& ui = *FmHourwell->ui;
    ui.CBProject->setFocus();
    QTest::keyClicks(ui.CBProject, "Beta");
    QCOMPARE(QApplication::focusWidget(), ui.CBProject);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), ui.BtStartStop);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), ui.ListView);

    // Alt+S presses the button in both captions (a pressed look first, then the click).
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
    QTRY_COMPARE(ui.BtStartStop->text(), QStringLiteral("&Stop"));
    auto ran = whenModal([](QWidget*) {
        QTest::keyClicks(FmLogMessage->EdLogMessage, "by keyboard");
        QTest::keyClick(FmLogMessage->EdLogMessage, Qt::Key_Return);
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
    Ui::TFmHourwell& ui = *FmHourwell->ui;
    const QRect box = ui.CBProject->geometry();
    const QRect button = ui.BtStartStop->geometry();
    const QRect list = ui.ListView->geometry();
    const int timeWidth = ui.ListView->header()->sectionSize(TEntryList::StartColumn);
    QVERIFY(timeWidth >= 110);
    QCOMPARE(list.bottom(), FmHourwell->height() - 1 - 8);
    QCOMPARE(FmHourwell->width() - 1 - button.right(), 8);

    FmHourwell->resize(588, 265);
    QTest::qWait(20);
    QCOMPARE(ui.CBProject->width(), box.width() + 100);
    QCOMPARE(ui.ListView->width(), list.width() + 100);
    QCOMPARE(ui.BtStartStop->x(), button.x() + 100);
    QCOMPARE(ui.ListView->height(), list.height());
    QHeaderView* header = ui.ListView->header();
    QCOMPARE(header->sectionSize(TEntryList::StartColumn), timeWidth);
    QCOMPARE(header->sectionSize(TEntryList::StopColumn), timeWidth);
    QCOMPARE(header->sectionSize(TEntryList::TextColumn) + 2 * timeWidth,
             ui.ListView->viewport()->width());
}

QTEST_MAIN(TstHwMain)
#include "tst_hwmain.moc"
