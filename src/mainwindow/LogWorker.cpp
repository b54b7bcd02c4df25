/*
 * Runs posted jobs in order on a thread of its own, which the first post starts. FMutex guards the
 * queue, the mark of a running job and the ending flag; FWake brings the thread a job or the end,
 * and FIdle tells waiters that the queue has drained.
 */
#include "LogWorker.h"

LogWorker::LogWorker(QObject* parent) : QObject(parent) {}

LogWorker::~LogWorker()
{
    {
        const QMutexLocker locked(&FMutex);
        FEnding = true;
        FWake.wakeAll();
    }
    // The loop ends on an empty queue alone, so this wait lasts until the jobs still queued have
    // run.
    if (FThread) {
        FThread->wait();
        delete FThread;
    }
}

void LogWorker::post(std::function<void()> job)
{
    const QMutexLocker locked(&FMutex);
    // Started with the first job: a window's start-up makes none before its first paint.
    if (!FThread) {
        FThread = QThread::create([this] { runJobs(); });
        FThread->setObjectName(QStringLiteral("LogWorker"));
        FThread->start();
    }
    const bool wasIdle = FJobs.empty() && FRunning == 0;
    FJobs.push_back(std::move(job));
    FWake.wakeOne();
    if (wasIdle)
        emit busyChanged(true);
}

int LogWorker::queued() const
{
    const QMutexLocker locked(&FMutex);
    return int(FJobs.size()) + FRunning;
}

void LogWorker::waitForIdle()
{
    QMutexLocker locked(&FMutex);
    while (!FJobs.empty() || FRunning > 0)
        FIdle.wait(&FMutex);
}

void LogWorker::runJobs()
{
    QMutexLocker locked(&FMutex);
    for (;;) {
        while (FJobs.empty() && !FEnding)
            FWake.wait(&FMutex);
        if (FJobs.empty())
            return; // ending, and nothing left to do
        std::function<void()> job = std::move(FJobs.front());
        FJobs.pop_front();
        // Set before the lock is released: the job has left the queue, and without this mark
        // waitForIdle could return while it runs.
        FRunning = 1;
        locked.unlock();
        job();
        job = nullptr; // what it holds goes here, not on the window's thread
        locked.relock();
        FRunning = 0;
        if (FJobs.empty()) {
            FIdle.wakeAll();
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // A job posted before this call is delivered makes the count nonzero; its own
                    // drain then reports idle.
                    if (queued() == 0)
                        emit busyChanged(false);
                },
                Qt::QueuedConnection);
        }
    }
}
