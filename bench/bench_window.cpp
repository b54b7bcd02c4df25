// The window on a large history: opening it, choosing the largest project, pressing Start (until
// the program is idle again), typing the project's name letter by letter, and a Stop
// from the dialog's Enter until the entry is on disk.
// usage: bench_window LOG PROJECT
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
#include <cstdio>

namespace {

double msSince(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Until every event that the work posted is handled.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc != 3)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const QString project = QString::fromLocal8Bit(argv[2]);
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

    timer.restart();
    box->setEditText(project);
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
    button->click(); // returns once the entry is written and the list shows it
    stop = msSince(timer);

    std::printf("| %.0f | %d | %.1f | %.2f | %.1f | %.1f |\n", open, rows, choose, typing, start,
                stop);
    delete FmHourwell;
    return 0;
}
