// process() must never allocate, free, take a lock it would wait for or
// make a system call (waking the worker would be one):
// many blocks through every path, including the post of a request and the
// pick-up of new and parked beats, run under the trap of alloc_trap.cpp.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <mutex>

#include "alloc_trap.h"
#include "fake_render.h"
#include "host_driver.h"
#include "instrument.h"
#include "instrument_params.h"

namespace tarvoku {
namespace {

using namespace std::chrono_literals;

TEST(RealtimeTrap, SeesAllocationsFreesAndBlockingLocks) {
  if (!test::realtime_trap_active()) GTEST_SKIP() << "no trap under ThreadSanitizer";
  test::reset_realtime_violations();
  static int* volatile sink = nullptr;  // volatile: the pair cannot be optimised away
  {
    test::RealtimeScope realtime;
    sink = new int(3);
    delete sink;
    std::mutex m;
    m.lock();
    m.unlock();
    if (m.try_lock()) m.unlock();  // try-locks are allowed
#if !defined(_WIN32)
    ::syscall(SYS_getpid);
#endif
    std::condition_variable cv;
    cv.notify_one();  // the C library may skip the kernel here: still counted
  }
  const test::RealtimeViolations v = test::realtime_violations();
  EXPECT_EQ(v.allocations, 1u);
  EXPECT_EQ(v.frees, 1u);
  EXPECT_EQ(v.blocking_locks, 1u);
#if !defined(_WIN32)  // Windows: system calls are not counted
  EXPECT_EQ(v.system_calls, test::syscall_trap_active() ? 2u : 1u);
#endif
  // Outside a scope nothing counts.
  sink = new int(4);
  delete sink;
  EXPECT_EQ(test::realtime_violations().allocations, 1u);
}

TEST(RealtimeTrapThreaded, SeesTheFutexCallOfAnAtomicNotifyWithAWaiter) {
  if (!test::syscall_trap_active()) GTEST_SKIP() << "syscall() is not trapped on this build";
  std::atomic<int> word{0};
  std::thread waiter([&word] {
    while (word.load() == 0) word.wait(0);
  });
  // Without a waiter the runtime skips the kernel: notify until one waits.
  bool seen = false;
  for (int attempt = 0; attempt < 1000000 && !seen; ++attempt) {
    const std::uint64_t before = test::realtime_violations().system_calls;
    {
      test::RealtimeScope realtime;
      word.notify_one();
    }
    seen = test::realtime_violations().system_calls > before;
  }
  word.store(1);
  word.notify_one();
  waiter.join();
  EXPECT_TRUE(seen);
}

class RealtimeThreaded : public testing::TestWithParam<test::Layout> {
 protected:
  void SetUp() override { test::FakeRenders::reset(); }
  void TearDown() override { test::FakeRenders::reset(); }
};

TEST_P(RealtimeThreaded, ProcessNeverAllocatesFreesOrBlocks) {
  if (!test::realtime_trap_active()) GTEST_SKIP() << "no trap under ThreadSanitizer";
  Instrument instrument{&test::render_fake_beat};
  test::HostDriver host{instrument, 8000.0f, GetParam()};
  host.transport.playing = true;
  host.transport.tempo = 96.0;
  host.transport.position_samples = -500;
  host.start();
  test::reset_realtime_violations();
  const auto run = [&host](std::uint32_t frames, std::span<const NoteEvent> notes = {}) {
    test::RealtimeScope realtime;
    host.run(frames, notes);
  };

  run(0);  // the first post
  ASSERT_TRUE(wait_until_renders_idle(5s));
  run(256);  // pick-up
  ASSERT_TRUE(instrument.playback_state().has_beat);
  const NoteEvent notes[] = {test::note_on(), test::note_on(), test::note_off()};
  for (int beat = 2; beat <= 6; ++beat) {
    instrument.params().set_plain(kBeatParam, beat);
    instrument.params().set_normalized(kMusicParam, 0.1 * beat);
    for (int i = 0; i < 40; ++i) run(64, notes);  // past the cool-down: posts the new beat
    ASSERT_TRUE(wait_until_renders_idle(5s));
    run(64);  // adopts it, parks the old one
    ASSERT_EQ(instrument.playback_state().beat_request.beat_number, beat);
  }
  // Back to the parked beat, then stopped with notes, then a state load.
  instrument.params().set_plain(kBeatParam, 5);
  for (int i = 0; i < 40; ++i) run(64);
  host.transport.playing = false;
  for (int i = 0; i < 20; ++i) run(32, notes);
  ASSERT_TRUE(instrument.load_state_document(
      R"({"version":"0.1.0","params":{"beat":{"i32":9}},"fields":{}})"));
  for (int i = 0; i < 40; ++i) run(64);
  ASSERT_TRUE(wait_until_renders_idle(5s));
  run(64);
  EXPECT_EQ(instrument.playback_state().beat_request.beat_number, 9);

  const test::RealtimeViolations v = test::realtime_violations();
  EXPECT_EQ(v.allocations, 0u);
  EXPECT_EQ(v.frees, 0u);
  EXPECT_EQ(v.blocking_locks, 0u);
  EXPECT_EQ(v.system_calls, 0u);
}

INSTANTIATE_TEST_SUITE_P(Layouts, RealtimeThreaded,
                         testing::Values(test::Layout::stereo, test::Layout::stems),
                         [](const auto& info) {
                           return info.param == test::Layout::stereo ? "Stereo" : "MixAndStems";
                         });

}  // namespace
}  // namespace tarvoku
