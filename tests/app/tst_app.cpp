/*
 * Checks how an error reaches the user and how system signals reach a running Qt program. The rule
 * for the error text is tested on the plain function first, then through the real message box,
 * which a callback reads and closes while it is open. The tests with tables take their rows from
 * the slot of the same name ending in _data, which Qt Test calls first.
 */
#include "Application.h"
#include "ErrorDisplay.h"
#include "HwMain.h"
#include "ModalHelper.h"
#include "Termination.h"

#include <QAccessible>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

class TstApp : public QObject
{
    Q_OBJECT

private slots:
    void errorBoxText_data();
    void errorBoxText();
    void errorBoxShowsMessageUnderTitle();
    void systemSignalsReachTheEventLoop_data();
    void systemSignalsReachTheEventLoop();
};

void TstApp::errorBoxText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("text");
    QTest::newRow("letter gets a dot") << "In /x/Projects.log kann nicht geschrieben werden"
                                       << "In /x/Projects.log kann nicht geschrieben werden.";
    QTest::newRow("dot stays single") << "Done."
                                      << "Done.";
    // The closing parenthesis (0x29) sorts before the dot (0x2E) and gets none; the question mark
    // of the next row (0x3F) sorts after it and gets one.
    QTest::newRow("closing parenthesis is below the dot") << "Fails (Is a directory)"
                                                          << "Fails (Is a directory)";
    QTest::newRow("question mark is above the dot") << "Why?"
                                                    << "Why?.";
    QTest::newRow("empty stays empty") << ""
                                       << "";
    // The dot ends the first line, not the cause below it.
    QTest::newRow("the cause on a line of its own")
        << "In /x/Projects.log kann nicht geschrieben werden\nNo space left on device"
        << "In /x/Projects.log kann nicht geschrieben werden.\nNo space left on device";
}

void TstApp::errorBoxText()
{
    QFETCH(QString, message);
    QFETCH(QString, text);
    QCOMPARE(::errorBoxText(message), text);
}

void TstApp::errorBoxShowsMessageUnderTitle()
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title, text, readerValue;
    int buttons = 0;
    bool readerModal = false;
    installErrorDisplay();
    // Set up before the box opens, since this callback is what presses OK. It copies what it sees
    // into the locals above, to be compared once the box is closed.
    auto ran = whenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        // What a screen reader is told: a modal alert that reads its message.
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(box);
        readerModal = reader->state().modal && reader->role() == QAccessible::AlertMessage;
        readerValue = reader->text(QAccessible::Value);
        icon = box->icon();
        title = box->windowTitle();
        text = box->text();
        buttons = int(box->buttons().size());
        box->button(QMessageBox::Ok)->click();
    });
    showErrorBox("In /x/Projects.log kann nicht geschrieben werden");
    QVERIFY(*ran);
    QCOMPARE(icon, QMessageBox::Critical);
    // The program's name, not its file's.
    QCOMPARE(title, QStringLiteral("Hourwell"));
    QCOMPARE(text, QStringLiteral("In /x/Projects.log kann nicht geschrieben werden."));
    QCOMPARE(buttons, 1);
    QVERIFY(readerModal);
    QCOMPARE(readerValue, text);
}

void TstApp::systemSignalsReachTheEventLoop_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void TstApp::systemSignalsReachTheEventLoop()
{
    QFETCH(int, signal);
    // The watcher must stand before the signal is raised: by default each of the three signals
    // ends the process.
    TerminationWatcher watcher;
    QSignalSpy spy(&watcher, &TerminationWatcher::terminationRequested);
    std::raise(signal);
    // wait() counts only what arrives while it runs the event loop, so a notice sent straight from
    // within raise() would fail here.
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy.count(), 1);
}

QTEST_MAIN(TstApp)
#include "tst_app.moc"
