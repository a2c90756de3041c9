// The plug-in renders live in the background: its render workers, and the
// renderer's helper threads they use, run at background priority, read back
// from inside them; a render a host waits for offline runs at normal
// priority; the host's threads that post the renders keep theirs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "fake_render.h"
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
  void forget() {
    std::lock_guard lock(mutex);
    threads.clear();
  }
};
Seen g_seen;

// A render that only looks at its threads, through the pool as the composer
// does; task 0 waits (bounded) until a helper thread has taken a task.
void note_render_threads(const RenderRequest& request, ResultSlot& slot) {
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
  // Ends the wait of an offline block.
  test::render_fake_beat(request, slot);
}

struct PriorityCase {
  bool offline;
  WorkerPriority expected;
};

class RenderWorkerPriorityThreaded : public testing::TestWithParam<PriorityCase> {
 protected:
  void SetUp() override { g_seen.forget(); }
};

TEST_P(RenderWorkerPriorityThreaded, WorkersAndTheirHelpersRunAtTheirPriority) {
  ASSERT_EQ(this_thread_priority(), WorkerPriority::normal);
  Instrument instrument{&note_render_threads};
  test::HostDriver host{instrument, 48000.0f};
  host.offline = GetParam().offline;
  host.start();
  host.run(64);  // the host's audio thread (here, this one) posts a render
  ASSERT_TRUE(wait_until_renders_idle(30s));
  EXPECT_EQ(instrument.playback_state().has_beat, GetParam().offline) << "an offline block waits for its beat";

  std::lock_guard lock(g_seen.mutex);
  ASSERT_GE(g_seen.threads.size(), 2u) << "the render never ran";
  const std::thread::id worker = g_seen.threads.front().first;
  EXPECT_NE(worker, std::this_thread::get_id());
  bool helper = false;
  for (const auto& [id, priority] : g_seen.threads) {
    EXPECT_EQ(priority, GetParam().expected);
    helper = helper || id != worker;
  }
  EXPECT_TRUE(helper) << "no helper thread took a task";
  EXPECT_EQ(this_thread_priority(), WorkerPriority::normal) << "the host's thread was changed";
}

INSTANTIATE_TEST_SUITE_P(Hosts, RenderWorkerPriorityThreaded,
                         testing::Values(PriorityCase{false, WorkerPriority::background},
                                         PriorityCase{true, WorkerPriority::normal}),
                         [](const auto& info) { return info.param.offline ? "offline" : "live"; });

// A render at background priority that a machine busy to its last core
// would never let finish: held until released (bounded).
std::atomic<bool> g_background_released{false};
void render_starved_in_background(const RenderRequest& request, ResultSlot& slot) {
  g_seen.note();
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (this_thread_priority() == WorkerPriority::background && !g_background_released &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  test::render_fake_beat(request, slot);
}

TEST(OfflineBounceThreaded, DoesNotWaitForTheBeatPostedLiveInTheBackground) {
  g_seen.forget();
  g_background_released = false;
  Instrument instrument{&render_starved_in_background};
  instrument.set_offline_wait_limit(5s);
  test::HostDriver host{instrument, 48000.0f};
  host.transport.playing = true;
  host.start();
  host.run(64);  // live: posted in the background
  ASSERT_TRUE(test::wait_for([] {
    std::lock_guard lock(g_seen.mutex);
    return !g_seen.threads.empty();
  }));
  host.offline = true;  // the bounce starts with that beat still coming
  host.run(64);
  const PlaybackState state = instrument.playback_state();
  g_background_released = true;
  ASSERT_TRUE(wait_until_renders_idle(30s));
  EXPECT_TRUE(state.has_beat) << "the bounce waited for the starved render";
  EXPECT_EQ(state.beat_request, state.last_request);
  std::lock_guard lock(g_seen.mutex);
  ASSERT_EQ(g_seen.threads.size(), 2u);
  EXPECT_EQ(g_seen.threads[0].second, WorkerPriority::background);
  EXPECT_EQ(g_seen.threads[1].second, WorkerPriority::normal);
}

}  // namespace
}  // namespace tarvoku
