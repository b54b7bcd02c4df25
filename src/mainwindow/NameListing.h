#pragma once

#include "BookStore.h"
#include "LogWorker.h"

#include <QObject>

// The project names of the log, listed on the worker: once at the start, and again when
// the file changed since (a pass over every byte of it).
class NameListing : public QObject
{
    Q_OBJECT

public:
    NameListing(LogWorker& worker, BookStore& store, QObject* parent = nullptr)
        : QObject(parent), FWorker(worker), FStore(store)
    {
    }

    // Whether the names have been listed; until then a name typed is looked up alone.
    bool isListed() const { return FListed; }
    // The file as it was when they were listed; none before.
    std::optional<FileStamp> listedStamp() const
    {
        return FListed ? std::optional(FStamp) : std::nullopt;
    }
    // The program's own write took the file from before to after, adding no name the
    // window lacks: names listed at before are those at after.
    void noteOwnWrite(const ChangeStamps& stamps);
    void noteStart(const BookStore::Names& listed);
    // Lists the names again if the file changed since, with known's that the file lacks
    // after the file's: listed follows. A call while a listing runs makes one more after it.
    void relist(const NameList& known);

signals:
    // knownCount: how many of the names given to relist are in names.
    void listed(const NameList& names, qsizetype knownCount);

private:
    LogWorker& FWorker;
    BookStore& FStore;
    FileStamp FStamp; // the file as it was when its names were listed
    bool FListed = false;
    bool FRunning = false;
    std::optional<NameList> FAgain; // asked for while one ran
};
