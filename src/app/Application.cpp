#include "Application.h"

#include "ErrorDisplay.h"
#include "HwLog.h"
#include "HwMain.h"
#include "Termination.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QSessionManager>
#include <QTimer>

std::unique_ptr<QWidget> readingNotice(const QString& logFileName)
{
    const QFileInfo log(logFileName);
    if (log.size() < TFmHourwell::LargeLogSize)
        return nullptr;
    auto notice = std::make_unique<QLabel>(QStringLiteral("Reading %1 (%2)…")
                                               .arg(QDir::toNativeSeparators(log.fileName()),
                                                    QLocale().formattedDataSize(log.size())));
    notice->setWindowTitle(QStringLiteral("Hourwell"));
    notice->setMargin(16);
    notice->setCursor(Qt::WaitCursor);
    notice->show();
    // Painted before the reading blocks the event loop.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    return notice;
}

int runHourwell(int& argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(HOURWELL_VERSION));
    installErrorDisplay();

    std::unique_ptr<QWidget> notice = readingNotice(TFmHourwell::DefaultLogFileName());
    FmHourwell = new TFmHourwell;
    FmLogMessage = new TFmLogMessage(FmHourwell);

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

    FmHourwell->show();
    notice.reset();
    // Decoding the icon waits until the window is on its way: it is no reason to start
    // later.
    QTimer::singleShot(0, [] {
        QIcon icon(QStringLiteral(":/icons/hourwell-48.png"));
        icon.addFile(QStringLiteral(":/icons/hourwell-256.png"));
        QApplication::setWindowIcon(icon);
    });
    application.exec();
    delete FmHourwell; // owns the dialog
    FmHourwell = nullptr;
    FmLogMessage = nullptr;
    return 0;
}
