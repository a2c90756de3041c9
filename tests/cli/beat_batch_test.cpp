// Beats side by side: a beat that runs out of memory beside others gets a
// second try alone, and only one that runs out alone as well is reported;
// the engine's pool takes only the cores of workers with no job left.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <compare>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "beat_batch.h"
#include "tarvoku/parallel.h"

namespace tarvoku::cli {
namespace {

struct JobRun {
  std::size_t job;
  bool side_by_side;
  auto operator<=>(const JobRun&) const = default;
};

struct MemoryCase {
  const char* name;
  unsigned workers;
  std::set<std::size_t> short_beside_others;  // run out of memory side by side only
  std::set<std::size_t> short_alone;          // run out of memory whatever
  std::set<JobRun> runs;                         // every call expected
  std::vector<std::size_t> failed;
};

TEST(BeatBatchThreaded, AJobShortOfMemoryBesideOthersRunsAgainAlone) {
  const MemoryCase cases[] = {
      {"side by side", 4, {1, 3}, {2},
       {{0, true}, {1, true}, {1, false}, {2, true}, {2, false}, {3, true}, {3, false}, {4, true}},
       {2}},
      {"one at a time: nothing to retry", 1, {}, {1}, {{0, false}, {1, false}, {2, false}, {3, false}, {4, false}},
       {1}},
      {"every one short", 3, {0, 1, 2, 3, 4}, {},
       {{0, true}, {0, false}, {1, true}, {1, false}, {2, true}, {2, false}, {3, true}, {3, false}, {4, true},
        {4, false}},
       {}},
  };
  for (const MemoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::mutex mutex;
    std::set<JobRun> runs;
    const std::vector<std::size_t> failed = run_jobs(5, c.workers, [&](std::size_t i, bool side_by_side) {
      {
        const std::lock_guard lock(mutex);
        EXPECT_TRUE(runs.insert({i, side_by_side}).second) << "job " << i << " ran twice the same way";
      }
      if (c.short_alone.contains(i) || (side_by_side && c.short_beside_others.contains(i))) throw std::bad_alloc();
    });
    EXPECT_EQ(failed, c.failed);
    EXPECT_TRUE(runs == c.runs);
  }
}

// Waits (bounded) until `done` holds; false when it never did.
template <class Done>
bool wait_until(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// One job per core: while every worker has its job, the engine's calls get
// no help from the pool (its threads would only crowd the cores); once the
// others have run out, the last job's call gets their cores.
TEST(BeatBatchThreaded, ThePoolTakesOnlyTheCoresOfWorkersWithNoJobLeft) {
  const unsigned cores = resolve_threads(0);
  if (cores < 2) GTEST_SKIP() << "one core: no jobs side by side";
  std::atomic<unsigned> started{0};
  std::atomic<unsigned> called{0};
  std::atomic<int> helped_while_all_busy{0};
  std::atomic<bool> last_helped{false};
  run_jobs(cores, cores, [&](std::size_t i, bool) {
    started.fetch_add(1);
    EXPECT_TRUE(wait_until([&] { return started.load() == cores; }));
    const std::thread::id worker = std::this_thread::get_id();
    parallel_for(16, 4, [&](std::size_t) {
      if (std::this_thread::get_id() != worker) helped_while_all_busy.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    called.fetch_add(1);
    EXPECT_TRUE(wait_until([&] { return called.load() == cores; }));
    if (i + 1 < cores) return;
    parallel_for(8, 0, [&](std::size_t k) {
      if (std::this_thread::get_id() != worker) {
        last_helped.store(true);
      } else if (k == 0) {
        wait_until([&] { return last_helped.load(); });  // the rest waits for a helper
      }
    });
  });
  EXPECT_EQ(helped_while_all_busy.load(), 0);
  EXPECT_TRUE(last_helped.load());
}

}  // namespace
}  // namespace tarvoku::cli
