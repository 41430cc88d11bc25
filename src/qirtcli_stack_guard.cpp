/*
 * qirtcli_stack_guard.cpp: the guard word that the frame guards of the
 * tool's own code check, filled before main, and the hook they call when a
 * frame's guard was overwritten.
 */
#include "qirtcli_stack_guard.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <time.h>
#include <unistd.h>

namespace {

/* A zero low byte stops string overruns from reading past the guard. */
uintptr_t guardFromBytes(const unsigned char *bytes)
{
    uintptr_t word = 0;
    memcpy(&word, bytes, sizeof(word));
    return word & ~static_cast<uintptr_t>(0xff);
}

/* A file opened for reading, closed on every path. */
struct ReadOnlyFd {
    int fd;
    explicit ReadOnlyFd(const char *path) : fd(open(path, O_RDONLY | O_CLOEXEC)) {}
    ~ReadOnlyFd()
    {
        if (fd >= 0) {
            (void)close(fd);
        }
    }
    ReadOnlyFd(const ReadOnlyFd &) = delete;
    ReadOnlyFd &operator=(const ReadOnlyFd &) = delete;
};

bool readUrandom(const char *path, unsigned char *bytes, size_t len)
{
    ReadOnlyFd file(path);
    if (file.fd < 0) {
        return false;
    }
    size_t got = 0;
    while (got < len) {
        ssize_t n = read(file.fd, bytes + got, len - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    return got == len;
}

/* SplitMix64's finalizer: every input bit reaches every output bit. */
uint64_t mix64(uint64_t x)
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

/* No source of randomness: what differs between processes and between calls. */
uintptr_t guardFromMix(void)
{
    static uint64_t calls = 0;
    struct timespec realtime = {};
    struct timespec monotonic = {};
    (void)clock_gettime(CLOCK_REALTIME, &realtime);
    (void)clock_gettime(CLOCK_MONOTONIC, &monotonic);
    int local = 0;
    const uint64_t inputs[] = {
        static_cast<uint64_t>(realtime.tv_sec) * 1000000000ULL + static_cast<uint64_t>(realtime.tv_nsec),
        static_cast<uint64_t>(monotonic.tv_sec) * 1000000000ULL + static_cast<uint64_t>(monotonic.tv_nsec),
        static_cast<uint64_t>(getpid()),
        reinterpret_cast<uintptr_t>(&local),
        reinterpret_cast<uintptr_t>(&calls),
        reinterpret_cast<uintptr_t>(&clock_gettime),
        ++calls,
    };
    uint64_t h = 0x5a17c0de5a17c0deULL;
    for (uint64_t in : inputs) {
        h = mix64(h ^ in);
    }
    unsigned char bytes[sizeof(uintptr_t)];
    memcpy(bytes, &h, sizeof(bytes));
    return guardFromBytes(bytes);
}

} // namespace

int stack_guard_word(const unsigned char *atRandom, const char *urandomPath, uintptr_t *word)
{
    if (atRandom != nullptr) {
        /* The first bytes, as the C library takes its own guard. */
        *word = guardFromBytes(atRandom);
        return STACK_GUARD_AT_RANDOM;
    }
    unsigned char bytes[sizeof(uintptr_t)];
    if (urandomPath != nullptr && readUrandom(urandomPath, bytes, sizeof(bytes))) {
        *word = guardFromBytes(bytes);
        return STACK_GUARD_URANDOM;
    }
    *word = guardFromMix();
    return STACK_GUARD_MIXED;
}

/*
 * The guard word for targets whose stack protection reads a global guard
 * (AArch64), and the hook the frame guards call. Both are hidden: they serve
 * the tool's own code alone, and the C library and every other library keep
 * theirs. The word is filled before main runs; the constructor itself
 * carries no frame guard, since it changes the word.
 */
extern "C" {
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the compiler's name for the word
__attribute__((visibility("hidden"))) uintptr_t __stack_chk_guard = 0;

__attribute__((constructor(101), no_stack_protector)) static void qirtcli_stack_guard_init(void)
{
    uintptr_t guard = 0;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): getauxval gives the address of the bytes as an integer
    (void)stack_guard_word(reinterpret_cast<const unsigned char *>(getauxval(AT_RANDOM)), "/dev/urandom", &guard);
    __stack_chk_guard = guard;
}

// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the compiler's name for the hook
__attribute__((visibility("hidden"), noreturn)) void __stack_chk_fail(void)
{
    static const char msg[] = "\n\nFATAL: __stack_chk_fail: Stack corruption detected";
    fflush(stdout);
    ssize_t ignored = write(STDOUT_FILENO, msg, sizeof(msg) - 1);
    (void)ignored;
    abort();
}
}
