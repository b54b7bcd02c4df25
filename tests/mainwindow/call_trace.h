#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// The file-system calls that make a change durable, in the order the program made them,
// seen from outside it: a shim in front of the C library's functions.
struct TraceEvent
{
    char kind;      // 'l' link, 'r' rename, 'u' unlink, 'f' fsync of a file, 'd' of a
                    // folder, 's' syncfs
    char name[120]; // the name given (link, rename) or taken (unlink), without its folder
};
enum
{
    TraceCapacity = 4096
};
extern struct TraceEvent traceEvents[TraceCapacity];
extern int traceCount;
extern int tracing;

#ifdef __cplusplus
}
#endif
