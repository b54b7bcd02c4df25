#pragma once

#include <cerrno>

// Where the store's file-system calls may be made to fail in the tests: each call site
// names its step, and a test's hook gives an errno to fail it with. The program sets no
// hook, so every step goes ahead.
namespace FaultPoint {

extern int (*hook)(const char* step);

// The errno the step fails with, or 0.
inline int at(const char* step)
{
    return hook ? hook(step) : 0;
}

// True, with errno set, when the tests fail the step; put before a call that must then
// not run at all.
inline bool injected(const char* step)
{
    if (const int error = at(step)) {
        errno = error;
        return true;
    }
    return false;
}

// True when a step that ran failed, as the call did or as the tests say.
inline bool failed(const char* step, bool callFailed)
{
    if (const int injected = at(step)) {
        errno = injected;
        return true;
    }
    return callFailed;
}

} // namespace FaultPoint
