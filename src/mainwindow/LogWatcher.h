#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

// Watches the log's file and its folder (and, for a log linked into a synced folder, the
// folder it lives in): touched follows a burst of changes once, a moment after it began.
// Whether the log really changed is for the one who knows its own writes to tell: the
// program's own renames of the log and its record touch the folder too.
class LogWatcher : public QObject
{
    Q_OBJECT

public:
    static constexpr int SettleMilliseconds = 100;

    LogWatcher(const QString& logFileName, const QString& folder, QObject* parent = nullptr);

signals:
    void touched();

private:
    void seen();

    QString FFileName;
    QFileSystemWatcher FWatcher;
    QTimer FSettle;
};
