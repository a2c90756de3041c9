// Beats side by side: a beat that runs out of memory beside others gets a
// second try alone, and only one that runs out alone as well is reported.
#include <gtest/gtest.h>

#include <compare>
#include <mutex>
#include <new>
#include <set>
#include <vector>

#include "beat_batch.h"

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

}  // namespace
}  // namespace tarvoku::cli
