#include "CopyMerging.h"

#include <QTimer>

void CopyMerging::merge(bool always)
{
    FWorker.run(
        this, [store = &FStore, always] { return store->mergeCopies(always, LockTryMilliseconds); },
        [this, always](const BookStore::Merge& merge) { take(merge, always); });
}

void CopyMerging::take(const BookStore::Merge& merge, bool always)
{
    if (merge.lockHeld && !FWait)
        FWait = QDeadlineTimer(FLockWaitMilliseconds);
    if (merge.lockHeld && !FWait->hasExpired()) {
        FAlways = FAlways || always;
        if (!std::exchange(FWaiting, true))
            QTimer::singleShot(LockTryMilliseconds, this, [this] {
                FWaiting = false;
                this->merge(std::exchange(FAlways, false));
            });
        return;
    }
    FWait.reset();
    if (!merge.merges.isEmpty())
        emit merged(merge.merges);
}
