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
    if (FRunning) {
        FAgain = known;
        return;
    }
    FRunning = true;
    FWorker.run(
        this,
        [store = &FStore, known, unlessAt = FStamp] { return store->listNames(known, unlessAt); },
        [this, count = known.size()](const BookStore::Names& names) {
            FRunning = false;
            // Unreadable now: the names stay as they are, and the next change tries again.
            if (!names.error && !names.skipped) {
                FStamp = names.stamp;
                emit listed(names.names, count);
            }
            if (std::optional<NameList> again = std::exchange(FAgain, std::nullopt))
                relist(*again);
        });
}
