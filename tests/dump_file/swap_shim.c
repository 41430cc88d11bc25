/*
 * swap_shim.c: puts another entry in place of a dump file's name at the very
 * moment the tool opens that name, as a user racing the tool would (LD_PRELOAD,
 * for tests/dump_file/test_dump_swap.py).
 *
 *   QIRT_SWAP_NAME=out      the name (as the tool passes it to openat)
 *   QIRT_SWAP_AT=create     before the open that makes the free name (O_CREAT)
 *               open        before the open of a name that was looked at
 *   QIRT_SWAP_TIMES=n       at that many such opens (default 1): the k-th one
 *                           first renames "swap.<k-1>", an entry of the same
 *                           directory, over the name
 *
 * Every other open goes to the system as it is.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

typedef int (*openat_fn)(int, const char *, int, ...);

static unsigned swapped;

static void swap_before(int dirfd, const char *name, int flags)
{
    const char *want = getenv("QIRT_SWAP_NAME");
    const char *at = getenv("QIRT_SWAP_AT");
    const char *times = getenv("QIRT_SWAP_TIMES");
    if (want == NULL || at == NULL || strcmp(name, want) != 0 || (flags & O_ACCMODE) != O_WRONLY) {
        return;
    }
    if ((strcmp(at, "create") == 0) != ((flags & O_CREAT) != 0)) {
        return;
    }
    if (swapped >= (times != NULL ? (unsigned)strtoul(times, NULL, 10) : 1u)) {
        return;
    }
    char from[64];
    snprintf(from, sizeof(from), "swap.%u", swapped++);
    renameat(dirfd, from, dirfd, name);
}

static int open_at(const char *symbol, int dirfd, const char *name, int flags, mode_t mode)
{
    openat_fn real = (openat_fn)dlsym(RTLD_NEXT, symbol);
    swap_before(dirfd, name, flags);
    return real(dirfd, name, flags, mode);
}

int openat(int dirfd, const char *name, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    return open_at("openat", dirfd, name, flags, mode);
}

int openat64(int dirfd, const char *name, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    return open_at("openat64", dirfd, name, flags, mode);
}
