#include "LogWatcher.h"

#include <QFileInfo>

LogWatcher::LogWatcher(const QString& logFileName, QObject* parent)
    : QObject(parent), FFileName(logFileName)
{
    FWatcher.setParent(this);
    FSettle.setParent(this);
    FSettle.setSingleShot(true);
    FSettle.setInterval(SettleMilliseconds);
    connect(&FSettle, &QTimer::timeout, this, &LogWatcher::touched);
    connect(&FWatcher, &QFileSystemWatcher::fileChanged, this, &LogWatcher::seen);
    connect(&FWatcher, &QFileSystemWatcher::directoryChanged, this, &LogWatcher::seen);
}

void LogWatcher::start(const QString& folder)
{
    const QString logFileName = FFileName;
    // A write replaces the file by a rename: the folder tells of that, the file of an
    // append or an edit in place.
    FWatcher.addPath(QFileInfo(logFileName).absolutePath());
    // A log linked into a synced folder: copies and replacements show up there.
    if (!FWatcher.directories().contains(folder))
        FWatcher.addPath(folder);
    if (QFileInfo::exists(logFileName))
        FWatcher.addPath(logFileName);
}

void LogWatcher::seen()
{
    // A file replaced by a rename is no longer watched: the new one is.
    if (!FWatcher.files().contains(FFileName) && QFileInfo::exists(FFileName))
        FWatcher.addPath(FFileName);
    // Not restarted by later changes: a log written all the time is still looked at.
    if (!FSettle.isActive())
        FSettle.start();
}
