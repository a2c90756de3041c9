// The pool the replay and the mixdown run on: every index once, restarts,
// nested and concurrent calls, waits on earlier tasks, a cap on its threads
// at work, and failures carried back to the caller from whichever thread
// they happened on.
#include "runtime/atomic_wait.h"
#include "tarvoku/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace tarvoku {
namespace {

// The replay and the mixdown run on this pool.
TEST(ParallelForThreaded, RunsEveryIndexExactlyOnce) {
  for (std::size_t count : {0u, 1u, 7u, 1000u}) {
    for (unsigned threads : {1u, 2u, 5u, 0u}) {
      SCOPED_TRACE(testing::Message() << count << " tasks, " << threads << " threads");
      std::vector<std::atomic<int>> runs(count);
      parallel_for(count, threads, [&](std::size_t i) { runs[i].fetch_add(1); });
      for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << i;
    }
  }
}

TEST(ParallelForThreaded, StoppedThreadsStartAgainForTheNextCall) {
  // Threads started after a stop must wait for the next job and never take
  // part in one already handed out (the busy count would never reach zero).
  for (int cycle = 0; cycle < 20; ++cycle) {
    SCOPED_TRACE(testing::Message() << "cycle " << cycle);
    std::vector<std::atomic<int>> runs(64);
    parallel_for(runs.size(), 4, [&](std::size_t i) { runs[i].fetch_add(1); });
    for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << i;
    stop_worker_threads();
  }
}

TEST(ParallelForThreaded, ConcurrentAndNestedCallsComplete) {
  std::atomic<int> total{0};
  auto job = [&] {
    for (int rep = 0; rep < 20; ++rep) {
      parallel_for(16, 4, [&](std::size_t) {
        parallel_for(3, 2, [&](std::size_t) { total.fetch_add(1); });
      });
    }
  };
  std::thread other(job);
  job();
  other.join();
  EXPECT_EQ(total.load(), 2 * 20 * 16 * 3);
}

// A task may wait for one handed out before it.
TEST(ParallelForThreaded, ATaskMayWaitForAnEarlierOne) {
  for (unsigned threads : {1u, 3u, 0u}) {
    std::atomic<bool> first_done{false};
    std::atomic<int> waited{0};
    parallel_for(8, threads, [&](std::size_t i) {
      if (i == 0) {
        first_done.store(true);
        atomic_notify_all(first_done);
        return;
      }
      atomic_wait(first_done, false);
      waited.fetch_add(1);
    });
    EXPECT_EQ(waited.load(), 7) << threads;
  }
}

// Waits (bounded) until `flag` is set; false when it never was.
bool wait_for_flag(const std::atomic<bool>& flag) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!flag.load()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Calls side by side, as renders running at once make them: each must
// complete, and a task waiting for an earlier one of its call must never be
// left waiting for a task nobody runs.
TEST(ParallelForThreaded, CallsSideBySideWithWaitingTasksAllComplete) {
  std::atomic<int> waited{0};
  auto job = [&](unsigned threads) {
    for (int rep = 0; rep < 50; ++rep) {
      std::atomic<bool> first_done{false};
      parallel_for(12, threads, [&](std::size_t i) {
        if (i == 0) {
          std::this_thread::yield();
          first_done.store(true);
          atomic_notify_all(first_done);
          return;
        }
        atomic_wait(first_done, false);
        waited.fetch_add(1);
      });
    }
  };
  std::vector<std::thread> callers;
  for (unsigned threads : {0u, 3u, 0u, 2u}) callers.emplace_back(job, threads);
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(waited.load(), 4 * 50 * 11);
}

// A call made while another holds helpers busy still gets threads of its
// own: idle ones join whichever call has tasks left.
TEST(ParallelForThreaded, AnIdleThreadHelpsACallWhileAnotherRuns) {
  std::atomic<bool> second_helped{false};
  std::atomic<bool> first_running{false};
  std::thread first([&] {
    // Every task of this call holds its thread until the second call has
    // had help (bounded, so that a fault fails instead of hanging).
    parallel_for(3, 3, [&](std::size_t) {
      first_running.store(true);
      wait_for_flag(second_helped);
    });
  });
  ASSERT_TRUE(wait_for_flag(first_running));
  const std::thread::id caller = std::this_thread::get_id();
  parallel_for(64, 6, [&](std::size_t i) {
    if (std::this_thread::get_id() != caller) {
      second_helped.store(true);
    } else if (i == 0) {
      wait_for_flag(second_helped);  // the caller's first task leaves the rest to others
    }
  });
  first.join();
  EXPECT_TRUE(second_helped.load());
}

// Under a cap, the pool's threads at work over all calls stay within it:
// none at 0, however long the caller takes, and one more for each raise().
TEST(ParallelForThreaded, ACapKeepsThePoolsThreadsToIt) {
  for (const unsigned cap : {0u, 1u, 2u}) {
    SCOPED_TRACE(testing::Message() << "cap " << cap);
    PoolHelperCap helpers(cap);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> at_work{0};
    std::atomic<int> most{0};
    std::atomic<int> helped{0};
    parallel_for(200, 8, [&](std::size_t) {
      if (std::this_thread::get_id() == caller) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // time for helpers to come
        return;
      }
      helped.fetch_add(1);
      const int now = at_work.fetch_add(1) + 1;
      for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      at_work.fetch_sub(1);
    });
    EXPECT_LE(most.load(), int(cap));
    if (cap == 0) {
      EXPECT_EQ(helped.load(), 0);
    }
  }
}

// A caller that has no more work of its own raises the cap: a call held up
// waiting for help gets it then.
TEST(ParallelForThreaded, RaisingTheCapLetsAHelperIn) {
  PoolHelperCap helpers(0);
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> helped{false};
  std::atomic<bool> raised{false};
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    raised.store(true);
    helpers.raise();
  });
  parallel_for(8, 3, [&](std::size_t i) {
    if (std::this_thread::get_id() != caller) {
      EXPECT_TRUE(raised.load()) << "a helper came in before the cap was raised";
      helped.store(true);
    } else if (i == 0) {
      wait_for_flag(helped);  // the rest waits for the helper
    }
  });
  other.join();
  EXPECT_TRUE(helped.load());
}

TEST(ParallelForThreaded, FailureOnAHelperThreadIsRethrownToTheCaller) {
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> helper_threw{false};
  bool caught = false;
  try {
    parallel_for(64, 4, [&](std::size_t) {
      if (std::this_thread::get_id() != caller) {
        helper_threw.store(true);
        throw std::bad_alloc();
      }
      // The caller's tasks hold on until a helper has failed, so that the
      // failure surely happens on another thread.
      wait_for_flag(helper_threw);
    });
  } catch (const std::bad_alloc&) {
    caught = true;
  }
  ASSERT_TRUE(helper_threw.load()) << "no helper thread took a task";
  EXPECT_TRUE(caught);

  // The pool serves the next call in full.
  std::vector<std::atomic<int>> runs(100);
  parallel_for(runs.size(), 4, [&](std::size_t i) { runs[i].fetch_add(1); });
  for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << i;
}

TEST(ParallelForThreaded, FailureOfTheFirstTaskIsRethrownAloneOrPooled) {
  for (unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(threads);
    std::atomic<int> finished{0};
    try {
      parallel_for(16, threads, [&](std::size_t i) {
        if (i == 0) throw std::runtime_error("first");
        finished.fetch_add(1);
      });
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "first");
    }
    // Alone, the caller stops at the failing task; with helpers, those
    // already under way finish.
    if (threads == 1) {
      EXPECT_EQ(finished.load(), 0);
    }
  }
}

#if defined(__linux__)
// A render confined to one core must not start a thread per core on it.
TEST(ParallelFor, CountsOnlyTheCoresTheProcessMayUse) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned pinned = resolve_threads(0);
  const unsigned asked = resolve_threads(3);
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(pinned, 1u);
  EXPECT_EQ(asked, 3u);  // an explicit count is taken as given
  EXPECT_EQ(resolve_threads(0), static_cast<unsigned>(CPU_COUNT(&saved)));
}
#endif

// Which threads ran a call's tasks, and at what priority. Task 0 waits
// (bounded) until a task has run on another thread, so that a helper's
// priority is seen too.
struct TaskThreads {
  std::mutex mutex;
  std::vector<std::pair<std::thread::id, WorkerPriority>> seen;

  void run_on(unsigned threads) {
    std::atomic<bool> helper_seen{false};
    const std::thread::id caller = std::this_thread::get_id();
    parallel_for(16, threads, [&](std::size_t i) {
      {
        std::lock_guard lock(mutex);
        seen.emplace_back(std::this_thread::get_id(), this_thread_priority());
      }
      if (std::this_thread::get_id() != caller) helper_seen = true;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (i == 0 && !helper_seen && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
};

// The renderer's calls run on threads at normal priority; a call under a
// PoolChoice for the background runs its helpers (and their nested calls)
// there, and the caller's own priority is left as it was.
TEST(ParallelForThreaded, EachPoolRunsItsThreadsAtItsPriority) {
  ASSERT_EQ(this_thread_priority(), WorkerPriority::normal);
  TaskThreads normal;
  normal.run_on(4);
  for (const auto& [id, priority] : normal.seen) EXPECT_EQ(priority, WorkerPriority::normal);

  TaskThreads background;
  {
    const PoolChoice choice(WorkerPriority::background);
    background.run_on(4);
  }
  EXPECT_EQ(this_thread_priority(), WorkerPriority::normal) << "the caller's thread was changed";
  bool any_helper = false;
  for (const auto& [id, priority] : background.seen) {
    if (id == std::this_thread::get_id()) continue;  // the caller works too, at its own
    any_helper = true;
    EXPECT_EQ(priority, WorkerPriority::background);
  }
  EXPECT_TRUE(any_helper) << "no helper thread took a task";

  // Nested calls of its tasks stay in the background pool, whichever
  // thread makes them; a call made after the choice has gone is back on
  // the normal one.
  std::atomic<int> nested_normal{0};
  std::atomic<int> nested_total{0};
  const std::thread::id test_thread = std::this_thread::get_id();
  {
    const PoolChoice choice(WorkerPriority::background);
    parallel_for(4, 4, [&](std::size_t) {
      parallel_for(4, 2, [&](std::size_t) {
        const bool on_helper = std::this_thread::get_id() != test_thread;
        if (on_helper && this_thread_priority() != WorkerPriority::background) nested_normal.fetch_add(1);
        nested_total.fetch_add(1);
      });
    });
  }
  EXPECT_EQ(nested_total.load(), 16);
  EXPECT_EQ(nested_normal.load(), 0);
  TaskThreads after;
  after.run_on(4);
  for (const auto& [id, priority] : after.seen) EXPECT_EQ(priority, WorkerPriority::normal);
}

}  // namespace
}  // namespace tarvoku
