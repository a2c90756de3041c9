// Runs a function in a forked child process, for tests of what a whole
// process does: exiting, running out of address space.
#pragma once

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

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

}  // namespace tarvoku::test
#endif  // !_WIN32
