#pragma once

#include <QDeadlineTimer>
#include <optional>

// The wait of work that found another copy holding the log's lock: the work tries the
// lock for a moment at a time, on the worker, so that nothing asked meanwhile waits behind
// it, and is tried again after a moment, until the wait's end (30 s, less in tests).
class LockWait
{
public:
    static constexpr int TryMilliseconds = 25; // a try's own wait, and the pause between

    // Whether the work is to be tried again: the lock was held, and the wait, begun when
    // it was first found held, has not ended. Otherwise the wait is over.
    bool again(bool lockHeld)
    {
        if (lockHeld && !FEnd)
            FEnd = QDeadlineTimer(FMilliseconds);
        if (lockHeld && !FEnd->hasExpired())
            return true;
        FEnd.reset();
        return false;
    }
    bool isWaiting() const { return FEnd.has_value(); }
    void reset() { FEnd.reset(); }
    void setMilliseconds(int milliseconds) { FMilliseconds = milliseconds; }

private:
    int FMilliseconds = 30000;
    std::optional<QDeadlineTimer> FEnd;
};
