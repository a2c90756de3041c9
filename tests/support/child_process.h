// Runs a function in a forked child process, for tests of what a whole
// process does: exiting, running out of address space.
#pragma once

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "sanitizers.h"

namespace tarvoku::test {

// The child's exit code for "this case does not apply here".
inline constexpr int kChildSkipped = 77;

// Forks, runs `child` in the child (its result is the exit code, unless it
// exits by itself) and returns the child's wait status, or -1 when the child
// had not ended within `limit` (it is killed then).
inline int wait_status_of_child(int (*child)(), std::chrono::seconds limit) {
  const pid_t pid = ::fork();
  if (pid == 0) std::_Exit(child());
  if (pid < 0) return -1;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  pid_t done = 0;
  while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (done == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }
  return status;
}

// The host suites' exit tests: `child` (a host that exits with an instance
// alive) must end by itself, with status 0, within a minute. Skips where the
// child cannot run: under ThreadSanitizer, which supports no threads in a
// forked child, or when the library was already loaded in this process.
// Call it as the last statement of a test.
inline void expect_child_exits_cleanly(int (*child)()) {
#ifdef TARVOKU_TSAN
  (void)child;
  GTEST_SKIP() << "ThreadSanitizer does not support threads in a forked child";
#else
  const int status = wait_status_of_child(child, std::chrono::seconds(60));
  ASSERT_NE(status, -1) << "the child hung";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  if (WEXITSTATUS(status) == kChildSkipped) GTEST_SKIP() << "the library was already loaded in this process";
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

}  // namespace tarvoku::test
#endif  // !_WIN32
