#include "NameListing.h"

void NameListing::noteOwnWrite(const ChangeStamps& stamps)
{
    if (stamps.before == FStamp && stamps.after)
        FStamp = *stamps.after;
}

void NameListing::noteStart(const BookStore::Names& listed)
{
    FListed = true;
    if (!listed.error)
        FStamp = listed.stamp;
}

void NameListing::relist(const NameList& known)
{
    // Nothing here holds on to the names asked with: they are the caller's, which change
    // as soon as the answer comes, and a copy held would then be a second list of all.
    if (FRunning) {
        FAgain = true;
        return;
    }
    FRunning = true;
    FWorker.run(
        this,
        [store = &FStore, known = NameList(known), unlessAt = FStamp]() mutable {
            const NameList names = std::exchange(known, {});
            return store->listNames(names, unlessAt);
        },
        [this](const BookStore::Names& names) {
            FRunning = false;
            // Unreadable now: the names stay as they are, and the next change tries again.
            if (!names.error && !names.skipped) {
                FStamp = names.stamp;
                emit listed(names.names);
            }
            if (std::exchange(FAgain, false))
                emit wanted();
        });
}
