// The mixdown's lane kernels against the scalar steps they stand in for: the
// bus filters four or eight at a time must give every float bit for bit.
// (The reverb, in four lanes and in eight, is checked against a
// frame-by-frame reverb in mixdown_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tarvoku/beat_rng.h"
#include "mix/bus_filter.h"
#include "lane_width.h"
#include "mix/mix_steps.h"
#include "mix/mixdown.h"
#include "mix/reverb.h"
#include "tarvoku/subnormals.h"

namespace tarvoku {
namespace {

using detail::BusFilter;
using detail::BusLanes;
using detail::BusLaneState;
using detail::kReturnHighpass;
using detail::kReturnLevel;
using detail::kReturnLowpass;
using detail::kVoiceHighpass;
using detail::kVoiceLowpass;

// Loud noise with a quiet stretch, so that states pass through small values.
std::vector<float> signal(std::size_t floats, std::uint32_t seed) {
  BeatRng rng{seed};
  std::vector<float> v(floats);
  for (std::size_t i = 0; i < floats; ++i) {
    const float level = i > floats / 3 && i < floats / 2 ? 1e-6f : 0.7f;
    v[i] = (rng.next_f32() - 0.5f) * 2.0f * level;
  }
  return v;
}

bool same_bytes(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// 1003 frames in uneven stretches, so that states carry over between calls.
constexpr std::size_t kFrames = 1003;
constexpr std::array<std::size_t, 5> kStretches{1, 6, 257, 3, kFrames - 267};

// At 8000 Hz a high-pass of 0 Hz and a low-pass above 3600 Hz are left out.
constexpr float kRate = 8000.0f;
struct Stages {
  float highpass;
  float lowpass;
};
constexpr Stages kBoth{120.0f, 1500.0f};
constexpr Stages kHighOnly{120.0f, 5000.0f};
constexpr Stages kLowOnly{0.0f, 900.0f};
constexpr Stages kNeither{0.0f, 5000.0f};

// Each lane's filter in every lane position.
class BusLanesFilters : public ::testing::TestWithParam<std::array<Stages, 4>> {};

TEST_P(BusLanesFilters, EveryLaneEqualsItsOwnScalarFilter) {
  const std::array<Stages, 4> stages = GetParam();
  std::array<BusFilter, 4> filters;
  for (std::size_t l = 0; l < 4; ++l) {
    filters[l] = detail::make_bus_filter(kRate, stages[l].highpass, stages[l].lowpass);
  }
  // Lanes 0 and 1 are the channels of `a`, lanes 2 and 3 those of `b`.
  std::vector<float> a = signal(2 * kFrames, 1u);
  std::vector<float> b = signal(2 * kFrames, 2u);
  std::array<std::vector<float>, 4> expect;
  for (std::size_t l = 0; l < 4; ++l) {
    const std::vector<float>& from = l < 2 ? a : b;
    expect[l].resize(2 * kFrames);
    for (std::size_t f = 0; f < kFrames; ++f) {
      expect[l][2 * f] = from[2 * f + l % 2];
      expect[l][2 * f + 1] = from[2 * f + l % 2];
    }
    bus_filter(expect[l], kRate, stages[l].highpass, stages[l].lowpass);
  }
  const BusLanes lanes = detail::make_bus_lanes(filters);
  BusLaneState st;
  std::size_t at = 0;
  for (std::size_t count : kStretches) {
    detail::filter_stereo_pair(lanes, st, a.data() + 2 * at, b.data() + 2 * at, count);
    at += count;
  }
  ASSERT_EQ(at, kFrames);
  for (std::size_t l = 0; l < 4; ++l) {
    const std::vector<float>& got = l < 2 ? a : b;
    for (std::size_t f = 0; f < kFrames; ++f) {
      ASSERT_EQ(std::memcmp(&got[2 * f + l % 2], &expect[l][2 * f], sizeof(float)), 0)
          << "lane " << l << " frame " << f;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rotations, BusLanesFilters,
                         ::testing::Values(std::array<Stages, 4>{kBoth, kHighOnly, kLowOnly, kNeither},
                                           std::array<Stages, 4>{kHighOnly, kLowOnly, kNeither, kBoth},
                                           std::array<Stages, 4>{kLowOnly, kNeither, kBoth, kHighOnly},
                                           std::array<Stages, 4>{kNeither, kBoth, kHighOnly, kLowOnly}));

struct ReturnCase {
  float rate;  // below 20000 Hz the return has no low-pass, below ~31000 the voice none
  Stages music;
};

class BusLanesReturn : public ::testing::TestWithParam<ReturnCase> {};

// The voice, the return and the Music stem with the return added, each
// through its own filter one after another.
TEST_P(BusLanesReturn, EqualsTheFiltersOneAfterAnother) {
  const ReturnCase c = GetParam();
  std::vector<float> voice = signal(2 * kFrames, 3u);
  std::vector<float> ret = signal(2 * kFrames, 4u);
  std::vector<float> music = signal(2 * kFrames, 5u);
  std::vector<float> expect_voice = voice;
  std::vector<float> expect_ret = ret;
  std::vector<float> expect_music = music;
  bus_filter(expect_voice, c.rate, kVoiceHighpass, kVoiceLowpass);
  bus_filter(expect_ret, c.rate, kReturnHighpass, kReturnLowpass);
  for (std::size_t i = 0; i < expect_music.size(); ++i) expect_music[i] += kReturnLevel * expect_ret[i];
  bus_filter(expect_music, c.rate, c.music.highpass, c.music.lowpass);

  const BusFilter v = detail::make_bus_filter(c.rate, kVoiceHighpass, kVoiceLowpass);
  const BusFilter r = detail::make_bus_filter(c.rate, kReturnHighpass, kReturnLowpass);
  const BusFilter m = detail::make_bus_filter(c.rate, c.music.highpass, c.music.lowpass);
  const BusLanes lanes = detail::make_bus_lanes({v, v, r, r});
  const BusLanes music_lanes = detail::make_bus_lanes({m, m, m, m});
  BusLaneState st;
  BusLaneState music_st;
  // As the mixdown runs them: the voice and the return in one register, the
  // Music stem behind them.
  std::size_t at = 0;
  for (std::size_t count : kStretches) {
    detail::filter_stereo_pair(lanes, st, voice.data() + 2 * at, ret.data() + 2 * at, count);
    detail::add_return_and_filter(music_lanes, music_st, ret.data() + 2 * at,
                                  music.data() + 2 * at, count);
    at += count;
  }
  EXPECT_TRUE(same_bytes(voice, expect_voice));
  EXPECT_TRUE(same_bytes(ret, expect_ret));
  EXPECT_TRUE(same_bytes(music, expect_music));
}

INSTANTIATE_TEST_SUITE_P(RatesAndMusicFilters, BusLanesReturn,
                         ::testing::Values(ReturnCase{8000.0f, {130.0f, 2000.0f}},
                                           ReturnCase{8000.0f, {0.0f, 5000.0f}},
                                           ReturnCase{44100.0f, {40.0f, 16000.0f}},
                                           ReturnCase{44100.0f, {130.0f, 30000.0f}},
                                           ReturnCase{48000.0f, {0.0f, 7000.0f}}));

// Four stems through four filters, as the mixdown runs the drums, the bass,
// the voice and the return, alone and with the Music stem behind the return:
// each stem's floats bit for bit its own scalar filter's, in four lanes (two
// pairs) and in eight. Stretches shorter than the Music stem's lag behind the
// return come between longer ones.
class BusLanesFourStems : public ::testing::TestWithParam<bool> {};

TEST_P(BusLanesFourStems, EveryStemEqualsItsOwnScalarFilter) {
  const test::LaneWidth width(GetParam());
  const std::array<Stages, 4> stages{kBoth, kHighOnly, kLowOnly, kNeither};
  const Stages music_stages{40.0f, 2000.0f};
  for (bool with_music : {false, true}) {
    for (std::size_t rotation = 0; rotation < 4; ++rotation) {
      SCOPED_TRACE(::testing::Message()
                   << "rotation " << rotation << (with_music ? " with music" : ""));
      std::array<BusFilter, 4> filters;
      std::array<std::vector<float>, 4> stems;
      std::array<std::vector<float>, 4> expect;
      for (std::size_t k = 0; k < 4; ++k) {
        const Stages s = stages[(k + rotation) % 4];
        filters[k] = detail::make_bus_filter(kRate, s.highpass, s.lowpass);
        stems[k] = signal(2 * kFrames, static_cast<std::uint32_t>(10 + k));
        expect[k] = stems[k];
        bus_filter(expect[k], kRate, s.highpass, s.lowpass);
      }
      std::vector<float> music = signal(2 * kFrames, 20u);
      std::vector<float> expect_music = music;
      for (std::size_t i = 0; i < music.size(); ++i) expect_music[i] += kReturnLevel * expect[3][i];
      bus_filter(expect_music, kRate, music_stages.highpass, music_stages.lowpass);
      const BusFilter m =
          detail::make_bus_filter(kRate, music_stages.highpass, music_stages.lowpass);
      const BusLanes music_lanes = detail::make_bus_lanes({m, m, m, m});
      detail::FourStemState st;
      BusLaneState music_st;
      std::size_t at = 0;
      for (std::size_t count : kStretches) {
        const std::array<float*, 4> at_stems{stems[0].data() + 2 * at, stems[1].data() + 2 * at,
                                             stems[2].data() + 2 * at, stems[3].data() + 2 * at};
        if (with_music) {
          detail::filter_four_stereo_and_music(filters, st, at_stems, music_lanes, music_st,
                                               music.data() + 2 * at, count);
        } else {
          detail::filter_four_stereo(filters, st, at_stems, count);
        }
        at += count;
      }
      ASSERT_EQ(at, kFrames);
      for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_TRUE(same_bytes(stems[k], expect[k])) << "stem " << k;
      }
      if (with_music) {
        EXPECT_TRUE(same_bytes(music, expect_music));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, BusLanesFourStems, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "EightLanes" : "FourLanes";
                         });

// Sound, then silence long enough for the states to sink through the
// subnormals and settle, then a burst and silence again, some of it -0.0:
// where a settled filter's kernels write its output without stepping, each
// float must still be what stepping gives.
std::vector<float> with_silences(std::size_t frames, std::uint32_t seed, std::size_t offset) {
  BeatRng rng{seed};
  std::vector<float> v(2 * frames, 0.0f);
  for (std::size_t f = 0; f < frames; ++f) {
    const bool loud = f < 2000 + offset || (f >= 40000 + offset && f < 40500 + offset);
    if (loud) {
      v[2 * f] = rng.next_f32() - 0.5f;
      v[2 * f + 1] = rng.next_f32() - 0.5f;
    }
    if (f >= 50000 && f < 50100) v[2 * f + (f % 2)] = -0.0f;
  }
  return v;
}

struct QuietCase {
  Stages stages[2];  // of the two stems
  std::size_t offset;  // of the second stem's sound, in frames
  std::size_t return_sound;  // of the reverb return's, in frames
};

class BusLanesSilence : public ::testing::TestWithParam<QuietCase> {};

TEST_P(BusLanesSilence, SettledFiltersGiveWhatSteppingGives) {
  const QuietCase c = GetParam();
  constexpr float kQuietRate = 48000.0f;
  constexpr std::size_t kQuietLength = 70001;
  constexpr std::array<std::size_t, 4> kParts{1000, 33, 40000, kQuietLength - 41033};
  std::array<BusFilter, 2> f;
  std::array<std::vector<float>, 2> expect;
  for (std::size_t k = 0; k < 2; ++k) {
    f[k] = detail::make_bus_filter(kQuietRate, c.stages[k].highpass, c.stages[k].lowpass);
    expect[k] = with_silences(kQuietLength, 30u + static_cast<std::uint32_t>(k), k * c.offset);
    bus_filter(expect[k], kQuietRate, c.stages[k].highpass, c.stages[k].lowpass);
  }
  // The case reaches the settled states it is about.
  EXPECT_GT(count_subnormals(expect[0]), 1000u);
  // A return that sounds for longer than the stems, and a Music stem that
  // falls silent with them: before filtering, then as filtered.
  const BusFilter return_filter =
      detail::make_bus_filter(kQuietRate, kReturnHighpass, kReturnLowpass);
  std::array<std::vector<float>, 2> return_expect{
      with_silences(kQuietLength, 40u, c.return_sound), {}};
  return_expect[1] = return_expect[0];
  bus_filter(return_expect[1], kQuietRate, kReturnHighpass, kReturnLowpass);
  std::array<std::vector<float>, 2> music_expect{with_silences(kQuietLength, 41u, c.offset), {}};
  music_expect[1] = music_expect[0];
  for (std::size_t i = 0; i < music_expect[1].size(); ++i) {
    music_expect[1][i] += kReturnLevel * return_expect[1][i];
  }
  constexpr Stages kMusicStages{40.0f, 12000.0f};
  bus_filter(music_expect[1], kQuietRate, kMusicStages.highpass, kMusicStages.lowpass);
  const BusFilter m = detail::make_bus_filter(kQuietRate, kMusicStages.highpass, kMusicStages.lowpass);
  const BusLanes music_lanes = detail::make_bus_lanes({m, m, m, m});
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "eight lanes" : "four lanes");
    const test::LaneWidth width(wide);
    // One stem alone, two in a register, four (two pairs, or eight lanes).
    auto stem = [&](std::size_t k) {
      return with_silences(kQuietLength, 30u + static_cast<std::uint32_t>(k), k * c.offset);
    };
    std::vector<float> one = stem(0);
    std::array<std::vector<float>, 2> pair{stem(0), stem(1)};
    std::array<std::vector<float>, 4> four{stem(0), stem(1), stem(0), stem(1)};
    // As one thread runs them: three stems in one register with the return,
    // which sounds while they settle and then falls silent itself, and the
    // Music stem with the return added behind.
    std::array<std::vector<float>, 4> task{stem(1), stem(0), stem(1), return_expect[0]};
    std::vector<float> music = music_expect[0];
    const BusLanes one_lanes = detail::make_bus_lanes({f[0], f[0], f[0], f[0]});
    const BusLanes pair_lanes = detail::make_bus_lanes({f[0], f[0], f[1], f[1]});
    BusLaneState one_st;
    BusLaneState pair_st;
    detail::FourStemState four_st;
    detail::FourStemState task_st;
    BusLaneState music_st;
    std::size_t at = 0;
    for (std::size_t count : kParts) {
      detail::filter_stereo_lanes(one_lanes, one_st, one.data() + 2 * at, count);
      detail::filter_stereo_pair(pair_lanes, pair_st, pair[0].data() + 2 * at,
                                 pair[1].data() + 2 * at, count);
      detail::filter_four_stereo({f[0], f[1], f[0], f[1]}, four_st,
                                 {four[0].data() + 2 * at, four[1].data() + 2 * at,
                                  four[2].data() + 2 * at, four[3].data() + 2 * at},
                                 count);
      detail::filter_four_stereo_and_music(
          {f[1], f[0], f[1], return_filter}, task_st,
          {task[0].data() + 2 * at, task[1].data() + 2 * at, task[2].data() + 2 * at,
           task[3].data() + 2 * at},
          music_lanes, music_st, music.data() + 2 * at, count);
      at += count;
    }
    ASSERT_EQ(at, kQuietLength);
    EXPECT_TRUE(same_bytes(one, expect[0]));
    for (std::size_t k = 0; k < 4; ++k) {
      if (k < 2) {
        EXPECT_TRUE(same_bytes(pair[k], expect[k])) << "pair, stem " << k;
      }
      EXPECT_TRUE(same_bytes(four[k], expect[k % 2])) << "four, stem " << k;
      EXPECT_TRUE(same_bytes(task[k], k == 3 ? return_expect[1] : expect[(k + 1) % 2]))
          << "one task, stem " << k;
    }
    EXPECT_TRUE(same_bytes(music, music_expect[1]));
  }
}

// The mixdown's filters that meet silence: the drums, the bass, the voice;
// the second stem's sound comes at the same frames or later, so that one
// stem of a register settles while the other still sounds.
INSTANTIATE_TEST_SUITE_P(
    Filters, BusLanesSilence,
    ::testing::Values(QuietCase{{{28.0f, 18000.0f}, {26.0f, 5000.0f}}, 0, 0},
                      QuietCase{{{170.0f, 14000.0f}, {28.0f, 12000.0f}}, 3000, 38000},
                      QuietCase{{{170.0f, 30000.0f}, {0.0f, 900.0f}}, 777, 9000},
                      QuietCase{{{170.0f, 14000.0f}, {0.0f, 14000.0f}}, 20000, 26000}));

// The level step's choices, and where in the stem it starts and ends.
struct LevelCase {
  bool scaled;
  bool ducked;
  bool flush;
  std::size_t begin;
  std::size_t end;
};

class LevelLanes : public ::testing::TestWithParam<LevelCase> {};

// Every float of level_frames, in four lanes and in eight, equals the steps
// one after another float by float: zeros of both signs, subnormals, and
// normals that the gain or the envelope turn subnormal; ranges that start
// and end inside a register leave the frames around them untouched.
TEST_P(LevelLanes, EveryFloatEqualsTheStepsOneAfterAnother) {
  const LevelCase c = GetParam();
  constexpr std::size_t kLevelFrames = 61;
  constexpr float kGain = 0.37f;
  constexpr float kWidth = 1.3f;
  const float specials[] = {0.0f, -0.0f, 1e-40f, -3e-42f, 2e-38f, -1.5e-38f, 0.25f, -0.8f};
  std::vector<float> stem = signal(2 * kLevelFrames, 31u);
  for (std::size_t i = 0; i < stem.size(); i += 3) stem[i] = specials[(i / 3) % 8];
  // The range's last frame, often past its whole registers.
  stem[2 * c.end - 2] = -3e-42f;
  stem[2 * c.end - 1] = 1e-40f;
  std::vector<float> env(kLevelFrames);
  for (std::size_t f = 0; f < kLevelFrames; ++f) env[f] = f % 5 == 0 ? 0.01f : 1.0f - 0.013f * static_cast<float>(f);
  std::vector<float> expect = stem;
  for (std::size_t f = c.begin; f < c.end; ++f) {
    float& l = expect[2 * f];
    float& r = expect[2 * f + 1];
    if (c.scaled) {
      l *= kGain;
      r *= kGain;
    }
    if (c.ducked) {
      l *= env[f];
      r *= env[f];
      detail::widen(l, r, kWidth);
    }
    if (c.flush) flush_subnormals(std::span<float>(expect.data() + 2 * f, 2));
  }
  ASSERT_GT(count_subnormals(stem), 0u);
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "eight lanes" : "four lanes");
    const test::LaneWidth width(wide);
    std::vector<float> got = stem;
    detail::level_frames(got.data(), env.data(), c.begin, c.end, c.scaled, kGain, c.ducked,
                         kWidth, c.flush);
    EXPECT_TRUE(same_bytes(got, expect));
  }
}

INSTANTIATE_TEST_SUITE_P(
    ChoicesAndRanges, LevelLanes,
    ::testing::Values(LevelCase{true, true, true, 0, 61}, LevelCase{true, true, false, 3, 58},
                      LevelCase{true, false, true, 1, 60}, LevelCase{false, true, true, 5, 6},
                      LevelCase{false, false, true, 2, 61}, LevelCase{true, false, false, 0, 7},
                      LevelCase{false, true, false, 9, 40}, LevelCase{false, false, false, 0, 61}));

// A raised stop ends each half early and declares it done, so that nobody
// following it waits; in eight lanes the halves are split differently.
TEST(ReverbLanes, AStoppedChannelPublishesEveryFrame) {
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "eight lanes" : "four lanes");
    const test::LaneWidth width(wide);
    const std::vector<float> send = signal(2 * 100000, 7u);
    std::vector<float> out(send.size(), 0.0f);
    detail::ReverbChannel rv = detail::make_reverb_channel(0, 48000.0f, 1.5f, 0.4f);
    detail::Progress done;
    const std::atomic<bool> stop{true};
    detail::Progress first;
    detail::run_reverb_first_half(rv, send.data(), out.data(), 100000, nullptr, &first, &stop);
    first.await(100000);
    detail::run_reverb_second_half(rv, send.data(), out.data(), 100000, &first, &done, &stop);
    done.await(100000);
    EXPECT_TRUE(std::all_of(out.begin() + 2 * 50000, out.end(), [](float x) { return x == 0.0f; }));
    // Both channels side by side declare both done.
    std::array<detail::ReverbChannel, 2> both{detail::make_reverb_channel(0, 48000.0f, 1.5f, 0.4f),
                                              detail::make_reverb_channel(1, 48000.0f, 1.5f, 0.4f)};
    std::vector<float> paired(send.size(), 0.0f);
    std::array<detail::Progress, 2> firsts;
    std::array<detail::Progress, 2> dones;
    detail::run_reverb_first_halves(both, send.data(), paired.data(), 100000, nullptr, &firsts,
                                    &stop);
    firsts[0].await(100000);
    firsts[1].await(100000);
    detail::run_reverb_second_halves(both, send.data(), paired.data(), 100000, &firsts[1], &dones,
                                     &stop);
    dones[0].await(100000);
    dones[1].await(100000);
    EXPECT_TRUE(std::all_of(paired.begin() + 2 * 50000, paired.end(),
                            [](float x) { return x == 0.0f; }));
  }
}

}  // namespace
}  // namespace tarvoku
