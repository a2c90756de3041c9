// The hand-off between audio thread and worker: request identity, the
// one-entry slot, the shared executor, and beats freed exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "alloc_trap.h"
#include "fake_render.h"
#include "host_driver.h"
#include "instrument.h"
#include "instrument_params.h"
#include "render_executor.h"
#include "render_handoff.h"

namespace tarvoku {
namespace {

using namespace std::chrono_literals;
using test::FakeRenders;
using test::make_fake_beat;
using test::wait_for;

RenderRequest request_for(std::uint32_t beat) { return RenderRequest{0, beat, 0.0f, 8000.0f}; }


TEST(RenderRequestIdentity, AllFourFieldsCompareExactly) {
  const RenderRequest base{3, 42, 120.0f, 48000.0f};
  const float nan = std::nanf("");
  struct Case {
    const char* name;
    RenderRequest other;
    bool equal;
  };
  const Case cases[] = {
      {"same", base, true},
      {"style", {4, 42, 120.0f, 48000.0f}, false},
      {"beat", {3, 43, 120.0f, 48000.0f}, false},
      {"tempo", {3, 42, 120.00001f, 48000.0f}, false},
      {"rate", {3, 42, 120.0f, 44100.0f}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(base == c.other, c.equal);
  }
  const RenderRequest with_nan{3, 42, nan, 48000.0f};
  EXPECT_FALSE(with_nan == with_nan);  // a NaN never matches, not even itself
  EXPECT_TRUE((RenderRequest{0, 1, 0.0f, 1.0f} == RenderRequest{0, 1, -0.0f, 1.0f}));
}

TEST(ResultSlotExchange, PublishAdoptParkAndFree) {
  const std::int64_t base = RenderedBeat::live_count();
  ResultSlot slot;
  std::unique_ptr<RenderedBeat> current;
  std::unique_ptr<RenderedBeat> outgoing;

  publish_beat(slot, make_fake_beat(request_for(1)));
  EXPECT_FALSE(try_adopt_beat(slot, request_for(2), current, outgoing));  // not what was asked for
  EXPECT_EQ(current, nullptr);
  publish_beat(slot, make_fake_beat(request_for(2)));  // frees the unclaimed beat 1
  EXPECT_EQ(RenderedBeat::live_count(), base + 1);

  ASSERT_TRUE(try_adopt_beat(slot, request_for(2), current, outgoing));
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->request.beat_number, 2);
  EXPECT_EQ(outgoing, nullptr);
  EXPECT_EQ(slot.beat, nullptr);

  publish_beat(slot, make_fake_beat(request_for(2)));  // the same request again
  EXPECT_FALSE(try_adopt_beat(slot, request_for(2), current, outgoing));  // already playing it
  publish_beat(slot, make_fake_beat(request_for(3)));
  ASSERT_TRUE(try_adopt_beat(slot, request_for(3), current, outgoing));
  EXPECT_EQ(current->request.beat_number, 3);
  ASSERT_NE(outgoing, nullptr);
  EXPECT_EQ(outgoing->request.beat_number, 2);  // the old one fades out
  EXPECT_EQ(slot.beat, nullptr);
  EXPECT_EQ(RenderedBeat::live_count(), base + 2);

  // Silent again, it is parked; a switch back takes it from there.
  ASSERT_TRUE(try_park_beat(slot, outgoing));
  EXPECT_EQ(outgoing, nullptr);
  ASSERT_TRUE(try_adopt_beat(slot, request_for(2), current, outgoing));
  EXPECT_EQ(current->request.beat_number, 2);
  EXPECT_EQ(outgoing->request.beat_number, 3);
  ASSERT_TRUE(try_park_beat(slot, outgoing));
  EXPECT_EQ(RenderedBeat::live_count(), base + 2);

  // A slot that holds a beat takes no other.
  std::unique_ptr<RenderedBeat> spare = make_fake_beat(request_for(4));
  EXPECT_FALSE(try_park_beat(slot, spare));
  ASSERT_NE(spare, nullptr);
  spare.reset();

  // A beat adopted while another fades out parks the faded one.
  publish_beat(slot, make_fake_beat(request_for(5)));  // frees the parked beat 3
  EXPECT_EQ(RenderedBeat::live_count(), base + 2);
  outgoing = make_fake_beat(request_for(6));
  ASSERT_TRUE(try_adopt_beat(slot, request_for(5), current, outgoing));
  EXPECT_EQ(current->request.beat_number, 5);
  EXPECT_EQ(outgoing->request.beat_number, 2);
  ASSERT_NE(slot.beat, nullptr);
  EXPECT_EQ(slot.beat->request.beat_number, 6);

  publish_beat(slot, nullptr);  // frees the parked beat
  EXPECT_EQ(RenderedBeat::live_count(), base + 2);
  current.reset();
  outgoing.reset();
  EXPECT_EQ(RenderedBeat::live_count(), base);
}

TEST(ResultSlotExchange, BeatBreakingTheInvariantsIsNeverAdopted) {
  ResultSlot slot;
  std::unique_ptr<RenderedBeat> current;
  std::unique_ptr<RenderedBeat> outgoing;
  auto short_stem = make_fake_beat(request_for(1));
  short_stem->stems[2].resize(10);
  publish_beat(slot, std::move(short_stem));
  EXPECT_FALSE(try_adopt_beat(slot, request_for(1), current, outgoing));
  auto empty = make_fake_beat(request_for(1));
  empty->loop_frames = 0;
  publish_beat(slot, std::move(empty));
  EXPECT_FALSE(try_adopt_beat(slot, request_for(1), current, outgoing));
  EXPECT_EQ(current, nullptr);
}

TEST(ResultSlotExchangeThreaded, BusySlotIsSkippedWithoutWaiting) {
  ResultSlot slot;
  std::unique_ptr<RenderedBeat> current;
  std::unique_ptr<RenderedBeat> outgoing;
  publish_beat(slot, make_fake_beat(request_for(1)));
  std::atomic<bool> locked{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    std::lock_guard lock(slot.mutex);
    locked = true;
    while (!release) std::this_thread::yield();
  });
  while (!locked) std::this_thread::yield();
  EXPECT_FALSE(try_adopt_beat(slot, request_for(1), current, outgoing));
  release = true;
  holder.join();
  EXPECT_TRUE(try_adopt_beat(slot, request_for(1), current, outgoing));
}

class ExecutorThreaded : public testing::Test {
 protected:
  void SetUp() override { FakeRenders::reset(); }
  void TearDown() override { FakeRenders::reset(); }
};

// Holds every worker at the closed gate with a render of its own slot.
std::vector<std::shared_ptr<ResultSlot>> hold_every_worker(std::uint32_t beat) {
  std::vector<std::shared_ptr<ResultSlot>> holders(render_worker_count());
  for (auto& slot : holders) {
    slot = std::make_shared<ResultSlot>();
    EXPECT_TRUE(post_render_task(request_for(beat), slot, &test::render_fake_beat));
  }
  const std::size_t count = holders.size();
  EXPECT_TRUE(wait_for([count] { return FakeRenders::waiting() == count; }));
  return holders;
}

TEST_F(ExecutorThreaded, EveryTaskRendersOnceIntoItsOwnSlot) {
  RenderExecutorUse use;
  std::vector<std::shared_ptr<ResultSlot>> slots;  // one each: none is stale
  for (int beat = 1; beat <= 200; ++beat) {
    slots.push_back(std::make_shared<ResultSlot>());
    ASSERT_TRUE(post_render_task(request_for(beat), slots.back(), &test::render_fake_beat));
  }
  ASSERT_TRUE(wait_until_renders_idle(30s));
  auto log = FakeRenders::log();
  ASSERT_EQ(log.size(), 200u);
  std::sort(log.begin(), log.end(),
            [](const RenderRequest& a, const RenderRequest& b) { return a.beat_number < b.beat_number; });
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(log[i].beat_number, i + 1);
    ASSERT_NE(slots[i]->beat, nullptr);
    EXPECT_EQ(slots[i]->beat->request.beat_number, i + 1);
  }
}

TEST_F(ExecutorThreaded, QueuedTasksStartSideBySideInPostingOrderUpToTheWorkerCount) {
  RenderExecutorUse use;
  const std::size_t workers = render_worker_count();
  ASSERT_GE(workers, 1u);
  ASSERT_LE(workers, kMaxRenderWorkers);
  FakeRenders::close_gate();
  const RenderTaskCounts before = render_task_counts();
  std::vector<std::shared_ptr<ResultSlot>> slots;
  for (std::size_t k = 0; k < workers + 3; ++k) {
    slots.push_back(std::make_shared<ResultSlot>());
    ASSERT_TRUE(post_render_task(request_for(static_cast<std::uint32_t>(k + 1)), slots.back(),
                                 &test::render_fake_beat));
  }
  ASSERT_TRUE(wait_for([workers] { return FakeRenders::waiting() == workers; }));
  // Every worker is held; the later tasks wait in the queue.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(FakeRenders::waiting(), workers);
  EXPECT_EQ(render_task_counts().rendered - before.rendered, workers);
  // Each one let through frees a worker for the next task in line. The gate
  // lets the longest held through first: the held ones pass before any
  // task taken later, and they must be the first posted.
  for (std::size_t k = 0; k < workers + 3; ++k) {
    FakeRenders::allow(1);
    ASSERT_TRUE(wait_for([k] { return FakeRenders::log().size() == k + 1; })) << k;
  }
  ASSERT_TRUE(wait_until_renders_idle(30s));
  std::vector<std::uint32_t> order;
  for (const RenderRequest& r : FakeRenders::log()) order.push_back(r.beat_number);
  std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(workers));
  std::sort(order.begin() + static_cast<std::ptrdiff_t>(workers), order.end());
  for (std::size_t k = 0; k < order.size(); ++k) EXPECT_EQ(order[k], k + 1) << k;
  for (std::size_t k = 0; k < slots.size(); ++k) {
    ASSERT_NE(slots[k]->beat, nullptr) << k;
    EXPECT_EQ(slots[k]->beat->request.beat_number, k + 1);
  }
}

TEST_F(ExecutorThreaded, OnlyTheLatestTaskOfASlotRenders) {
  RenderExecutorUse use;
  auto slot = std::make_shared<ResultSlot>();
  const RenderTaskCounts before = render_task_counts();
  FakeRenders::close_gate();
  const auto holders = hold_every_worker(1);
  for (int beat = 2; beat <= 6; ++beat) {
    ASSERT_TRUE(post_render_task(request_for(beat), slot, &test::render_fake_beat));
  }
  ASSERT_TRUE(post_render_task(request_for(7), holders[0], &test::render_fake_beat));
  FakeRenders::open_gate();
  ASSERT_TRUE(wait_until_renders_idle(30s));
  // Those already running, then 6 and 7, side by side with them.
  std::vector<std::uint32_t> rendered;
  for (const RenderRequest& r : FakeRenders::log()) rendered.push_back(r.beat_number);
  std::sort(rendered.begin(), rendered.end());
  const std::size_t workers = holders.size();
  std::vector<std::uint32_t> expected(workers, 1u);
  expected.push_back(6);
  expected.push_back(7);
  EXPECT_EQ(rendered, expected);
  const RenderTaskCounts after = render_task_counts();
  EXPECT_EQ(after.rendered - before.rendered, workers + 2);
  EXPECT_EQ(after.skipped - before.skipped, 4u);
  EXPECT_EQ(slot->beat->request.beat_number, 6);
}

TEST_F(ExecutorThreaded, FullQueueRefusesWithoutBlocking) {
  RenderExecutorUse use;
  // One slot per task, so that none of them is stale.
  std::vector<std::shared_ptr<ResultSlot>> slots(kRenderQueueCapacity + 1);
  for (auto& slot : slots) slot = std::make_shared<ResultSlot>();
  FakeRenders::close_gate();
  const auto holders = hold_every_worker(1);  // running, out of the queue
  for (std::size_t i = 0; i < kRenderQueueCapacity; ++i) {
    ASSERT_TRUE(post_render_task(request_for(2), slots[i], &test::render_fake_beat)) << i;
  }
  EXPECT_FALSE(post_render_task(request_for(3), slots.back(), &test::render_fake_beat));
  FakeRenders::open_gate();
  ASSERT_TRUE(wait_until_renders_idle(30s));
  // Every queued task ran and the refused one never did; the held ones may
  // finish in any order around them.
  const auto log = FakeRenders::log();
  EXPECT_EQ(log.size(), holders.size() + kRenderQueueCapacity);
  const auto rendered = [&log](std::uint32_t beat) {
    return std::count_if(log.begin(), log.end(), [beat](const auto& r) { return r.beat_number == beat; });
  };
  EXPECT_EQ(rendered(2), static_cast<std::ptrdiff_t>(kRenderQueueCapacity));
  EXPECT_EQ(rendered(3), 0);
  // Room again once drained.
  EXPECT_TRUE(post_render_task(request_for(4), slots.back(), &test::render_fake_beat));
}

TEST_F(ExecutorThreaded, WorkerLivesExactlyAsLongAsItsUsers) {
  ASSERT_FALSE(render_worker_running());
  EXPECT_FALSE(post_render_task(request_for(1), std::make_shared<ResultSlot>(), &test::render_fake_beat));
  {
    RenderExecutorUse first;
    EXPECT_TRUE(render_worker_running());
    {
      RenderExecutorUse second;
    }
    EXPECT_TRUE(render_worker_running());
  }
  EXPECT_FALSE(render_worker_running());
  {
    RenderExecutorUse again;  // a fresh worker after a stop
    auto slot = std::make_shared<ResultSlot>();
    ASSERT_TRUE(post_render_task(request_for(5), slot, &test::render_fake_beat));
    ASSERT_TRUE(wait_until_renders_idle(30s));
    EXPECT_EQ(slot->beat->request.beat_number, 5);
  }
  EXPECT_FALSE(render_worker_running());
}

void render_out_of_memory(const RenderRequest&, ResultSlot&) { throw std::bad_alloc(); }

TEST_F(ExecutorThreaded, FailingRenderPublishesNothingAndTheWorkerGoesOn) {
  RenderExecutorUse use;
  auto slot = std::make_shared<ResultSlot>();
  ASSERT_TRUE(post_render_task(request_for(1), slot, &render_out_of_memory));
  ASSERT_TRUE(post_render_task(request_for(2), slot, &test::render_fake_beat));
  ASSERT_TRUE(wait_until_renders_idle(30s));
  ASSERT_NE(slot->beat, nullptr);
  EXPECT_EQ(slot->beat->request.beat_number, 2);
}

class HandoffThreaded : public ExecutorThreaded {};

TEST_F(HandoffThreaded, TwoInstancesPostingAtOnceEachGetTheirOwnBeat) {
  Instrument a{&test::render_fake_beat};
  Instrument b{&test::render_fake_beat};
  a.params().set_plain(kBeatParam, 10);
  b.params().set_plain(kBeatParam, 20);
  test::HostDriver host_a{a, 8000.0f};
  test::HostDriver host_b{b, 8000.0f};
  host_a.start();
  host_b.start();
  std::atomic<int> ready{0};
  const auto first_block = [&ready](test::HostDriver& host) {
    ++ready;
    while (ready < 2) std::this_thread::yield();
    host.run(64);
  };
  std::thread ta(first_block, std::ref(host_a));
  std::thread tb(first_block, std::ref(host_b));
  ta.join();
  tb.join();
  ASSERT_TRUE(wait_until_renders_idle(30s));
  EXPECT_EQ(FakeRenders::log().size(), 2u);
  ASSERT_TRUE(host_a.run_until_current(16, 30s));
  ASSERT_TRUE(host_b.run_until_current(16, 30s));
  EXPECT_EQ(a.playback_state().beat_request.beat_number, 10);
  EXPECT_EQ(b.playback_state().beat_request.beat_number, 20);
}

TEST_F(HandoffThreaded, OneToTwoAndBackFreesEachBeatOnceAndNeverOnTheAudioThread) {
  const std::int64_t base = RenderedBeat::live_count();
  test::reset_realtime_violations();
  {
    Instrument instrument{&test::render_fake_beat};
    test::HostDriver host{instrument, 8000.0f};
    host.transport.playing = true;
    const auto run = [&host](std::uint32_t frames) {
      test::RealtimeScope realtime;
      host.run(frames);
    };
    host.start();
    run(16);  // posts beat 1
    ASSERT_TRUE(wait_until_renders_idle(30s));
    run(2000);  // adopts beat 1; the cool-down runs out
    ASSERT_EQ(instrument.playback_state().beat_request.beat_number, 1);
    FakeRenders::reset();

    // 1 -> 2 -> 1 within 0.3 s of audio, in 10 ms blocks.
    instrument.params().set_plain(kBeatParam, 2);
    run(80);  // posts 2 at once
    ASSERT_TRUE(wait_until_renders_idle(30s));
    run(80);  // adopts 2; 1 is parked
    ASSERT_EQ(instrument.playback_state().beat_request.beat_number, 2);
    instrument.params().set_plain(kBeatParam, 1);
    int blocks = 2;
    while (instrument.playback_state().last_request.beat_number != 1) {
      run(80);
      ASSERT_LE(++blocks, 26);
    }
    // Posted 0.25 s after 2; the parked beat 1 plays in that same block.
    EXPECT_EQ(blocks, 26);
    EXPECT_EQ(instrument.playback_state().beat_request.beat_number, 1);
    ASSERT_TRUE(wait_until_renders_idle(30s));
    const auto log = FakeRenders::log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].beat_number, 2);
    EXPECT_EQ(log[1].beat_number, 1);
    // The fresh render of 1 replaced (and freed) the parked beat 2; the one
    // playing and the fresh one remain.
    EXPECT_EQ(RenderedBeat::live_count(), base + 2);
    run(80);
    EXPECT_EQ(RenderedBeat::live_count(), base + 2);
  }
  EXPECT_EQ(RenderedBeat::live_count(), base);
  const test::RealtimeViolations v = test::realtime_violations();
  EXPECT_EQ(v.allocations, 0u);
  EXPECT_EQ(v.frees, 0u);
}

TEST_F(HandoffThreaded, DestroyingAnInstanceWithRendersQueuedOrRunningIsSafe) {
  const std::int64_t base = RenderedBeat::live_count();
  Instrument keeper{&test::render_fake_beat};  // keeps the workers alive
  const RenderTaskCounts before = render_task_counts();
  FakeRenders::close_gate();
  {
    Instrument doomed{&test::render_fake_beat};
    test::HostDriver host{doomed, 8000.0f};
    host.start();
    host.run(16);  // its render starts and is held at the gate
    ASSERT_TRUE(wait_for([] { return FakeRenders::waiting() == 1; }));
    doomed.params().set_plain(kBeatParam, 2);
    host.run(4000);  // a second render queued behind it
  }
  ASSERT_TRUE(wait_until_renders_idle(30s));
  // The running render stopped at the gate; the queued one was skipped, or
  // stopped too where another worker had taken it.
  const RenderTaskCounts after = render_task_counts();
  EXPECT_EQ(after.rendered - before.rendered + after.skipped - before.skipped, 2u);
  EXPECT_EQ(FakeRenders::stopped(), after.rendered - before.rendered);
  EXPECT_TRUE(FakeRenders::log().empty());
  EXPECT_EQ(RenderedBeat::live_count(), base);
}

TEST_F(HandoffThreaded, LastInstanceGoingAwayStopsItsRenderAndTheWorkerWithoutWaiting) {
  const std::int64_t base = RenderedBeat::live_count();
  const RenderTaskCounts before = render_task_counts();
  FakeRenders::close_gate();
  // Opens the gate only if the destruction below waits for the render, so
  // that a fault fails the test instead of hanging it.
  std::mutex mutex;
  std::condition_variable changed;
  bool destroyed = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, 60s, [&] { return destroyed; })) FakeRenders::open_gate();
  });
  {
    Instrument only{&test::render_fake_beat};
    test::HostDriver host{only, 8000.0f};
    host.start();
    host.run(16);
    ASSERT_TRUE(wait_for([] { return FakeRenders::waiting() == 1; }));
    only.params().set_plain(kBeatParam, 2);
    host.run(4000);  // queued behind it
  }
  {
    std::lock_guard lock(mutex);
    destroyed = true;
  }
  changed.notify_all();
  watchdog.join();
  EXPECT_FALSE(render_worker_running());
  // The running one gave up at the closed gate; the queued one too where
  // another worker had taken it, or it was never run.
  const RenderTaskCounts after = render_task_counts();
  EXPECT_GE(after.rendered - before.rendered, 1u);
  EXPECT_LE(after.rendered - before.rendered + after.skipped - before.skipped, 2u);
  EXPECT_EQ(FakeRenders::stopped(), after.rendered - before.rendered);
  EXPECT_TRUE(FakeRenders::log().empty());
  EXPECT_EQ(RenderedBeat::live_count(), base);
}

TEST_F(HandoffThreaded, ActivationStormRendersTheRunningAndTheLastRequestOnly) {
  Instrument instrument{&test::render_fake_beat};
  test::HostDriver host{instrument, 8000.0f};
  host.transport.playing = true;
  const RenderTaskCounts before = render_task_counts();
  FakeRenders::close_gate();
  constexpr int kCycles = 1000;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    host.start();    // clears the last request
    host.run(2000);  // a quarter second: past the cool-down, so it posts again
    if (cycle == 0) {
      ASSERT_TRUE(wait_for([] { return FakeRenders::waiting() == 1; }));
    }
    instrument.deactivate();
  }
  host.start();
  FakeRenders::open_gate();
  ASSERT_TRUE(wait_until_renders_idle(30s));
  // The first, those other workers took while it was held, and the last;
  // the others were stale by the time a worker was free.
  const RenderTaskCounts after = render_task_counts();
  const std::uint64_t rendered = after.rendered - before.rendered;
  EXPECT_GE(rendered, 2u);
  EXPECT_LE(rendered, render_worker_count() + 1u);
  EXPECT_EQ(rendered + after.skipped - before.skipped, static_cast<std::uint64_t>(kCycles));
  EXPECT_EQ(FakeRenders::log().size(), rendered);
  ASSERT_TRUE(host.run_until_current(64, 30s));
  host.run(64);
  EXPECT_NE(host.left()[63], 0.0f);  // the beat sounds
}

std::atomic<std::uint32_t> g_failing_beat{0};

// Renders like the fake, except that the beat g_failing_beat runs out of memory.
void render_or_run_out_of_memory(const RenderRequest& request, ResultSlot& slot) {
  if (request.beat_number == g_failing_beat.load()) throw std::bad_alloc();
  test::render_fake_beat(request, slot);
}

TEST_F(HandoffThreaded, FailedRenderKeepsTheBeatPlayingAndEndsAnOfflineWait) {
  const std::int64_t base = RenderedBeat::live_count();
  g_failing_beat = 2;
  {
    Instrument instrument{&render_or_run_out_of_memory};
    test::HostDriver host{instrument, 8000.0f};
    host.transport.playing = true;
    host.start();
    ASSERT_TRUE(host.run_until_current(64, 30s));
    const RenderTaskCounts counts = render_task_counts();

    // Offline, a block waits for its beat: a failed render ends the wait at
    // once instead of after the (here endless) limit.
    instrument.set_offline_wait_limit(std::chrono::hours(24));
    host.offline = true;
    host.advance = false;
    instrument.params().set_plain(kBeatParam, 2);
    host.transport.position_samples = 0;
    for (int i = 0; i < 40; ++i) host.run(64);  // past the cool-down
    ASSERT_TRUE(wait_until_renders_idle(30s));
    EXPECT_EQ(render_task_counts().failed - counts.failed, 1u);
    const PlaybackState state = instrument.playback_state();
    EXPECT_EQ(state.last_request.beat_number, 2);
    EXPECT_EQ(state.beat_request.beat_number, 1);  // still what it played
    host.run(64);
    EXPECT_NE(host.left()[10], 0.0f);
    EXPECT_EQ(RenderedBeat::live_count(), base + 1);
  }
  EXPECT_EQ(RenderedBeat::live_count(), base);
  g_failing_beat = 0;
}

}  // namespace
}  // namespace tarvoku
