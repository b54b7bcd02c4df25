// The window on a large history, each step until the work behind the window is done:
// opening it, until its project names are listed, choosing the largest project, typing the
// project's name letter by letter, pressing Start (until the program is idle again), a Stop from
// the dialog's Enter until the entry is on disk, the first name typed after it (another project's,
// which is read), an in-place edit of a row's text until it is on disk, and a section another
// program appends, until its name is in the box, with the longest the window did not answer. usage:
// bench_window LOG PROJECT [OTHER_PROJECT]   (the other: the log's first other name)
#include "EntryBook.h"
#include "HwLog.h"
#include "HwMain.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

double msSince(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Until the work behind the window is done and every event it posted is handled.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    FmHourwell->Book()->settle();
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc != 3 && argc != 4)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const QString project = QString::fromLocal8Bit(argv[2]);
    QString other = argc == 4 ? QString::fromLocal8Bit(argv[3]) : QString();
    QElapsedTimer timer;
    timer.start();
    FmHourwell = new TFmHourwell(nullptr, path);
    FmLogMessage = new TFmLogMessage(FmHourwell);
    FmHourwell->show();
    settle();
    const double open = msSince(timer);
    auto* box = FmHourwell->findChild<QComboBox*>("CBProject");
    auto* button = FmHourwell->findChild<QPushButton*>("BtStartStop");
    auto* view = FmHourwell->findChild<QAbstractItemView*>("ListView");
    while (box->count() == 0)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    settle();
    const double listed = msSince(timer);
    for (int i = 0; other.isEmpty() && i < box->count(); ++i) {
        if (box->itemText(i) != project)
            other = box->itemText(i);
    }

    timer.restart();
    box->setEditText(project);
    settle(); // until the rows are read and shown
    view->viewport()->repaint();
    const double choose = msSince(timer);
    const int rows = view->model()->rowCount();

    timer.restart();
    for (int i = 1; i <= project.size(); ++i)
        box->setEditText(project.left(i));
    settle();
    const double typing = msSince(timer) / project.size();

    timer.restart();
    button->click();
    settle();
    view->viewport()->repaint();
    const double start = msSince(timer);

    double stop = 0;
    QTimer::singleShot(0, [&] {
        auto* edit = FmLogMessage->findChild<QLineEdit*>("EdLogMessage");
        edit->setText(QStringLiteral("Größe € – benchmark"));
        timer.restart();
        FmLogMessage->accept();
    });
    button->click();
    settle(); // until the entry is written and the list shows it
    stop = msSince(timer);

    // The window's own write changed the file: a name typed now is known without listing
    // the names again.
    timer.restart();
    box->setEditText(other);
    view->viewport()->repaint();
    settle();
    const double typedAfter = msSince(timer);

    box->setEditText(project);
    settle();
    const QModelIndex last = view->model()->index(view->model()->rowCount() - 1, 0);
    timer.restart();
    view->model()->setData(last, QStringLiteral("edited in place – Größe"), Qt::EditRole);
    view->viewport()->repaint();
    settle();
    const double edit = msSince(timer);

    // Another program appends a section: until its name is in the box, and the longest
    // the window did not answer meanwhile.
    {
        QFile log(path);
        log.open(QIODevice::ReadOnly);
        const bool utf16 = log.read(2) == "\xff\xfe"; // in the log's own encoding
        log.close();
        log.open(QIODevice::Append);
        const QString section = QStringLiteral("[Appended by a script]\r\nk=v\r\n");
        if (utf16)
            log.write(reinterpret_cast<const char*>(section.utf16()), section.size() * 2);
        else
            log.write(section.toUtf8());
    }
    timer.restart();
    // A tick every 10 ms: the longest gap between two is the longest the window was busy.
    double longest = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, msSince(sinceTick));
        sinceTick.restart();
    });
    tick.start(10);
    while (box->findText(QStringLiteral("Appended by a script")) < 0 && timer.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    longest = std::max(longest, msSince(sinceTick));
    const double appended = msSince(timer);

    std::printf("| %.0f | %.0f | %d | %.1f | %.2f | %.1f | %.1f | %.1f | %.1f | %.0f | %.1f |\n",
                open, listed, rows, choose, typing, start, stop, typedAfter, edit, appended,
                longest);
    delete FmHourwell;
    return 0;
}
