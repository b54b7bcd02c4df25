// What a call costs, counted outside the store: bytes read from files and looked at by
// the C library's searches, the calls that read, write or copy file data, and the
// largest block of memory asked for. The test program's own definitions of these
// functions stand in front of the C library's for every caller in it.
#define _GNU_SOURCE
#include "outside_counts.h"

#include <dlfcn.h>
#include <stddef.h>
#include <sys/types.h>

struct OutsideCounts outsideCounts;

void* __libc_malloc(size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_calloc(size_t count, size_t size);
void __libc_free(void* block);

static void noteBlock(size_t size)
{
    if (outsideCounts.counting && size > outsideCounts.largestBlock)
        outsideCounts.largestBlock = size;
}

void* malloc(size_t size)
{
    noteBlock(size);
    return __libc_malloc(size);
}

void* realloc(void* block, size_t size)
{
    noteBlock(size);
    return __libc_realloc(block, size);
}

void* calloc(size_t count, size_t size)
{
    noteBlock(count * size);
    return __libc_calloc(count, size);
}

void free(void* block)
{
    __libc_free(block);
}

typedef void* (*Search)(const void*, int, size_t);
typedef ssize_t (*Read)(int, void*, size_t);
typedef ssize_t (*ReadAt)(int, void*, size_t, off_t);
typedef ssize_t (*Write)(int, const void*, size_t);
typedef ssize_t (*Copy)(int, off_t*, int, off_t*, size_t, unsigned);

// The C library's own function of that name.
#define REAL(name, type) \
    static type real = 0; \
    if (!real) \
    real = (type)dlsym(RTLD_NEXT, name)

void* memchr(const void* bytes, int c, size_t size)
{
    REAL("memchr", Search);
    void* hit = real(bytes, c, size);
    if (outsideCounts.counting)
        outsideCounts.bytesSearched += hit ? (size_t)((const char*)hit - (const char*)bytes) + 1 : size;
    return hit;
}

void* memrchr(const void* bytes, int c, size_t size)
{
    REAL("memrchr", Search);
    void* hit = real(bytes, c, size);
    if (outsideCounts.counting)
        outsideCounts.bytesSearched += hit ? size - (size_t)((const char*)hit - (const char*)bytes) : size;
    return hit;
}

static ssize_t noteRead(ssize_t got)
{
    if (outsideCounts.counting) {
        ++outsideCounts.fileCalls;
        if (got > 0)
            outsideCounts.bytesRead += (size_t)got;
    }
    return got;
}

ssize_t read(int fd, void* into, size_t size)
{
    REAL("read", Read);
    return noteRead(real(fd, into, size));
}

ssize_t pread(int fd, void* into, size_t size, off_t at)
{
    REAL("pread", ReadAt);
    return noteRead(real(fd, into, size, at));
}

ssize_t pread64(int fd, void* into, size_t size, off_t at)
{
    REAL("pread64", ReadAt);
    return noteRead(real(fd, into, size, at));
}

ssize_t write(int fd, const void* bytes, size_t size)
{
    REAL("write", Write);
    outsideCounts.fileCalls += outsideCounts.counting;
    return real(fd, bytes, size);
}

ssize_t copy_file_range(int in, off_t* inAt, int out, off_t* outAt, size_t size, unsigned flags)
{
    REAL("copy_file_range", Copy);
    outsideCounts.fileCalls += outsideCounts.counting;
    return real(in, inAt, out, outAt, size, flags);
}
