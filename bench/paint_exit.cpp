// Loaded into a program with LD_PRELOAD: ends it, without tearing anything down, as soon
// as its first window has painted. Counts of work until the first paint (instructions,
// system calls) are then taken from outside, the same way for Hourwell and its floors.
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <unistd.h>

namespace {

class FirstPaint : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow()) {
            // After the paint's own handling and the flush to the screen that follows it.
            QTimer::singleShot(0, [] { _exit(0); });
        }
        return false;
    }
};

void watchForFirstPaint()
{
    QCoreApplication::instance()->installEventFilter(new FirstPaint);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watchForFirstPaint)
