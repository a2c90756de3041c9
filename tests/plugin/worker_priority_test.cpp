// The plug-in renders in the background: its render workers, and the
// renderer's helper threads they use, run at background priority, read back
// from inside them; the host's threads that post the renders keep theirs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "host_driver.h"
#include "instrument.h"
#include "tarvoku/parallel.h"
#include "render_executor.h"

namespace tarvoku {
namespace {

using namespace std::chrono_literals;

struct Seen {
  std::mutex mutex;
  std::vector<std::pair<std::thread::id, WorkerPriority>> threads;  // [0]: the worker
  void note() {
    std::lock_guard lock(mutex);
    threads.emplace_back(std::this_thread::get_id(), this_thread_priority());
  }
};
Seen g_seen;

// A render that only looks at its threads, through the pool as the composer
// does; task 0 waits (bounded) until a helper thread has taken a task.
void note_render_threads(const RenderRequest&, ResultSlot&) {
  g_seen.note();
  const std::thread::id worker = std::this_thread::get_id();
  std::atomic<bool> helper_seen{false};
  parallel_for(16, 4, [&](std::size_t i) {
    g_seen.note();
    if (std::this_thread::get_id() != worker) helper_seen = true;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (i == 0 && !helper_seen && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
  });
}

TEST(RenderWorkerPriorityThreaded, WorkersAndTheirHelpersRunInTheBackground) {
  ASSERT_EQ(this_thread_priority(), WorkerPriority::normal);
  Instrument instrument{&note_render_threads};
  test::HostDriver host{instrument, 48000.0f};
  host.start();
  host.run(64);  // the host's audio thread (here, this one) posts a render
  ASSERT_TRUE(wait_until_renders_idle(30s));

  std::lock_guard lock(g_seen.mutex);
  ASSERT_GE(g_seen.threads.size(), 2u) << "the render never ran";
  const std::thread::id worker = g_seen.threads.front().first;
  EXPECT_NE(worker, std::this_thread::get_id());
  bool helper = false;
  for (const auto& [id, priority] : g_seen.threads) {
    EXPECT_EQ(priority, WorkerPriority::background);
    helper = helper || id != worker;
  }
  EXPECT_TRUE(helper) << "no helper thread took a task";
  EXPECT_EQ(this_thread_priority(), WorkerPriority::normal) << "the host's thread was changed";
}

}  // namespace
}  // namespace tarvoku
