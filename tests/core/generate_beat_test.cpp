// Whole beats: what generate_beat returns, its determinism across runs and
// thread counts, the form's section rules, the stem normalisation, and that
// rendering allocates nothing per frame.
#include "tarvoku/generate_beat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <ostream>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "tarvoku/harmony.h"
#include "tarvoku/midi_export.h"
#include "tarvoku/stem_mix.h"
#include "tarvoku/voice_replay.h"
#include "stage_events.h"
#include "mix/mixdown.h"
#include "test_bank.h"

// ThreadSanitizer brings its own operator new, which cannot be replaced.
#if defined(__SANITIZE_THREAD__)
#define TARVOKU_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TARVOKU_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef TARVOKU_COUNT_ALLOCATIONS
#define TARVOKU_COUNT_ALLOCATIONS 1
#endif

namespace {
std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_allocations{0};
}  // namespace

#if TARVOKU_COUNT_ALLOCATIONS
// GCC pairs the inlined malloc and free below with the replaced operators and
// warns; they do match.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// Counts allocations while a test asks for it; otherwise a plain malloc.
// Every form that a plain delete may free is replaced, so that none of them
// is left to a sanitizer's own allocator (std::stable_sort, for one, takes
// its buffer with the nothrow form and gives it back with a sized delete).
namespace {
void* counted_malloc(std::size_t size) noexcept {
  if (g_counting.load(std::memory_order_relaxed)) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
  }
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace
void* operator new(std::size_t size) {
  if (void* p = counted_malloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = counted_malloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_malloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_malloc(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#endif

namespace tarvoku {
namespace {

const SampleBank& small_bank() {
  static const SampleBank bank = test::make_synthetic_bank(0.05);
  return bank;
}

// Cheap renders: a low rate and the fastest tempo keep a loop at 256000 frames.
constexpr float kCheapRate = 8000.0f;
constexpr float kFastTempo = 180.0f;

// Suites whose names do not end in "Threaded" render on the calling thread.
RenderOptions one_thread() {
  RenderOptions options;
  options.threads = 1;
  return options;
}

GeneratedBeat cheap_beat(std::uint64_t selector, std::uint32_t beat,
                         RenderOptions options = one_thread()) {
  return generate_beat(small_bank(), {selector, beat, kFastTempo, kCheapRate}, options);
}

TEST(GenerateBeat, ResultCarriesTheLoopAndItsDescription) {
  const GeneratedBeat beat =
      generate_beat(small_bank(), {0, 1, std::nullopt, kCheapRate}, one_thread());
  EXPECT_EQ(beat.tempo, 89.0f);
  EXPECT_EQ(beat.key_offset, 7);
  EXPECT_EQ(beat.bars, 24u);
  EXPECT_EQ(beat.sample_rate, kCheapRate);
  EXPECT_EQ(beat.loop_frames, 517753u);  // 8000 * 5760 / 89 = 517752.8
  EXPECT_EQ(beat.loop_frames, beat.plan.loop_frames);
  for (const auto& stem : beat.stems) EXPECT_EQ(stem.size(), 2 * beat.loop_frames);
  EXPECT_EQ(beat.title, "B minor");
  EXPECT_EQ(beat.chords, "Em7 \xC2\xB7 A7 \xC2\xB7 Dmaj7 \xC2\xB7 Bm7");
  EXPECT_TRUE(beat.events.empty());
  for (std::size_t s = 0; s < kStemCount; ++s) {
    float peak = 0.0f;
    for (const float x : beat.stems[s]) peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, 0.0f) << kStemNames[s] << " is silent";
    EXPECT_TRUE(std::isfinite(peak)) << kStemNames[s];
  }
}

TEST(GenerateBeat, SameRequestGivesTheSameStems) {
  const GeneratedBeat a = cheap_beat(4, 77);
  const GeneratedBeat b = cheap_beat(4, 77);
  for (std::size_t s = 0; s < kStemCount; ++s) EXPECT_EQ(a.stems[s], b.stems[s]) << s;
  // And a different beat number gives a different beat.
  const GeneratedBeat c = cheap_beat(4, 78);
  EXPECT_NE(a.stems[kMusicStem], c.stems[kMusicStem]);
}

TEST(GenerateBeatThreaded, StemsDoNotDependOnTheThreadCount) {
  for (const std::uint64_t selector : {2u, 6u}) {
    const GeneratedBeat a = cheap_beat(selector, 31, one_thread());
    for (const unsigned threads : {2u, 5u, 0u}) {  // 0: every usable core
      RenderOptions many;
      many.threads = threads;
      const GeneratedBeat b = cheap_beat(selector, 31, many);
      for (std::size_t s = 0; s < kStemCount; ++s) {
        EXPECT_EQ(a.stems[s], b.stems[s])
            << "selector " << selector << " on " << threads << " threads " << kStemNames[s];
      }
    }
  }
}

// In warm memory the ranges of the replay zero their own frames, on
// whichever thread takes them: nothing of an earlier beat may remain. A
// longer beat first, then shorter and longer ones, one beat twice.
TEST(GenerateBeatThreaded, AWorkspaceChangesNoStem) {
  for (const unsigned threads : {1u, 5u}) {
    RenderWorkspace workspace;
    RenderOptions reuse;
    reuse.threads = threads;
    reuse.workspace = &workspace;
    for (const auto& [selector, beat] : {std::pair{3u, 2u}, {1u, 8u}, {6u, 4u}, {6u, 4u}}) {
      const GeneratedBeat fresh = cheap_beat(selector, beat);
      GeneratedBeat warm = cheap_beat(selector, beat, reuse);
      for (std::size_t s = 0; s < kStemCount; ++s) {
        EXPECT_EQ(warm.stems[s], fresh.stems[s])
            << selector << " on " << threads << " threads " << kStemNames[s];
      }
      recycle_stems(workspace, std::move(warm.stems));
    }
  }
}

TEST(GenerateBeatThreaded, RaisedStopFlagEndsTheRenderAndAnUnraisedOneChangesNothing) {
  std::atomic<bool> stop{false};
  RenderOptions options;
  options.threads = 4;
  options.stop = &stop;
  const GeneratedBeat watched = cheap_beat(2, 31, options);
  const GeneratedBeat plain = cheap_beat(2, 31);
  for (std::size_t s = 0; s < kStemCount; ++s) EXPECT_EQ(watched.stems[s], plain.stems[s]) << kStemNames[s];
  stop = true;
  EXPECT_THROW(cheap_beat(2, 31, options), RenderStopped);
}

// The long stages look at the flag between their tasks, not only between stages.
TEST(GenerateBeatThreaded, StagesStopBetweenTheirTasks) {
  RenderOptions keep = one_thread();
  keep.keep_events = true;
  const GeneratedBeat beat = cheap_beat(2, 31, keep);
  ASSERT_FALSE(beat.events.empty());
  const std::atomic<bool> raised{true};
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    StemBuffers buffers = make_stem_buffers(small_bank(), beat.loop_frames, kCheapRate);
    buffers.stop = &raised;
    EXPECT_THROW(render_voice_events(buffers, beat.events, threads), RenderStopped);
    // Its recurrences, which other tasks follow, end without throwing; the
    // tasks behind them throw.
    EXPECT_THROW(mix_down(buffers, beat.plan.profile(), threads), RenderStopped);
  }
}

// A flag raised while the notes are replayed (ranges may be waiting for
// states other tasks work out) ends the replay as stopped, never otherwise.
TEST(GenerateBeatThreaded, StopRaisedDuringTheReplayEndsItAsStopped) {
  RenderOptions keep = one_thread();
  keep.keep_events = true;
  const GeneratedBeat beat = cheap_beat(2, 31, keep);
  ASSERT_FALSE(beat.events.empty());
  auto fresh_buffers = [&] {
    return make_stem_buffers(small_bank(), beat.loop_frames, kCheapRate);
  };
  StemBuffers reference = fresh_buffers();
  render_voice_events(reference, beat.events, 6);
  for (const int delay_us : {0, 50, 200, 1000, 3000, 20000}) {
    SCOPED_TRACE(delay_us);
    std::atomic<bool> stop{false};
    StemBuffers buffers = fresh_buffers();
    buffers.stop = &stop;
    std::thread raiser([&] {
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
      stop = true;
    });
    bool stopped = false;
    try {
      render_voice_events(buffers, beat.events, 6);
    } catch (const RenderStopped&) {
      stopped = true;
    } catch (const std::exception& e) {
      ADD_FAILURE() << "ended with " << e.what();
      stopped = true;
    }
    raiser.join();
    if (stopped) continue;
    // Not stopped in time: then it is the whole replay.
    for (std::size_t s = 0; s < kStemCount; ++s) EXPECT_EQ(buffers.stems[s], reference.stems[s]) << kStemNames[s];
    EXPECT_EQ(buffers.send, reference.send);
  }
}

// Which bar a frame falls in, on the beat's own grid.
std::uint64_t bar_of(const GeneratedBeat& beat, std::uint64_t frame) {
  const BeatTiming grid{beat.sample_rate, beat.plan.seconds_per_beat, beat.plan.profile().swing};
  std::uint64_t bar = 0;
  while (bar + 1 < kBarsPerLoop && step_frame(grid, bar + 1, 0.0f, false) <= frame) ++bar;
  return bar;
}

class SectionRules : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(SectionRules, DrumsAndBassRestInTheOpeningAndClosingBars) {
  RenderOptions options = one_thread();
  options.keep_events = true;
  const GeneratedBeat beat = cheap_beat(GetParam(), 12, options);
  ASSERT_FALSE(beat.events.empty());
  ASSERT_EQ(beat.event_frames.size(), beat.events.size());
  std::size_t drum_events = 0;
  std::size_t bass_events = 0;
  for (const VoiceEvent& e : beat.events) {
    const test::PlacedNote n = test::flatten(e);
    if (n.stem != kDrumsStem && n.stem != kBassStem) continue;
    (n.stem == kDrumsStem ? drum_events : bass_events) += 1;
    const std::uint64_t bar = bar_of(beat, n.start);
    if (section_flags(bar).drums_on) continue;
    // The one exception: the maximal timpani on even bars reaches bar 22.
    const bool maximal_timpani =
        beat.plan.style == Style::maximal && n.voice == "timp" && bar == 22 && n.stem == kDrumsStem;
    EXPECT_TRUE(maximal_timpani) << n.voice << " on stem " << n.stem << " in bar " << bar;
  }
  EXPECT_GT(drum_events, 0u);
  EXPECT_GT(bass_events, 0u);
}

INSTANTIATE_TEST_SUITE_P(EveryStyle, SectionRules, ::testing::Range<std::uint64_t>(0, kStyleCount));

TEST(GenerateBeat, KeepsEventsOnlyWhenAsked) {
  RenderOptions keep = one_thread();
  keep.keep_events = true;
  const GeneratedBeat kept = cheap_beat(1, 5, keep);
  const GeneratedBeat plain = cheap_beat(1, 5);
  EXPECT_FALSE(kept.events.empty());
  EXPECT_TRUE(plain.events.empty());
  for (std::size_t s = 0; s < kStemCount; ++s) EXPECT_EQ(kept.stems[s], plain.stems[s]) << s;
}

TEST(GenerateBeat, ComposingOnlyGivesTheNotesOfAFullRender) {
  RenderOptions keep = one_thread();
  keep.keep_events = true;
  RenderOptions compose = one_thread();
  compose.render_audio = false;
  for (const std::uint64_t selector : {0u, 2u, 5u, 6u}) {
    SCOPED_TRACE(testing::Message() << "selector " << selector);
    const GeneratedBeat full = cheap_beat(selector, 17, keep);
    const GeneratedBeat notes = cheap_beat(selector, 17, compose);
    for (const auto& stem : notes.stems) EXPECT_TRUE(stem.empty());
    EXPECT_EQ(notes.loop_frames, full.loop_frames);
    EXPECT_EQ(notes.title, full.title);
    ASSERT_EQ(notes.events.size(), full.events.size());
    EXPECT_EQ(notes.event_frames, full.event_frames);
    EXPECT_EQ(midi_file_bytes(midi_song(notes)), midi_file_bytes(midi_song(full)));
  }
}

TEST(GenerateBeat, RenderingAllocatesNothingPerFrame) {
  if (!TARVOKU_COUNT_ALLOCATIONS) GTEST_SKIP() << "allocations cannot be counted here";
  // Same notes at two rates: any allocation that scales with the frame count
  // (or with the loop's length) shows as a difference in the count.
  const RenderOptions one = one_thread();
  // Warm up first: lazily built statics (the bank, any worker pool) would
  // otherwise count against the first render only.
  generate_beat(small_bank(), {2, 40, kFastTempo, 2000.0f}, one);
  std::size_t counts[2];
  const float rates[2] = {4000.0f, 8000.0f};
  for (int k = 0; k < 2; ++k) {
    g_allocations = 0;
    g_counting = true;
    const GeneratedBeat beat = generate_beat(small_bank(), {2, 40, kFastTempo, rates[k]}, one);
    g_counting = false;
    counts[k] = g_allocations.load();
    ASSERT_EQ(beat.loop_frames, static_cast<std::uint64_t>(rates[k]) * 32);
  }
  EXPECT_EQ(counts[0], counts[1]);
}

struct NormalizeCase {
  const char* what;
  std::array<std::vector<float>, kStemCount> stems;
  float gain;  // expected common gain
};

std::ostream& operator<<(std::ostream& os, const NormalizeCase& c) { return os << c.what; }

class NormalizeStems : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeStems, ScalesAllStemsSoTheirSumPeaksAtSevenTenths) {
  const NormalizeCase& c = GetParam();
  auto stems = c.stems;
  normalize_stems(stems);
  for (std::size_t s = 0; s < kStemCount; ++s) {
    ASSERT_EQ(stems[s].size(), c.stems[s].size());
    for (std::size_t i = 0; i < stems[s].size(); ++i) {
      if (std::isnan(c.stems[s][i])) continue;
      EXPECT_EQ(stems[s][i], c.stems[s][i] * c.gain) << c.what << " stem " << s << " [" << i << "]";
    }
  }
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeStems,
    ::testing::Values(
        // The sum's peak is |-0.5 - 0.5| = 1.0 at index 1, not any stem's own.
        NormalizeCase{
            "sum", {{{0.2f, -0.5f}, {0.2f, -0.5f}, {0.1f, 0.0f}, {0.0f, 0.0f}}}, 0.7f / 1.0f},
        // Stems that cancel leave a small sum: the gain grows to match.
        NormalizeCase{"cancelling",
                      {{{0.5f, 0.0f}, {-0.25f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}}},
                      0.7f / 0.25f},
        NormalizeCase{
            "silent", {{{0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}}}, 0.7f / 1e-6f},
        // A NaN sum does not set the peak.
        NormalizeCase{
            "nan", {{{kNaN, 0.35f}, {0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}}}, 0.7f / 0.35f},
        // Nor among the eight floats looked at side by side, before or
        // after the peak.
        NormalizeCase{"nan beside others",
                      {{{0.1f, kNaN, -0.2f, 0.3f, 0.0f, -0.35f, 0.1f, kNaN, 0.2f},
                        std::vector<float>(9, 0.0f), std::vector<float>(9, 0.0f),
                        std::vector<float>(9, 0.0f)}},
                      0.7f / 0.35f},
        // A short stem bounds the peak search but is scaled all the same.
        NormalizeCase{"short",
                      {{{0.1f, 0.1f, 0.9f}, {0.1f, 0.1f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}}},
                      0.7f / 0.2f}));

// Normalised and mixed block by block, the stems and the mix are those of
// the two passes, on any thread count: several blocks, stems that cancel to
// subnormals (flushed in the mix), -0s, a NaN, and values the gain makes
// subnormal; a short stem or a mix of another length take the two passes.
TEST(NormalizeStemsThreaded, NormalizedAndMixedAtOnceAreTheTwoPassesFloats) {
  const auto fixture = [](std::size_t short_stem) {
    std::array<std::vector<float>, kStemCount> stems;
    std::uint32_t x = 777;
    for (std::size_t s = 0; s < kStemCount; ++s) {
      stems[s].resize(s == 3 ? short_stem : 400007);
      for (float& v : stems[s]) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<float>(x >> 8) * 0x1p-24f - 0.5f;
      }
    }
    for (std::size_t i = 1000; i < 1100; ++i) {  // cancelling to a subnormal
      stems[0][i] = 1e-30f + 0x1p-126f;
      stems[1][i] = -1e-30f;
      stems[2][i] = -0.0f;
      stems[3][i] = -0.0f;
    }
    stems[0][2000] = std::numeric_limits<float>::quiet_NaN();
    // Once scaled, the first two sum to a subnormal that the mix's
    // flush-to-zero drops before the third is added.
    stems[0][3000] = (1.0f + 0x1p-6f) * 0x1p-118f;
    stems[1][3000] = -0x1p-118f;
    stems[2][3000] = 0x1p-118f;
    stems[3][3000] = 0.0f;
    stems[2][300000] = 0x1p-125f;  // subnormal once scaled below 1
    stems[1][390000] = 5.0f;       // the peak, in a late block
    return stems;
  };
  for (const std::size_t short_stem : {std::size_t{400007}, std::size_t{123457}}) {
    auto two = fixture(short_stem);
    normalize_stems(two, 1);
    std::vector<float> two_mix(two[0].size());
    mix_stems_into(two, two_mix, 1);
    for (const unsigned threads : {1u, 3u, 0u}) {
      SCOPED_TRACE("short stem " + std::to_string(short_stem) + ", threads " + std::to_string(threads));
      auto one = fixture(short_stem);
      std::vector<float> mix(one[0].size(), 9.0f);
      normalize_stems_and_mix(one, mix, threads);
      for (std::size_t s = 0; s < kStemCount; ++s) {
        ASSERT_EQ(one[s].size(), two[s].size());
        EXPECT_EQ(std::memcmp(one[s].data(), two[s].data(), one[s].size() * sizeof(float)), 0) << s;
      }
      EXPECT_EQ(std::memcmp(mix.data(), two_mix.data(), mix.size() * sizeof(float)), 0);
    }
  }
}

TEST(NormalizeStemsThreaded, GivesTheSameFloatsOnAnyThreadCount) {
  // Several blocks of floats, the peak in a late one, and one stem shorter.
  std::array<std::vector<float>, kStemCount> stems;
  std::uint32_t x = 12345;
  for (std::size_t s = 0; s < kStemCount; ++s) {
    stems[s].resize(s == 3 ? 300001 : 700003);
    for (float& v : stems[s]) {
      x = x * 1664525u + 1013904223u;
      v = static_cast<float>(x >> 8) * 0x1p-25f - 0.25f;
    }
  }
  stems[1][250000] = 3.0f;  // the peak search stops at the short stem's end
  auto one = stems;
  normalize_stems(one, 1);
  for (const unsigned threads : {2u, 0u}) {
    auto many = stems;
    normalize_stems(many, threads);
    for (std::size_t s = 0; s < kStemCount; ++s) EXPECT_EQ(many[s], one[s]) << threads << " " << s;
  }
  const float peak = std::fabs(stems[0][250000] + 3.0f + stems[2][250000] + stems[3][250000]);
  EXPECT_EQ(one[1][250000], 3.0f * (0.7f / peak));
}

TEST(NormalizeStems, RenderedBeatPeaksAtSevenTenths) {
  GeneratedBeat beat = cheap_beat(5, 3);
  normalize_stems(beat.stems);
  float peak = 0.0f;
  for (std::size_t i = 0; i < beat.stems[0].size(); ++i) {
    const float sum = beat.stems[0][i] + beat.stems[1][i] + beat.stems[2][i] + beat.stems[3][i];
    peak = std::max(peak, std::fabs(sum));
  }
  EXPECT_NEAR(peak, 0.7f, 1e-6f);
}

}  // namespace
}  // namespace tarvoku
