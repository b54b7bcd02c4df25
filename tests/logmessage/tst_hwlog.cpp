/*
 * Works the log message dialog as a user would, by keys, mouse and close box, while exec() blocks.
 * init() gives every test a new owner window and a new dialog, reached through the global
 * FmLogMessage. The actions are handed to whenModal() before exec() is called, and the flag it
 * returns tells afterwards whether they ran. Result code, text and position are compared once the
 * dialog has closed.
 */
#include "HwLog.h"
#include "ModalHelper.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// Looked up at every call, as each test has its own dialog. The object name must match the
// dialog's, or findChild() returns null.
QLineEdit* messageEdit()
{
    return FmLogMessage->findChild<QLineEdit*>("EdLogMessage");
}

} // namespace

class TstHwLog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void closing_data();
    void closing();
    void opensCentredWithFocusInEditBox();

private:
    QWidget* FOwner = nullptr;
};

void TstHwLog::init()
{
    FOwner = new QWidget;
    FOwner->setGeometry(200, 150, 488, 265);
    FOwner->show();
    FmLogMessage = new TFmLogMessage(FOwner);
}

void TstHwLog::cleanup()
{
    // The dialog was constructed with this owner and is not deleted separately; the global pointer
    // is cleared so that it does not outlast them.
    delete FOwner;
    FmLogMessage = nullptr;
}

void TstHwLog::closing_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("how");
    // 1 is QDialog::Accepted, 0 is QDialog::Rejected.
    QTest::addColumn<int>("result");

    QTest::newRow("Enter at once gives an empty text") << ""
                                                       << "enter" << 1;
    QTest::newRow("Enter after typing") << "Review of chapter 2"
                                        << "enter" << 1;
    QTest::newRow("OK button") << "Planning"
                               << "ok" << 1;
    QTest::newRow("close box keeps the typed text") << "Half a thought"
                                                    << "close" << 0;
    QTest::newRow("Tab to OK, then Enter") << "Tabbed"
                                           << "tab+enter" << 1;
    QTest::newRow("Escape keeps the typed text") << "Cut short"
                                                 << "escape" << 0;
    // The key that stopped the entry, pressed again, confirms it and types no "s".
    QTest::newRow("Alt+S confirms") << "Proof-reading"
                                    << "alt+s" << 1;
    // A QLineEdit takes 32767 characters by default, so 40000 would be cut short and the text
    // comparison would fail.
    QTest::newRow("longer than a line edit's default limit") << QString(40000, 'x') << "enter" << 1;
}

void TstHwLog::closing()
{
    QFETCH(QString, typed);
    QFETCH(QString, how);
    QFETCH(int, result);

    // Must be set up before exec(), which does not return until the dialog closes. The locals
    // captured by reference live on meanwhile.
    auto ran = whenModal([&](QWidget*) {
        if (typed.size() > 1000)
            messageEdit()->insert(typed); // as a paste would
        else
            QTest::keyClicks(messageEdit(), typed);
        if (how == "enter")
            QTest::keyClick(messageEdit(), Qt::Key_Return);
        else if (how == "alt+s")
            QTest::keyClick(messageEdit(), Qt::Key_S, Qt::AltModifier);
        else if (how == "tab+enter") {
            QTest::keyClick(messageEdit(), Qt::Key_Tab);
            // Focus may move only after events are handled, so this waits for it; otherwise Enter
            // could be sent to a button without focus.
            QTRY_VERIFY(FmLogMessage->findChild<QPushButton*>("BtOK")->hasFocus());
            // A dialog that ignores the key is closed later, failing the test, not hanging it.
            QTimer::singleShot(3000, FmLogMessage, [] { FmLogMessage->done(-1); });
            QTest::keyClick(FmLogMessage->findChild<QPushButton*>("BtOK"), Qt::Key_Return);
        } else if (how == "escape")
            QTest::keyClick(messageEdit(), Qt::Key_Escape);
        else if (how == "ok")
            QTest::mouseClick(FmLogMessage->findChild<QPushButton*>("BtOK"), Qt::LeftButton);
        else
            FmLogMessage->close();
    });
    // A dialog closed by the timer returns -1, which no row expects.
    QCOMPARE(FmLogMessage->exec(), result);
    QVERIFY(*ran);
    // The text is still readable because closing hides the dialog without deleting it.
    QCOMPARE(messageEdit()->text(), typed);
    QVERIFY(!FmLogMessage->isVisible());
}

void TstHwLog::opensCentredWithFocusInEditBox()
{
    QPoint centre;
    QWidget* focus = nullptr;
    bool readerModal = false;
    // Values are noted while the dialog is open, as its focus is gone afterwards. The checks wait
    // until after exec(): one failing in here would return before accept() and leave the dialog
    // open.
    auto ran = whenModal([&](QWidget*) {
        readerModal = QAccessible::queryAccessibleInterface(FmLogMessage)->state().modal;
        centre = FmLogMessage->frameGeometry().center();
        focus = QApplication::focusWidget();
        FmLogMessage->accept();
    });
    FmLogMessage->exec();
    QVERIFY(*ran);
    QCOMPARE(focus, messageEdit());
    QVERIFY(readerModal); // a screen reader keeps to the prompt
    // manhattanLength() adds both distances, so one pixel off in each direction, 1 + 1 = 2, still
    // passes as rounding.
    QVERIFY2((centre - FOwner->frameGeometry().center()).manhattanLength() <= 2,
             qPrintable(QString("%1,%2").arg(centre.x()).arg(centre.y())));
    QCOMPARE(FmLogMessage->windowTitle(), QStringLiteral("Enter log message"));
}

QTEST_MAIN(TstHwLog)
#include "tst_hwlog.moc"
