#include "FolderLock.h"

#include "EIniFileException.h"

#include <QElapsedTimer>
#include <QFile>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Often enough that a window waiting for the lock answers a screen reader at once.
constexpr int WakeMilliseconds = 25;

// The wake-up only interrupts the wait; it must not restart it.
void onWake(int) {}

int wakeSignal()
{
    static const int signal = [] {
        struct sigaction action = {};
        action.sa_handler = onWake;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGRTMIN + 1, &action, nullptr);
        return int(SIGRTMIN + 1);
    }();
    return signal;
}

// A timer that signals this thread, and no other, every WakeMilliseconds. The signal
// is let through only while the thread waits for the lock, so it interrupts nothing else.
class WakeTimer
{
public:
    WakeTimer()
    {
        sigemptyset(&FWake);
        sigaddset(&FWake, wakeSignal());
        ::pthread_sigmask(SIG_BLOCK, &FWake, &FBefore);
        struct sigevent event = {};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = wakeSignal();
        event._sigev_un._tid = pid_t(::syscall(SYS_gettid));
        FArmed = ::timer_create(CLOCK_MONOTONIC, &event, &FTimer) == 0;
        if (FArmed) {
            const long nanoseconds = WakeMilliseconds * 1000000L;
            const struct itimerspec every = {{0, nanoseconds}, {0, nanoseconds}};
            ::timer_settime(FTimer, 0, &every, nullptr);
        }
    }
    ~WakeTimer()
    {
        if (FArmed)
            ::timer_delete(FTimer);
        ::pthread_sigmask(SIG_SETMASK, &FBefore, nullptr);
    }
    bool armed() const { return FArmed; }

    bool lock(int fd) const
    {
        ::pthread_sigmask(SIG_UNBLOCK, &FWake, nullptr);
        const bool locked = ::flock(fd, FArmed ? LOCK_EX : LOCK_EX | LOCK_NB) == 0;
        const int error = errno;
        ::pthread_sigmask(SIG_BLOCK, &FWake, nullptr);
        errno = error;
        return locked;
    }

private:
    sigset_t FWake{};
    sigset_t FBefore{};
    timer_t FTimer{};
    bool FArmed = false;
};

} // namespace

FolderLock::FolderLock(const QString& folder, const QString& fileName, int waitMilliseconds)
{
    FFolder = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FFolder < 0 && errno == EACCES) {
        FIsFolder = false;
        FFolder = ::open(QFile::encodeName(folder + QStringLiteral("/.hourwell.lock")).constData(),
                         O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    if (FFolder < 0)
        throw EIniFileException::writeError(fileName);
    if (::flock(FFolder, LOCK_EX | LOCK_NB) == 0)
        return;

    QElapsedTimer waited;
    waited.start();
    const WakeTimer wake;
    for (;;) {
        if (wake.lock(FFolder))
            return;
        const bool retry = errno == EINTR || errno == EWOULDBLOCK;
        if (!retry || waited.elapsed() >= waitMilliseconds) {
            const QString cause = EIniFileException::causeOfErrno();
            ::close(FFolder);
            if (retry)
                throw EIniFileException::lockHeldBy(fileName);
            throw EIniFileException::writeError(fileName, cause);
        }
        if (!wake.armed()) // no timer to be had: wait a step the plain way
            ::usleep(WakeMilliseconds * 1000);
    }
}

bool FolderLock::syncFolder(int fileFd) const
{
    return FIsFolder ? ::fsync(FFolder) == 0 : ::syncfs(fileFd) == 0;
}

FolderLock::~FolderLock()
{
    ::close(FFolder); // releases the lock
}
