#pragma once

#include "BookStore.h"
#include "LogWorker.h"

#include "LockWait.h"

#include <QObject>

// The merge of the copies other computers' sync tools leave beside the log, on the
// worker: at the start (with the edits made here, always) and when copies appear. A merge
// that finds another copy's lock held is tried again in a moment, one try at a time, so
// that nothing asked meanwhile (a Start's record) waits behind it; after 30 s of that, the
// copies are told kept, as a write tells it failed.
class CopyMerging : public QObject
{
    Q_OBJECT

public:
    CopyMerging(LogWorker& worker, BookStore& store, QObject* parent = nullptr)
        : QObject(parent), FWorker(worker), FStore(store)
    {
    }

    void merge(bool always = false);
    // A merge made in another job (the start's): tried again here if it must be.
    void take(const BookStore::Merge& merge, bool always);

    // How long the tries go on in all: 30 s, less in tests.
    void setLockWait(int milliseconds) { FWait.setMilliseconds(milliseconds); }

signals:
    void merged(const QList<CopyMerge>& merges);

private:
    LogWorker& FWorker;
    BookStore& FStore;
    bool FWaiting = false; // a merge waits to try the lock again
    bool FAlways = false;  // and is to merge the edits made here, copies or not
    LockWait FWait;
};
