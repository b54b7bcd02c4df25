/*
 * Runs the merge as a worker job, then either emits its answer or sets a single timer for the next
 * try.
 */
#include "CopyMerging.h"

#include <QTimer>

void CopyMerging::merge(bool always)
{
    FWorker.run(
        this,
        [store = &FStore, always] { return store->mergeCopies(always, LockWait::TryMilliseconds); },
        [this, always](const BookStore::Merge& merge) { take(merge, always); });
}

void CopyMerging::take(const BookStore::Merge& merge, bool always)
{
    if (FWait.again(merge.lockHeld)) {
        // Asks that arrive while the timer is pending share its one try, so an always among them
        // must stick.
        FAlways = FAlways || always;
        if (!std::exchange(FWaiting, true))
            QTimer::singleShot(LockWait::TryMilliseconds, this, [this] {
                FWaiting = false;
                this->merge(std::exchange(FAlways, false));
            });
        return;
    }
    if (!merge.merges.isEmpty())
        emit merged(merge.merges);
}
