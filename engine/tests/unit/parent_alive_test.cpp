/*
 * Checks when a process id counts as alive: a running process does, while impossible ids and
 * exited children do not.
 */
#include <gtest/gtest.h>

#include "desktop/process.h"
#include "own_process.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tervane {
namespace {

TEST(ParentAlive, TellsARunningProcessFromNone) {
  EXPECT_TRUE(ParentAlive(OwnPid()));
  // 1 << 40 does not fit in 32 bits and would turn into 0 if it were cut down.
  for (std::int64_t pid : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1} << 40}) {
    EXPECT_FALSE(ParentAlive(pid)) << pid;
  }
}

#ifndef _WIN32
TEST(ParentAlive, AnExitedButUncollectedChildIsGone) {
  const pid_t child = ::fork();
  // _exit skips the exit handlers and buffers copied from the test program.
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  // Wait until it has exited without collecting it: it stays a zombie.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(ParentAlive(child));
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(ParentAlive(child));
}
#endif

}  // namespace
}  // namespace tervane
