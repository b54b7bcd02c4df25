/*
 * Counters updated while counting is 1; write adds counting itself, so no other nonzero value.
 */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct OutsideCounts
{
    int counting;
    size_t bytesRead;
    size_t bytesSearched;
    size_t fileCalls;
    size_t largestBlock;
};
extern struct OutsideCounts outsideCounts;

#ifdef __cplusplus
}
#endif
