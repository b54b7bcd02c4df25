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

    explicit LogWatcher(const QString& logFileName, QObject* parent = nullptr);
    // Begins to watch: the file, its folder and the folder it lives in, links followed.
    void start(const QString& folder);

signals:
    void touched();

private:
    void seen();

    QString FFileName;
    QFileSystemWatcher FWatcher;
    QTimer FSettle;
};
