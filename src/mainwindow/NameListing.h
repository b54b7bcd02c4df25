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
    // Lists the names again if the file changed since: listed follows with those known
    // lacks. A call while a listing runs asks for one more after it (wanted).
    void relist(const NameList& known);

signals:
    void listed(const NameList& names);
    // Names were asked for while a listing ran: the caller's, as they are now, are to be
    // given to relist.
    void wanted();

private:
    LogWorker& FWorker;
    BookStore& FStore;
    FileStamp FStamp; // the file as it was when its names were listed
    bool FListed = false;
    bool FRunning = false;
    bool FAgain = false; // asked for while one ran
};
