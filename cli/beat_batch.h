// Many beats at once: jobs on worker threads, a progress report, and Ctrl-C
// that lets the beats at hand finish or drop cleanly.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace tarvoku::cli {

// SIGINT and SIGTERM from now on only set a flag that interrupted() reads; a
// second one ends the process as usual.
void catch_interrupts();
bool interrupted();

// Beats done and time left: a bar redrawn in place on a terminal, one plain
// line per beat otherwise. Safe to call from any thread.
class BatchProgress {
 public:
  BatchProgress(std::ostream& err, bool terminal, std::size_t total);
  void beat_done(const std::string& what);
  void finish();  // ends the bar's line

 private:
  void draw(const std::string& what);
  std::ostream& err_;
  bool terminal_;
  std::size_t total_;
  std::size_t done_ = 0;
  std::chrono::steady_clock::time_point started_;
  std::mutex mutex_;
};

// Runs job(0, ..) .. job(count - 1, ..) on up to `workers` threads, handing
// out jobs in order until interrupted(); fewer threads where no more can be
// started; the engine's pool works only on cores the workers leave idle,
// and each worker that runs out of jobs gives its core to the jobs still
// running. A job that runs out of memory (std::bad_alloc) beside others is
// run again alone once they are done, with side_by_side false; each thread
// started here frees its render buffers as it ends. Returns the jobs that
// ran out of memory alone as well, in order.
std::vector<std::size_t> run_jobs(std::size_t count, unsigned workers,
                                  const std::function<void(std::size_t i, bool side_by_side)>& job);

}  // namespace tarvoku::cli
