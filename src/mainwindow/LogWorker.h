#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QWaitCondition>
#include <deque>
#include <functional>

// The one thread that reads and writes the log and the record, a job at a time in the
// order asked, so that the window never waits for the disk: a lock held by another
// copy, a slow or network folder, a large log. A job's answer comes back to the thread
// of the object it is for, in the order the jobs ran; one for an object gone is dropped.
class LogWorker : public QObject
{
    Q_OBJECT

public:
    explicit LogWorker(QObject* parent = nullptr);
    ~LogWorker() override; // runs what was asked, then ends

    // Runs job after everything asked before.
    void post(std::function<void()> job);
    // Runs job there, then done with its result on context's thread.
    template <typename Job, typename Done> void run(QObject* context, Job job, Done done)
    {
        post([context = QPointer<QObject>(context), job = std::move(job),
              done = std::move(done)]() mutable {
            auto result = job();
            if (!context)
                return;
            QMetaObject::invokeMethod(
                context.data(),
                [context, done = std::move(done), result = std::move(result)]() mutable {
                    if (context)
                        done(std::move(result));
                },
                Qt::QueuedConnection);
        });
    }

    // Jobs asked for and not yet done.
    int queued() const;
    // Blocks until every job asked for so far is done: for the end of the program, and
    // for tests.
    void waitForIdle();

signals:
    // The queue became busy or idle; told on the thread that made the worker.
    void busyChanged(bool busy);

private:
    void runJobs();

    mutable QMutex FMutex;
    QWaitCondition FWake, FIdle;
    std::deque<std::function<void()>> FJobs;
    int FRunning = 0;
    bool FEnding = false;
    QThread* FThread = nullptr;
};
