// The render task through the real composer, at 8000 Hz to stay quick.
#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#include <tlhelp32.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "child_process.h"
#include "emulator.h"
#include "tarvoku/generate_beat.h"
#include "host_driver.h"
#include "instrument.h"
#include "instrument_params.h"
#include "render_executor.h"
#include "render_task.h"
#include "sanitizers.h"

namespace tarvoku {
namespace {

constexpr float kRate = 8000.0f;

// The largest |sum of the four stems| over every interleaved sample.
float mix_peak(const RenderedBeat& beat) {
  float peak = 0.0f;
  for (std::size_t i = 0; i < beat.stems[0].size(); ++i) {
    const float sum = beat.stems[0][i] + beat.stems[1][i] + beat.stems[2][i] + beat.stems[3][i];
    peak = std::max(peak, std::fabs(sum));
  }
  return peak;
}

std::unique_ptr<RenderedBeat> render(const RenderRequest& request) {
  ResultSlot slot;
  render_beat(request, slot);
  return std::move(slot.beat);
}

TEST(RenderTaskThreaded, HostTempoSetsTheLoopAndTheMixPeaksAt07) {
  // Cold 808: its kicks always start a synthesised bass, so never silent.
  const RenderRequest at_120{3, 1, 120.0f, kRate};
  const auto beat = render(at_120);
  ASSERT_NE(beat, nullptr);
  EXPECT_EQ(beat->request, at_120);
  EXPECT_EQ(beat->loop_frames, 8000u * 48u);  // 96 beats at 120 BPM
  for (const auto& stem : beat->stems) ASSERT_EQ(stem.size(), 2 * beat->loop_frames);
  EXPECT_NEAR(mix_peak(*beat), 0.7f, 1e-6f);  // a few float roundings of the scaled sum

  // Without a host tempo the style's own range (Soul School: 83..91 BPM) rules.
  const auto own = render({0, 1, 0.0f, kRate});
  ASSERT_NE(own, nullptr);
  EXPECT_NEAR(mix_peak(*own), 0.7f, 1e-6f);
  const double tempo = 5760.0 * kRate / static_cast<double>(own->loop_frames);
  EXPECT_GE(tempo, 83.0 - 0.01);
  EXPECT_LE(tempo, 91.0 + 0.01);
  EXPECT_NE(own->loop_frames, beat->loop_frames);
}

TEST(RenderTaskRequest, OnlyAPositiveHostTempoReachesTheComposer) {
  struct Case {
    float host_tempo;
    std::optional<float> composer_tempo;
  };
  const Case cases[] = {
      {120.0f, 120.0f}, {0.5f, 0.5f}, {0.0f, std::nullopt}, {-0.0f, std::nullopt},
      {-90.0f, std::nullopt}, {std::nanf(""), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host_tempo);
    const BeatRequest request = beat_request_of({5, 4000000000u, c.host_tempo, 44100.0f});
    EXPECT_EQ(request.style_selector, 5u);
    EXPECT_EQ(request.beat_number, 4000000000u);
    EXPECT_EQ(request.host_tempo, c.composer_tempo);
    EXPECT_EQ(request.sample_rate, 44100.0f);
  }
}

TEST(RenderTaskThreaded, SameRequestTwiceIsBitIdentical) {
  const RenderRequest request{3, 77, 100.0f, kRate};
  const auto first = render(request);
  const auto second = render(request);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(first->loop_frames, second->loop_frames);
  for (std::size_t k = 0; k < kStemCount; ++k) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(first->stems[k] == second->stems[k]);
  }
}

// Renders running at once share the thread pool and the warm workspace:
// none may change a bit of another. Each beat is rendered alone first, then
// all of them at the same moment (twice, so that one reuses the workspace
// another render has left), and through the shared workers.
TEST(RenderTaskThreaded, BeatsRenderedSideBySideEqualEachRenderedAlone) {
  std::vector<RenderRequest> requests;
  for (std::uint32_t k = 0; k < 6; ++k) requests.push_back({k, 40 + k, k % 2 ? 0.0f : 97.0f, kRate});
  std::vector<std::unique_ptr<RenderedBeat>> alone;
  for (const RenderRequest& request : requests) {
    alone.push_back(render(request));
    ASSERT_NE(alone.back(), nullptr);
  }
  const auto expect_equal_to_alone = [&](const std::vector<std::unique_ptr<RenderedBeat>>& beats) {
    for (std::size_t k = 0; k < requests.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "beat " << k);
      ASSERT_NE(beats[k], nullptr);
      EXPECT_EQ(beats[k]->request, requests[k]);
      ASSERT_EQ(beats[k]->loop_frames, alone[k]->loop_frames);
      for (std::size_t s = 0; s < kStemCount; ++s) {
        EXPECT_TRUE(beats[k]->stems[s] == alone[k]->stems[s]) << "stem " << s;
      }
    }
  };

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    std::vector<std::unique_ptr<RenderedBeat>> together(requests.size());
    std::atomic<std::size_t> ready{0};
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < requests.size(); ++k) {
      threads.emplace_back([&, k] {
        ++ready;
        while (ready.load() < requests.size()) std::this_thread::yield();
        together[k] = render(requests[k]);
      });
    }
    for (std::thread& t : threads) t.join();
    expect_equal_to_alone(together);
  }

  RenderExecutorUse use;
  std::vector<std::shared_ptr<ResultSlot>> slots;
  for (const RenderRequest& request : requests) {
    slots.push_back(std::make_shared<ResultSlot>());
    ASSERT_TRUE(post_render_task(request, slots.back(), &render_beat));
  }
  ASSERT_TRUE(wait_until_renders_idle(std::chrono::minutes(5)));
  std::vector<std::unique_ptr<RenderedBeat>> queued;
  for (const auto& slot : slots) queued.push_back(std::move(slot->beat));
  expect_equal_to_alone(queued);
}

TEST(RenderTaskNormalise, ScalesTheSumToPeak07AndLeavesSilenceSilent) {
  std::array<std::vector<float>, kStemCount> stems;
  for (auto& s : stems) s.assign(8, 0.0f);
  stems[0][3] = 0.5f;
  stems[1][3] = -2.0f;  // the sum at index 3 is -1.5: the peak
  stems[2][6] = 1.0f;
  stems[3][6] = 0.25f;
  normalize_stems(stems);
  const float gain = 0.7f / 1.5f;
  EXPECT_EQ(stems[0][3], 0.5f * gain);
  EXPECT_EQ(stems[1][3], -2.0f * gain);
  EXPECT_EQ(stems[3][6], 0.25f * gain);  // relative levels kept

  std::array<std::vector<float>, kStemCount> silent;
  for (auto& s : silent) s.assign(16, 0.0f);
  normalize_stems(silent);
  for (const auto& s : silent) {
    for (float v : s) ASSERT_EQ(v, 0.0f);
  }
}

TEST(RenderTaskThreaded, DefaultInstrumentPlaysItsRealBeat) {
  Instrument instrument;  // the real render task
  instrument.params().set_plain(kSoundParam, 3);
  test::HostDriver host{instrument, kRate};
  host.transport.playing = true;
  host.transport.tempo = 120.0;
  host.transport.position_samples = 0;
  host.start();
  ASSERT_TRUE(host.run_until_current(512, std::chrono::seconds(60)));
  const PlaybackState state = instrument.playback_state();
  EXPECT_EQ(state.beat_request, (RenderRequest{3, 1, 120.0f, kRate}));
  EXPECT_EQ(state.loop_frames, 8000u * 48u);
  float peak = 0.0f;
  for (int i = 0; i < 40; ++i) {
    host.run(2048);
    for (float v : host.left()) peak = std::max(peak, std::fabs(v));
  }
  EXPECT_GT(peak, 0.0f);
  EXPECT_LE(peak, 0.7f + 1e-6f);  // unit volumes: never above the normalised peak
}

// Threads of this process, as the kernel lists them.
std::size_t thread_count() {
  std::size_t n = 0;
#if defined(_WIN32)
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++n;
  }
  CloseHandle(snapshot);
#else
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
#endif
  return n;
}

TEST(RenderTaskThreaded, NoThreadOfOursOutlivesTheLastInstance) {
  // A host may unload the library as soon as its last instance is gone: the
  // render worker and the renderer's helper threads must all have ended.
  // A runtime may start helpers of its own with the first thread (the
  // ThreadSanitizer runtime does): let that happen before counting.
  if (test::under_emulator()) GTEST_SKIP() << "qemu-user's own threads come and go in /proc/self/task";
  std::thread([] {}).join();
  const std::size_t before = thread_count();
  {
    Instrument instrument;
    test::HostDriver host{instrument, kRate};
    host.transport.playing = true;
    host.start();
    ASSERT_TRUE(host.run_until_current(512, std::chrono::seconds(60)));
    EXPECT_GT(thread_count(), before);
  }
  EXPECT_EQ(thread_count(), before);
}


// Whole processes that exit or run out of memory, in a forked child (POSIX
// only; on Windows the host suite's exit test covers exiting with the DLL).
#if !defined(_WIN32)
// In the child: exits while the render of a new beat runs, its instance
// never destroyed.
[[maybe_unused]] int exit_while_a_render_runs() {
  static Instrument* alive = new Instrument;  // never destroyed, on purpose
  test::HostDriver host{*alive, 48000.0f};    // a render long enough to exit inside
  host.transport.playing = true;
  host.start();
  if (!host.run_until_current(512, std::chrono::seconds(60))) return 2;
  // Exit while the next render runs, as a host that quits mid-change does.
  alive->params().set_plain(kBeatParam, 2);
  host.run(4000);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::exit(0);
}

TEST(ProcessExitThreaded, ExitWithAnInstanceStillAliveEndsPromptly) {
#ifdef TARVOKU_TSAN
  GTEST_SKIP() << "ThreadSanitizer does not support threads in a forked child";
#else
  // Hosts often exit without destroying their instances, even while a
  // render runs: the process must then end rather than hang or touch what
  // is destroyed.
  const int status = test::wait_status_of_child(&exit_while_a_render_runs, std::chrono::seconds(60));
  ASSERT_NE(status, -1) << "the process did not end after exit()";
  ASSERT_TRUE(WIFEXITED(status)) << "the process ended abnormally";
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

// The address space this process has mapped, in bytes.
[[maybe_unused]] std::uint64_t mapped_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// In the child: plays a beat, then asks for one that cannot get its memory,
// then for a small one again. Returns 0 when each step went as it should.
[[maybe_unused]] int render_beyond_the_memory_limit() {
  Instrument instrument;  // the real render task
  instrument.params().set_plain(kSoundParam, 3);
  {
    test::HostDriver host{instrument, kRate};
    host.transport.playing = true;
    host.transport.tempo = 120.0;
    host.start();
    if (!host.run_until_current(512, std::chrono::seconds(60))) return 10;
  }
  // Room for the process as it is and a small render, not for 24 bars at
  // 768 kHz and 60 BPM (several gigabytes of stems).
  const rlimit limit{mapped_bytes() + (std::uint64_t{2} << 30), RLIM_INFINITY};
  if (::setrlimit(RLIMIT_AS, &limit) != 0) return 11;
  const std::int64_t beats = RenderedBeat::live_count();
  const RenderTaskCounts before = render_task_counts();
  {
    instrument.deactivate();
    test::HostDriver host{instrument, 768000.0f};
    host.transport.playing = true;
    host.transport.tempo = 60.0;
    host.start();
    host.run(512);  // posts the huge request
    if (!wait_until_renders_idle(std::chrono::seconds(60))) return 12;
    if (render_task_counts().failed != before.failed + 1) return 13;
    host.run(512);
    const PlaybackState state = instrument.playback_state();
    // Silent, as at any new rate until its beat comes (the beat of the old
    // rate went at the activation), and nothing new kept.
    if (state.has_beat) return 14;
    float peak = 0.0f;
    for (int i = 0; i < 200; ++i) {
      host.run(512);
      for (float v : host.left()) peak = std::max(peak, std::fabs(v));
    }
    if (peak != 0.0f) return 15;
    if (RenderedBeat::live_count() != beats - 1) return 16;
  }
  // What the failed render took is back: under the same limit another beat renders.
  instrument.deactivate();
  instrument.params().set_plain(kBeatParam, 2);
  test::HostDriver host{instrument, kRate};
  host.transport.playing = true;
  host.transport.tempo = 120.0;
  host.start();
  if (!host.run_until_current(512, std::chrono::seconds(60))) return 17;
  if (instrument.playback_state().beat_request.beat_number != 2) return 18;
  return 0;
}

TEST(RenderMemoryThreaded, RenderThatRunsOutOfMemoryFailsAloneAndLeavesNothingBehind) {
#if defined(TARVOKU_TSAN)
  GTEST_SKIP() << "ThreadSanitizer does not support threads in a forked child";
#elif defined(TARVOKU_ASAN)
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space: a limit on it cannot work";
#else
  if (test::under_emulator()) GTEST_SKIP() << "qemu-user keeps address-space limits to itself";
  // In a child process: the limit applies to the whole process.
  const int status = test::wait_status_of_child(&render_beyond_the_memory_limit, std::chrono::seconds(120));
  ASSERT_NE(status, -1) << "the child hung";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "step that failed (see render_beyond_the_memory_limit)";
#endif
}
#endif  // !_WIN32

}  // namespace
}  // namespace tarvoku
