/* The stack-corruption hook and the guard word: its sources, and the word the tool runs on. */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <inttypes.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

extern "C" {
extern uintptr_t __stack_chk_guard;
void __stack_chk_fail(void);
}

#include "qirtcli_common.h"
#include "qirtcli_stack_guard.h"

/* AddressSanitizer stops an overrun before the frame guard sees it. */
#if defined(__SANITIZE_ADDRESS__)
#define STACK_GUARD_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STACK_GUARD_TEST_ASAN 1
#endif
#endif

static_assert(sizeof(uintptr_t) == 8 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the expected words below are 64-bit little-endian");

namespace {

/* A file holding the given bytes, removed at the end of the test. */
struct TempFile {
    std::string path;
    explicit TempFile(const std::vector<unsigned char> &bytes)
    {
        char name[] = "/tmp/qirtcli-guard-XXXXXX";
        int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        path = name;
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
    }
    ~TempFile()
    {
        unlink(path.c_str());
    }
};

/* The word of the mixed source, made in a child process of its own. */
uintptr_t mixedWordOfChild(void)
{
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        uintptr_t word = 0;
        int source = stack_guard_word(nullptr, nullptr, &word);
        if (source != STACK_GUARD_MIXED || write(fds[1], &word, sizeof(word)) != sizeof(word)) {
            _exit(1);
        }
        _exit(0);
    }
    close(fds[1]);
    uintptr_t word = 0;
    EXPECT_EQ(read(fds[0], &word, sizeof(word)), static_cast<ssize_t>(sizeof(word)));
    close(fds[0]);
    int status = -1;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(status, 0);
    return word;
}

TEST(StackGuard, StartUpWordIsTheKernelsRandomBytes)
{
    const unsigned char *atRandom = reinterpret_cast<const unsigned char *>(getauxval(AT_RANDOM));
    ASSERT_NE(atRandom, nullptr);
    /* Its first bytes in the processor's order (little-endian here), the low byte zeroed. */
    uintptr_t expected = 0;
    for (size_t i = sizeof(expected) - 1; i > 0; i--) {
        expected = (expected | atRandom[i]) << 8;
    }
    EXPECT_EQ(__stack_chk_guard, expected);
    EXPECT_NE(__stack_chk_guard, 0u);
    /* Read by the test that starts this program several times: no two runs share the word. */
    printf("stack guard word: %#" PRIxPTR "\n", __stack_chk_guard);
}

TEST(StackGuard, EachSourceInTurn)
{
    const unsigned char kernel[16] = {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18,
                                      0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28};
    const std::vector<unsigned char> deviceBytes = {0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8};
    TempFile device(deviceBytes);
    TempFile shortDevice({0xb1, 0xb2, 0xb3});
    const struct {
        const char *what;
        const unsigned char *atRandom;
        const char *urandom;
        int source;
        uintptr_t word; /* 0: any but 0 */
    } cases[] = {
        {"kernel bytes first", kernel, device.path.c_str(), STACK_GUARD_AT_RANDOM, 0x1817161514131200u},
        {"no kernel bytes: the device", nullptr, device.path.c_str(), STACK_GUARD_URANDOM, 0xa8a7a6a5a4a3a200u},
        {"the system's device", nullptr, "/dev/urandom", STACK_GUARD_URANDOM, 0},
        {"device missing: mixed", nullptr, "/nonexistent/urandom", STACK_GUARD_MIXED, 0},
        {"device short: mixed", nullptr, shortDevice.path.c_str(), STACK_GUARD_MIXED, 0},
        {"no device: mixed", nullptr, nullptr, STACK_GUARD_MIXED, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        uintptr_t word = 1;
        EXPECT_EQ(stack_guard_word(c.atRandom, c.urandom, &word), c.source);
        if (c.word != 0) {
            EXPECT_EQ(word, c.word);
        } else {
            EXPECT_NE(word, 0u);
            EXPECT_EQ(word & 0xffu, 0u);
        }
    }
}

TEST(StackGuard, RandomSourcesNeverRepeatAWord)
{
    std::set<uintptr_t> words;
    for (int i = 0; i < 8; i++) {
        uintptr_t word = 0;
        ASSERT_EQ(stack_guard_word(nullptr, "/dev/urandom", &word), STACK_GUARD_URANDOM);
        words.insert(word);
    }
    EXPECT_EQ(words.size(), 8u);
}

TEST(StackGuard, MixedWordDiffersBetweenCallsAndProcesses)
{
    uintptr_t first = 0;
    uintptr_t second = 0;
    ASSERT_EQ(stack_guard_word(nullptr, nullptr, &first), STACK_GUARD_MIXED);
    ASSERT_EQ(stack_guard_word(nullptr, nullptr, &second), STACK_GUARD_MIXED);
    EXPECT_NE(first, second);
    /* Two children start from the same memory and the same count of calls. */
    uintptr_t childA = mixedWordOfChild();
    uintptr_t childB = mixedWordOfChild();
    EXPECT_NE(childA, childB);
    EXPECT_NE(childA, 0u);
    EXPECT_EQ(childA & 0xffu, 0u);
}

/* What a child writes on standard output before it ends, and how it ended. */
std::string childOutput(void (*body)(), int *status)
{
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        body();
        _exit(0);
    }
    close(fds[1]);
    std::string got;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof(buf))) > 0) {
        got.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    EXPECT_EQ(waitpid(pid, status, 0), pid);
    return got;
}

#ifndef STACK_GUARD_TEST_ASAN
/* Writes n bytes into an 8-byte array of its frame (built, as the tool, with frame guards): past
 * it, the guard's check fails at return. */
__attribute__((noinline)) void overrunFrame(size_t n)
{
    char buf[8];
    for (size_t i = 0; i < n; i++) {
        reinterpret_cast<volatile char *>(buf)[i] = 'x';
    }
    __asm__ volatile("" : : "r"(buf) : "memory");
}

TEST(StackGuard, OverrunFrameEndsInTheToolsHook)
{
    int status = 0;
    std::string got = childOutput(
        [] {
            out_init();
            overrunFrame(40);
        },
        &status);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_EQ(got, "\n\nFATAL: __stack_chk_fail: Stack corruption detected");
}
#endif

TEST(StackGuard, HookPrintsAfterPendingOutputAndAborts)
{
    int status = 0;
    std::string got = childOutput(
        [] {
            out_init();
            out_markup("pending");
            __stack_chk_fail();
        },
        &status);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_EQ(got, "pending\n\nFATAL: __stack_chk_fail: Stack corruption detected");
}

} // namespace
