/* The stack-corruption hook and the guard word. */
#include <gtest/gtest.h>

#include <signal.h>
#include <stdint.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern "C" {
extern uintptr_t __stack_chk_guard;
void __stack_chk_fail(void);
}

#include "qirtcli_common.h"

namespace {

TEST(StackGuard, GuardWordIsSetAtStartUp)
{
    /* Random bytes with a zero low byte: never the all-zero word of an uninitialised guard. */
    EXPECT_NE(__stack_chk_guard, 0u);
    EXPECT_EQ(__stack_chk_guard & 0xffu, 0u);
}

TEST(StackGuard, HookPrintsAfterPendingOutputAndAborts)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        out_init();
        out_markup("pending");
        __stack_chk_fail();
    }
    close(fds[1]);
    std::string got;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof(buf))) > 0) {
        got.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_EQ(got, "pending\n\nFATAL: __stack_chk_fail: Stack corruption detected");
}

} // namespace
