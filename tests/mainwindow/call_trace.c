// The calls of call_trace.h, recorded while tracing is set, then made as the C library
// makes them.
#define _GNU_SOURCE
#include "call_trace.h"

#include <dlfcn.h>
#include <string.h>
#include <sys/stat.h>

// Valid from index 0 to traceCount - 1. A test sets traceCount to 0 before it sets tracing; old
// events beyond the count are not cleared.
struct TraceEvent traceEvents[TraceCapacity];
int traceCount;
int tracing;

// Once TraceCapacity events are stored, further ones are dropped, so the array is never overrun.
static void note(char kind, const char* path)
{
    if (!tracing || traceCount >= TraceCapacity)
        return;
    struct TraceEvent* event = &traceEvents[traceCount++];
    event->kind = kind;
    // Keeps what follows the last slash: "/tmp/x/Projects.log" becomes "Projects.log". A null path
    // gives an empty name.
    const char* slash = path ? strrchr(path, '/') : 0;
    // strncpy() writes no final zero when the name fills the space, so the next line sets it;
    // names are cut to 119 characters.
    strncpy(event->name, slash ? slash + 1 : (path ? path : ""), sizeof event->name - 1);
    event->name[sizeof event->name - 1] = 0;
}

typedef int (*Rename)(const char*, const char*);
typedef int (*RenameAt2)(int, const char*, int, const char*, unsigned);
typedef int (*LinkAt)(int, const char*, int, const char*, int);
typedef int (*Link)(const char*, const char*);
typedef int (*Unlink)(const char*);
typedef int (*Sync)(int);

// The C library's own function of that name.
#define REAL(name, type)                                                                           \
    static type real = 0;                                                                          \
    if (!real)                                                                                     \
    real = (type)dlsym(RTLD_NEXT, name)

// Stands in front of the C library's rename(). RTLD_NEXT finds the next definition in load order;
// calling rename() by name here would recurse forever.
int rename(const char* from, const char* to)
{
    REAL("rename", Rename);
    const int result = real(from, to);
    if (result == 0)
        note('r', to);
    return result;
}

// Folder descriptors and flags are passed on but not recorded, so the event looks like one from
// rename().
int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags)
{
    REAL("renameat2", RenameAt2);
    const int result = real(fromFolder, from, toFolder, to, flags);
    if (result == 0)
        note('r', to);
    return result;
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    REAL("linkat", LinkAt);
    const int result = real(fromFolder, from, toFolder, to, flags);
    if (result == 0)
        note('l', to);
    return result;
}

int link(const char* from, const char* to)
{
    REAL("link", Link);
    const int result = real(from, to);
    if (result == 0)
        note('l', to);
    return result;
}

int unlink(const char* path)
{
    REAL("unlink", Unlink);
    const int result = real(path);
    if (result == 0)
        note('u', path);
    return result;
}

int fsync(int fd)
{
    REAL("fsync", Sync);
    struct stat what;
    // Asked before the sync, so that errno after a failed sync is the sync's own. A descriptor
    // that fstat() fails on counts as a file.
    const int folder = fstat(fd, &what) == 0 && S_ISDIR(what.st_mode);
    const int result = real(fd);
    if (result == 0)
        note(folder ? 'd' : 'f', "");
    return result;
}

int fdatasync(int fd)
{
    REAL("fdatasync", Sync);
    const int result = real(fd);
    // Noted as a file's sync without looking at what the descriptor is.
    if (result == 0)
        note('f', "");
    return result;
}

// Syncs the whole file system, so the tests accept 's' wherever they accept a folder's 'd'.
int syncfs(int fd)
{
    REAL("syncfs", Sync);
    const int result = real(fd);
    if (result == 0)
        note('s', "");
    return result;
}
