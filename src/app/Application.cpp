#include "Application.h"

#include "ErrorDisplay.h"
#include "HwLog.h"
#include "HwMain.h"
#include "Termination.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QSessionManager>
#include <QTimer>
#include <functional>
#include <utility>

namespace {

// Runs then once, after the window's first paint.
class FirstPaint : public QObject
{
public:
    FirstPaint(QWidget* window, std::function<void()> then) : FThen(std::move(then))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && FThen) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, std::exchange(FThen, {}));
        }
        return false;
    }

private:
    std::function<void()> FThen;
};

} // namespace

int runHourwell(int& argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(HOURWELL_VERSION));
    installErrorDisplay();

    FmHourwell = new TFmHourwell;

    // Ended by the system rather than by its window: store the open entry all the same.
    TerminationWatcher watcher;
    QObject::connect(&watcher, &TerminationWatcher::terminationRequested, FmHourwell,
                     [] { FmHourwell->Terminate(); });
    // A session manager's save (a checkpoint, or before a logout) stores what is pending
    // and lets the entry run on; the session's end then closes the window as a user would.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, FmHourwell,
                     [](QSessionManager&) { FmHourwell->SaveSession(); });
    QObject::connect(&application, &QGuiApplication::saveStateRequest, FmHourwell,
                     [](QSessionManager&) { FmHourwell->SaveSession(); });

    // Decoding the icon, and making the prompt, wait until the window has painted: they
    // are no reason to show it later.
    FirstPaint firstPaint(FmHourwell, [] {
        if (!FmLogMessage)
            FmLogMessage = new TFmLogMessage(FmHourwell);
        QIcon icon(QStringLiteral(":/icons/hourwell-48.png"));
        icon.addFile(QStringLiteral(":/icons/hourwell-256.png"));
        QApplication::setWindowIcon(icon);
    });
    FmHourwell->show();
    application.exec();
    delete FmHourwell; // owns the dialog
    FmHourwell = nullptr;
    FmLogMessage = nullptr;
    return 0;
}
