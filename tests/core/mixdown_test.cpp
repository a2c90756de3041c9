// The mixdown: each bus step on its own, the style constants through what
// they do, and the whole chain against its steps run one after another.
#include "mix/mixdown.h"
#include "tarvoku/beat_rng.h"
#include "mix/reverb.h"
#include "mix/bus_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "lane_width.h"
#include "mix/mix_steps.h"
#include "voices/synth_voices.h"
#include "lanes/tanh_lanes.h"
#include "test_bank.h"

namespace tarvoku {
namespace {

// The generator starts afresh from the seed on each call, so equal arguments give equal floats.
// Tests that build the same input twice rely on this, and different seeds keep the stems from
// being copies of each other.
std::vector<float> noise(std::size_t floats, std::uint32_t seed, float level) {
  BeatRng rng{seed};
  std::vector<float> v(floats);
  for (float& x : v) x = (rng.next_f32() - 0.5f) * 2.0f * level;
  return v;
}

// The range counts floats, not frames, and leaves out `to`, so callers working in stereo frames
// must double their bounds. Each square is taken and summed in double, which keeps a very quiet
// tail measurable.
double energy(const std::vector<float>& v, std::size_t from, std::size_t to) {
  double e = 0.0;
  for (std::size_t i = from; i < to; ++i) e += static_cast<double>(v[i]) * v[i];
  return e;
}

// Comparing bytes is stricter than comparing floats: 0.0 and -0.0 count as different here, while
// == takes them as equal. The tests for exact equality need this, since the sign of a zero is part
// of the result.
bool same_bytes(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// `applied` says whether the filter must change the input at this rate and cutoff.
struct LowpassCase {
  float rate;
  float lowpass;
  bool applied;
};

class BusFilterLowpass : public ::testing::TestWithParam<LowpassCase> {};

// The high-pass is off at 0, so any change in the output can only come from the low-pass.
TEST_P(BusFilterLowpass, SkipsCutoffsFromNineTenthsOfNyquist) {
  const LowpassCase c = GetParam();
  const std::vector<float> in = noise(2000, 3u, 0.5f);
  std::vector<float> out = in;
  bus_filter(out, c.rate, 0.0f, c.lowpass);
  EXPECT_EQ(out != in, c.applied);
}

// Nine tenths of Nyquist is 0.45 times the rate. At 32000 Hz that is 14400, and a cutoff of
// exactly 14400 is already skipped while 14000 is applied. At 44100 Hz the limit is 19845, so all
// three cutoffs there are applied.
INSTANTIATE_TEST_SUITE_P(Rates, BusFilterLowpass,
                         ::testing::Values(LowpassCase{32000.0f, 16000.0f, false},
                                           LowpassCase{32000.0f, 18000.0f, false},
                                           LowpassCase{32000.0f, 14400.0f, false},
                                           LowpassCase{32000.0f, 14000.0f, true},
                                           LowpassCase{44100.0f, 16000.0f, true},
                                           LowpassCase{44100.0f, 18000.0f, true},
                                           LowpassCase{44100.0f, 14000.0f, true}));

TEST(BusFilter, HighPassOfZeroOrBelowIsSkipped) {
  const std::vector<float> in = noise(2000, 4u, 0.5f);
  for (float hp : {0.0f, -30.0f}) {
    std::vector<float> out = in;
    // The 20000 Hz cutoff lies above the limit of 14400 Hz, so the low-pass is skipped too and the
    // output must equal the input exactly.
    bus_filter(out, 32000.0f, hp, 20000.0f);
    EXPECT_EQ(out, in) << hp;
  }
}

TEST(BusFilter, HighPassRemovesAndLowPassKeepsAConstant) {
  const std::vector<float> dc(2 * 8000, 0.5f);
  std::vector<float> high = dc;
  bus_filter(high, 8000.0f, 28.0f, 20000.0f);
  // Both channels get the same constant, so separate filter states must still give equal values.
  EXPECT_EQ(high[0], high[1]);
  // At 28 Hz and 8000 Hz the coefficient is 1 - exp(-0.022), about 0.0218. The two states take
  // about 0.011 each from the first sample, which leaves roughly 0.478.
  EXPECT_GT(high[0], 0.45f);  // a step passes at first
  EXPECT_LT(std::fabs(high[2 * 7999]), 1e-3f);
  std::vector<float> low = dc;
  bus_filter(low, 8000.0f, 0.0f, 100.0f);
  // The 100 Hz coefficient at this rate is about 0.0755, so the first output is only about 0.038
  // and then climbs to the constant.
  EXPECT_LT(low[0], 0.05f);
  EXPECT_NEAR(low[2 * 7999], 0.5f, 1e-5f);
}

TEST(BusFilter, FiltersEachChannelOnItsOwn) {
  std::vector<float> mixed = noise(4000, 5u, 0.5f);
  std::vector<float> left_only = mixed;
  // Silencing the right channel of the copy makes leakage visible both ways: the left outputs must
  // not notice the missing right signal, and the silent right side must stay exactly zero beside a
  // loud left one.
  for (std::size_t i = 1; i < left_only.size(); i += 2) left_only[i] = 0.0f;
  bus_filter(mixed, 44100.0f, 130.0f, 7000.0f);
  bus_filter(left_only, 44100.0f, 130.0f, 7000.0f);
  for (std::size_t i = 0; i < mixed.size(); i += 2) ASSERT_EQ(mixed[i], left_only[i]) << i;
  for (std::size_t i = 1; i < mixed.size(); i += 2) ASSERT_EQ(left_only[i], 0.0f) << i;
}

TEST(BusFilter, LeavesAnOddLastFloatAlone) {
  // Seven floats are three whole frames and one loose float at index 6, which belongs to no frame.
  std::vector<float> v = noise(7, 6u, 0.5f);
  const float last = v[6];
  bus_filter(v, 8000.0f, 100.0f, 1000.0f);
  EXPECT_EQ(v[6], last);
}

TEST(Saturate, DividesTanhByDriveToThreeQuarters) {
  // Each pair holds a drive and its expected scale, the drive to the power of -0.75: for 5 that is
  // 1 / 3.3437, or 0.29907. The scales are written out so that the test does not share a formula
  // with the code it checks.
  const std::pair<float, float> cases[] = {{5.0f, 0.29906976f}, {1.8f, 0.6434957f},
                                           {1.0f, 1.0f}, {1.6f, 0.70292666f}};
  const std::vector<float> in = {0.0f, 0.01f, -0.2f, 0.5f, -0.9f, 1.5f, 4.0f};
  for (const auto& [drive, scale] : cases) {
    SCOPED_TRACE(drive);
    std::vector<float> v = in;
    saturate(v, drive);
    for (std::size_t i = 0; i < in.size(); ++i) {
      const float expect = std::tanh(drive * in[i]) * scale;
      // No scale is above 1 and tanh stays within 1, so the tolerance works out at a flat 2e-7.
      EXPECT_NEAR(v[i], expect, 2e-7f * std::max(1.0f, std::fabs(expect))) << in[i];
    }
  }
}

TEST(NormalizeLoudness, MeasuresOnlyTheChunksAboveTheGate) {
  // Three silent chunks and one of 0.5: mean square 0.25, rms 0.5.
  std::vector<float> v(4 * 8820, 0.0f);
  std::fill(v.begin() + 8820, v.begin() + 2 * 8820, 0.5f);
  normalize_loudness(v, -20.0f);
  // -20 dB is an rms of 0.1, so the gain is 0.1 / 0.5 = 0.2 and the loud floats end at 0.1. If the
  // silent chunks were counted, the mean square would be 0.0625, the rms 0.25 and the gain twice
  // as large.
  const float gain = std::pow(10.0f, -1.0f) / 0.5f;
  EXPECT_EQ(v[8820], 0.5f * gain);
  EXPECT_EQ(v[2 * 8820 - 1], 0.5f * gain);
  EXPECT_EQ(v[0], 0.0f);
  EXPECT_EQ(v[3 * 8820], 0.0f);
}

TEST(NormalizeLoudness, AveragesTheMeanSquaresOfTheCountedChunks) {
  // Chunks at 0.5 and 0.25, and a short last chunk of 100 floats at 0.5.
  std::vector<float> v(2 * 8820 + 100, 0.0f);
  std::fill(v.begin(), v.begin() + 8820, 0.5f);
  std::fill(v.begin() + 8820, v.begin() + 2 * 8820, 0.25f);
  std::fill(v.begin() + 2 * 8820, v.end(), 0.5f);
  normalize_loudness(v, 0.0f);
  // Each counted chunk weighs the same whatever its length, so the 100 floats count as much as a
  // full 8820. The mean is 0.5625 / 3 = 0.1875 and the rms about 0.433; a target of 0 dB then
  // brings 0.5 to about 1.155.
  const double rms = std::sqrt((0.25 + 0.0625 + 0.25) / 3.0);
  EXPECT_NEAR(v[0], 0.5 / rms, 1e-6);
  EXPECT_NEAR(v[8820], 0.25 / rms, 1e-6);
}

// Chunks are measured four at a time where four whole ones follow; every
// mean must be the one chunk_mean_square gives, for any range of chunks.
TEST(NormalizeLoudness, ChunksMeasuredTogetherEqualEachMeasuredAlone) {
  using detail::kLoudnessChunk;
  // Nine whole chunks and a short tail make the ten chunks asserted below.
  std::vector<float> v(9 * kLoudnessChunk + 1234);
  std::uint32_t x = 12345u;
  for (float& f : v) {
    // The unsigned product wraps at 32 bits by definition, which makes the sequence the same
    // everywhere. Read as a signed number and scaled by 1e-9, each value lies within about 2.15 of
    // zero.
    x = x * 1664525u + 1013904223u;
    f = static_cast<float>(static_cast<std::int32_t>(x)) * 1e-9f;
  }
  const std::size_t chunks = detail::loudness_chunks(v.size());
  ASSERT_EQ(chunks, 10u);
  // The ranges mix groups of four with leftovers. 0..10 has eight whole chunks for two groups,
  // then one whole chunk and the short one; 3..8 has one group and one left over; 2..5 and 6..10
  // never have four whole chunks; 9..10 is the short chunk alone.
  for (const auto& [first, last] : {std::pair<std::size_t, std::size_t>{0, 10}, {1, 10}, {3, 8}, {6, 10}, {9, 10}, {2, 5}}) {
    SCOPED_TRACE(testing::Message() << first << ".." << last);
    // A mean of squares cannot be negative, so -1 marks the entries that were not written. Those
    // outside the range must still hold it afterwards.
    std::vector<double> means(chunks, -1.0);
    detail::chunk_mean_squares(v.data(), v.size(), first, last, means.data());
    for (std::size_t c = 0; c < chunks; ++c) {
      const std::size_t at = c * kLoudnessChunk;
      // The last chunk is cut to the floats that remain, and its mean is taken over that shorter
      // length.
      const double alone = detail::chunk_mean_square(v.data() + at, std::min(kLoudnessChunk, v.size() - at));
      if (c >= first && c < last) {
        EXPECT_EQ(std::memcmp(&means[c], &alone, sizeof alone), 0) << "chunk " << c;
      } else {
        EXPECT_EQ(means[c], -1.0) << "chunk " << c;
      }
    }
  }
}

TEST(NormalizeLoudness, KeepsSilentAndNearSilentStems) {
  // A constant 0.003 has a mean square of 9e-6, just under the gate of 1e-5. No chunk counts, so
  // there is no level to scale from and the stem must come back unchanged.
  for (float level : {0.0f, 0.003f}) {
    SCOPED_TRACE(level);
    std::vector<float> v(3 * 8820, level);
    const std::vector<float> before = v;
    normalize_loudness(v, -16.0f);
    EXPECT_EQ(v, before);
  }
}

TEST(Reverb, AnEmptySendGivesSilence) {
  const std::vector<float> send(2 * 4000, 0.0f);
  const std::vector<float> ret = render_reverb(send, 4000, 8000.0f, 1.5f, 0.4f);
  EXPECT_EQ(ret, send);
}

// An impulse comes back first through the shortest comb (29.7 ms on the
// left, 30.6 ms on the right), after the 18 ms pre-delay: 179 frames at
// 10000 Hz, since 0.018 as a float lies just below 0.018.
TEST(Reverb, AnswersAnImpulseAfterPreDelayAndTheShortestComb) {
  constexpr std::uint64_t kFrames = 10000;
  std::vector<float> send(2 * kFrames, 0.0f);
  send[0] = 1.0f;
  send[1] = 1.0f;
  const std::vector<float> ret = render_reverb(send, kFrames, 10000.0f, 1.5f, 0.4f);
  ASSERT_EQ(ret.size(), send.size());
  // The comb lengths are 29.7 ms and 30.6 ms at 10 frames per millisecond, 297 and 306 frames. The
  // first sound is therefore due at frame 476 on the left and 485 on the right. The all-passes add
  // no delay to it, since part of their input goes straight through.
  for (const auto& [c, first] : {std::pair{0, 179 + 297}, std::pair{1, 179 + 306}}) {
    SCOPED_TRACE(c);
    for (int f = 0; f < first; ++f) ASSERT_EQ(ret[2 * f + c], 0.0f) << f;
    EXPECT_NE(ret[2 * first + c], 0.0f);
  }
}

TEST(Reverb, EachChannelWritesOnlyItsOwnFloats) {
  constexpr std::uint64_t kFrames = 3000;
  const std::vector<float> send = noise(2 * kFrames, 8u, 0.3f);
  const std::vector<float> both = render_reverb(send, kFrames, 8000.0f, 0.8f, 0.6f);
  // The 7.0 is a marker: every left float must still hold it after the right channel alone is
  // rendered, so that two channels can be written into one buffer independently.
  std::vector<float> out(2 * kFrames, 7.0f);
  render_reverb_channel(send, out, 1, kFrames, 8000.0f, 0.8f, 0.6f);
  for (std::size_t f = 0; f < kFrames; ++f) {
    ASSERT_EQ(out[2 * f], 7.0f) << f;
    ASSERT_EQ(out[2 * f + 1], both[2 * f + 1]) << f;
  }
}

// The feedback of each comb is set for 60 dB of decay over the reverb time;
// the damping only speeds up the highs, so the late tail falls by about that.
TEST(Reverb, TailFallsSixtyDecibelsOverTheReverbTime) {
  constexpr float kRate = 8000.0f;
  constexpr std::uint64_t kFrames = 16000;
  std::vector<float> send(2 * kFrames, 0.0f);
  // Only the left channel is struck. The right one stays silent and adds nothing to the energies,
  // so they can be taken over the interleaved floats.
  send[0] = 1.0f;
  const std::vector<float> ret = render_reverb(send, kFrames, kRate, 0.6f, 0.4f);
  // The two windows begin 4800 frames apart, which is 0.6 s at 8000 Hz and so exactly one reverb
  // time. The 6 dB of tolerance leaves room for the extra loss from damping.
  const double early = energy(ret, 2 * 4000, 2 * 4800);   // 0.50 .. 0.60 s
  const double late = energy(ret, 2 * 8800, 2 * 9600);    // 1.10 .. 1.20 s
  EXPECT_NEAR(10.0 * std::log10(late / early), -60.0, 6.0);
}

TEST(Reverb, DoesNotWrapAroundTheLoop) {
  constexpr std::uint64_t kFrames = 4000;
  std::vector<float> send(2 * kFrames, 0.0f);
  // The impulse sits in the last frame, so its whole answer falls after the loop end. It must be
  // dropped, not folded back to the start.
  send[2 * (kFrames - 1)] = 1.0f;
  const std::vector<float> ret = render_reverb(send, kFrames, 8000.0f, 1.5f, 0.4f);
  EXPECT_TRUE(std::all_of(ret.begin(), ret.end(), [](float x) { return x == 0.0f; }));
}

TEST(DuckEnvelope, DropsAtEachKickAndRecoversOverItsLength) {
  // 0.14 s at 1000 Hz: D = 140.
  const std::vector<std::uint64_t> kicks{0, 70, 960, 5000};
  // The kick at 960 has only 40 of its 140 frames before the loop ends, and the one at 5000 lies
  // wholly beyond it and must have no effect.
  const std::vector<float> env = duck_envelope(kicks, 1000, 1000.0f, 0.3f);
  ASSERT_EQ(env.size(), 1000u);
  // This is the gain i frames after a kick: 0.7 at the kick, rising in a straight line. For i = 69
  // it is 1 - (1 - 69/140) * 0.3, about 0.848.
  auto level = [](std::uint64_t i) { return 1.0f - (1.0f - static_cast<float>(i) / 140.0f) * 0.3f; };
  EXPECT_FLOAT_EQ(env[0], 0.7f);
  EXPECT_FLOAT_EQ(env[1], 1.0f - (1.0f - 1.0f / 140.0f) * 0.3f);
  EXPECT_FLOAT_EQ(env[69], level(69));
  // The second kick, D/2 later, pulls the envelope down again.
  EXPECT_FLOAT_EQ(env[70], 0.7f);
  EXPECT_FLOAT_EQ(env[100], level(30));
  EXPECT_FLOAT_EQ(env[209], level(139));
  // The second kick at 70 ends its recovery after 140 frames, so frame 210 is the first at full
  // level again.
  EXPECT_EQ(env[210], 1.0f);
  EXPECT_EQ(env[959], 1.0f);
  EXPECT_FLOAT_EQ(env[960], 0.7f);
  EXPECT_FLOAT_EQ(env[999], level(39));
}

TEST(DuckEnvelope, KeepsTheDeeperOfOverlappingKicks) {
  const std::vector<float> one = duck_envelope(std::vector<std::uint64_t>{100}, 500, 1000.0f, 0.5f);
  const std::vector<float> two =
      duck_envelope(std::vector<std::uint64_t>{100, 101}, 500, 1000.0f, 0.5f);
  for (std::size_t f = 0; f < 500; ++f) {
    ASSERT_LE(two[f], one[f]) << f;
    // The second kick's envelope is the first one moved by a frame, so the expected value is the
    // smaller of two neighbours. At frame 101 that is min(0.5036, 0.5) = 0.5; multiplying the
    // envelopes would give about 0.25 instead.
    ASSERT_EQ(two[f], f >= 101 ? std::min(one[f], one[f - 1]) : one[f]) << f;
  }
}

TEST(Width, ScalesTheSideAndKeepsTheMid) {
  const std::vector<float> in = noise(400, 9u, 0.5f);
  std::vector<float> same = in;
  apply_width(same, 1.0f);
  // Even at width 1 the samples go through a sum and a difference, which can round, so the check
  // allows a tiny error where one might expect equality.
  for (std::size_t i = 0; i < in.size(); ++i) EXPECT_NEAR(same[i], in[i], 1e-7f) << i;
  std::vector<float> wide = in;
  apply_width(wide, 1.6f);
  for (std::size_t f = 0; f < 200; ++f) {
    SCOPED_TRACE(f);
    const float l = in[2 * f];
    const float r = in[2 * f + 1];
    // The sum of the channels is twice the mid and must stay as it was; their difference is twice
    // the side and must grow by the width.
    EXPECT_NEAR(wide[2 * f] + wide[2 * f + 1], l + r, 1e-6f);
    EXPECT_NEAR(wide[2 * f] - wide[2 * f + 1], 1.6f * (l - r), 1e-6f);
  }
}

TEST(FadeEdges, RampsTheFirstAndLastFourMilliseconds) {
  // 4 ms at 8000 Hz: F = 32.
  std::vector<float> v(2 * 1000, 1.0f);
  fade_edges(v, 1000, 8000.0f);
  for (std::size_t j = 0; j < 32; ++j) {
    SCOPED_TRACE(j);
    // The ramp starts at exactly 0 and reaches 31/32 on its last frame, so full level begins at
    // frame 32. Divisions by 32 are exact in float, which allows the exact comparisons.
    const float g = static_cast<float>(j) / 32.0f;
    EXPECT_EQ(v[2 * j], g);
    EXPECT_EQ(v[2 * j + 1], g);
    EXPECT_EQ(v[2 * (999 - j)], g);
    EXPECT_EQ(v[2 * (999 - j) + 1], g);
  }
  for (std::size_t f = 32; f < 968; ++f) EXPECT_EQ(v[2 * f], 1.0f) << f;
}

TEST(FadeEdges, ALoopShorterThanTheFadeGetsBothRamps) {
  std::vector<float> v(2 * 10, 1.0f);
  fade_edges(v, 10, 8000.0f);
  for (std::size_t f = 0; f < 10; ++f) {
    // Every one of the 10 frames lies in both 32-frame ramps, so the gains multiply: frame 4 gets
    // 4/32 * 5/32, about 0.0195. The ramps keep their slope and are not squeezed to fit the loop.
    const float g = static_cast<float>(f) / 32.0f * (static_cast<float>(9 - f) / 32.0f);
    EXPECT_FLOAT_EQ(v[2 * f], g) << f;
  }
}

// ---------------------------------------------------------------------------
// The whole chain.

struct Targets {
  Style style;
  // The four targets are gated rms levels in dB, in the order of the stem indices.
  float drums;
  float bass;
  float music;
  float voice;
};

class MixDownLoudness : public ::testing::TestWithParam<Targets> {};

// This measures a stem by the same rule as the normalisation, but with its own code. At least one
// chunk must pass the gate, otherwise 0 is divided by 0 and the result is not a number.
double gated_level_db(const std::vector<float>& v) {
  double sum = 0.0;
  int counted = 0;
  for (std::size_t at = 0; at < v.size(); at += 8820) {
    const std::size_t end = std::min(v.size(), at + 8820);
    const double ms = energy(v, at, end) / static_cast<double>(end - at);
    if (ms > 1e-5) {
      sum += ms;
      ++counted;
    }
  }
  return 10.0 * std::log10(sum / counted);
}

// Mono content without kicks or send: ducking, width and the edge fades
// leave the level where normalisation put it, so each stem ends at its target.
TEST_P(MixDownLoudness, BringsEveryStemToItsStyleTarget) {
  const Targets t = GetParam();
  const SampleBank bank = test::make_bank({{"x", 0.0f, std::vector<float>(8, 0.0f)}});
  StemBuffers b = make_stem_buffers(bank, 16000, 8000.0f);
  for (std::uint32_t s = 0; s < kStemCount; ++s) {
    for (std::size_t f = 2000; f < 14000; ++f) {
      const float x = 0.1f * std::sin(static_cast<float>(f) * (0.3f + 0.1f * static_cast<float>(s)));
      b.stems[s][2 * f] = x;
      b.stems[s][2 * f + 1] = x;
    }
  }
  mix_down(b, profile_of(t.style), 1);
  const float targets[] = {t.drums, t.bass, t.music, t.voice};
  for (std::uint32_t s = 0; s < kStemCount; ++s) {
    SCOPED_TRACE(kStemNames[s]);
    EXPECT_NEAR(gated_level_db(b.stems[s]), targets[s], 0.01);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Styles, MixDownLoudness,
    ::testing::Values(Targets{Style::soul, -16.5f, -19.5f, -23.0f, -19.5f},
                      Targets{Style::orchestra, -17.0f, -20.0f, -20.0f, -24.0f},
                      Targets{Style::stadium, -17.0f, -19.0f, -20.0f, -24.0f},
                      Targets{Style::cold, -21.0f, -16.5f, -23.0f, -23.0f},
                      Targets{Style::maximal, -16.0f, -19.0f, -20.0f, -22.0f},
                      Targets{Style::industrial, -16.5f, -17.5f, -20.0f, -21.0f},
                      Targets{Style::gospel, -18.5f, -19.5f, -20.5f, -20.5f}));

// Buffers made by hand with other lengths are mixed as the loop they stand
// for: cut at its end, silent where they are short.
TEST(MixDown, BuffersOfOtherLengthsTakeTheLoopsLayout) {
  const SampleBank bank = test::make_bank({{"x", 0.0f, std::vector<float>(8, 0.0f)}});
  StemBuffers laid_out = make_stem_buffers(bank, 9000, 8000.0f);
  for (std::uint32_t s = 0; s < kStemCount; ++s) laid_out.stems[s] = noise(18000, 60u + s, 0.3f);
  laid_out.send = noise(18000, 70u, 0.2f);
  StemBuffers odd = laid_out;
  odd.stems[kDrumsStem].resize(7000);   // short: the rest is silence
  odd.stems[kMusicStem].resize(25000);  // long: cut at the loop end
  odd.send.resize(100);
  std::fill(laid_out.stems[kDrumsStem].begin() + 7000, laid_out.stems[kDrumsStem].end(), 0.0f);
  std::fill(laid_out.send.begin() + 100, laid_out.send.end(), 0.0f);
  const StyleProfile& style = profile_of(Style::soul);
  mix_down(laid_out, style, 2);
  mix_down(odd, style, 2);
  for (std::uint32_t s = 0; s < kStemCount; ++s) {
    EXPECT_TRUE(same_bytes(odd.stems[s], laid_out.stems[s])) << kStemNames[s];
  }
}

TEST(MixDown, AnEmptySendLeavesTheMusicStemToItsOwnFilters) {
  const SampleBank bank = test::make_bank({{"x", 0.0f, std::vector<float>(8, 0.0f)}});
  StemBuffers b = make_stem_buffers(bank, 9000, 8000.0f);
  b.stems[kMusicStem] = noise(18000, 30u, 0.3f);
  std::vector<float> expect = b.stems[kMusicStem];
  const StyleProfile& style = profile_of(Style::orchestra);
  mix_down(b, style, 1);
  bus_filter(expect, 8000.0f, 130.0f, 16000.0f);
  normalize_loudness(expect, -20.0f);
  apply_width(expect, style.stereo_width + 0.6f);
  fade_edges(expect, 9000, 8000.0f);
  EXPECT_TRUE(same_bytes(b.stems[kMusicStem], expect));
}


// ---------------------------------------------------------------------------
// The chain written the way it is described, one float operation at a time:
// delay lines indexed and wrapped frame by frame, filters with their states,
// each step over the whole stem before the next. mix_down must match it bit
// for bit.

constexpr float kPlainPi = 3.14159265f;

// The fraction is cut off, not rounded: 237.6 becomes 237. The negated test also catches a value
// that is not a number, and together with negatives it gives 0, since converting either to an
// unsigned integer is undefined.
std::uint64_t whole_frames(float x) {
  if (!(x > 0.0f)) return 0;
  return static_cast<std::uint64_t>(x);
}

// Each channel runs eight combs side by side into two all-passes in a row. All states start at
// zero for each channel, so the channels share nothing but the settings.
std::vector<float> plain_reverb(const std::vector<float>& send, std::uint64_t loop_frames,
                                float rate, float reverb_time, float damping) {
  std::vector<float> out(send.size(), 0.0f);
  const float comb_ms[8] = {29.7f, 37.1f, 41.1f, 43.7f, 31.3f, 34.7f, 46.3f, 49.9f};
  const std::uint64_t predelay = whole_frames(0.018f * rate);
  for (int c = 0; c < 2; ++c) {
    std::vector<float> comb[8];
    std::uint64_t comb_at[8] = {};
    float state[8] = {};
    float g[8];
    for (int k = 0; k < 8; ++k) {
      // The right channel's lines are 0.9 ms longer, which keeps the two sides from sounding
      // alike. At 8000 Hz the first comb is 237 frames on the left and 244 on the right.
      const std::uint64_t l = whole_frames((comb_ms[k] + 0.9f * static_cast<float>(c)) * rate / 1000.0f);
      comb[k].assign(l, 0.0f);
      // A sound passes the line once every l frames, and over the reverb time these gains must
      // multiply to 10^-3, or -60 dB. With l = 297 at 10000 Hz and 1.5 s, g is about 0.872, and
      // some 50.5 passes give 0.001.
      g[k] = std::pow(10.0f, -3.0f * static_cast<float>(l) / (rate * reverb_time));
    }
    // Each line needs at least one slot. At 700 Hz, the lowest rate used, they have 3 and 1; below
    // about 589 Hz the second would be empty and the indexing below would leave it.
    std::vector<float> ap[2] = {std::vector<float>(whole_frames(0.0051f * rate), 0.0f),
                                std::vector<float>(whole_frames(0.0017f * rate), 0.0f)};
    std::uint64_t ap_at[2] = {};
    for (std::uint64_t n = 0; n < loop_frames; ++n) {
      const float x = n >= predelay ? send[2 * (n - predelay) + c] : 0.0f;
      float sum = 0.0f;
      for (int k = 0; k < 8; ++k) {
        // The slot is read before it is overwritten, so y is what was stored one full line length
        // ago.
        const float y = comb[k][comb_at[k]];
        // The damping is a one-pole low-pass inside the feedback path only. The output sum takes
        // the undamped y, so the first echo leaves at full brightness and later ones grow duller.
        state[k] += (y - state[k]) * damping;
        comb[k][comb_at[k]] = state[k] * g[k] + x;
        comb_at[k] = (comb_at[k] + 1) % comb[k].size();
        sum += y;
      }
      float v = 0.18f * sum;
      for (int k = 0; k < 2; ++k) {
        const float b = ap[k][ap_at[k]];
        const float w = v + 0.6f * b;
        ap[k][ap_at[k]] = w;
        ap_at[k] = ap_at[k] + 1 == ap[k].size() ? 0 : ap_at[k] + 1;
        // The all-pass puts out the old slot minus 0.6 of the value just stored. The order of
        // these float operations decides the rounding, and the comparison is bit for bit.
        v = b - 0.6f * w;
      }
      out[2 * n + c] = v;
    }
  }
  return out;
}

struct ReverbCase {
  float rate;
  std::size_t frames;
};

class ReverbPlain : public ::testing::TestWithParam<ReverbCase> {};

// Both channels against the reverb written frame by frame, in four lanes and
// in eight. Rates where a line is a slot or two long make blocks shorter than
// a register's frames; lengths that are no multiple of four or eight leave
// tails; lengths past a stretch of progress carry the states over between
// stretches; a quiet stretch takes the comb states through small values.
TEST_P(ReverbPlain, EveryFloatEqualsTheFrameByFrameReverb) {
  const ReverbCase c = GetParam();
  std::vector<float> send = noise(2 * c.frames, 6u, 0.7f);
  for (std::size_t i = send.size() / 3; i < send.size() / 2; ++i) send[i] *= 1e-6f;
  const std::vector<float> expect = plain_reverb(send, c.frames, c.rate, 1.5f, 0.4f);
  ASSERT_TRUE(std::any_of(expect.begin(), expect.end(), [](float x) { return x != 0.0f; }));
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "eight lanes" : "four lanes");
    const test::LaneWidth width(wide);
    EXPECT_TRUE(same_bytes(render_reverb(send, c.frames, c.rate, 1.5f, 0.4f), expect));
    // Both channels side by side, as one thread runs them.
    std::array<detail::ReverbChannel, 2> rv{detail::make_reverb_channel(0, c.rate, 1.5f, 0.4f),
                                            detail::make_reverb_channel(1, c.rate, 1.5f, 0.4f)};
    std::vector<float> paired(send.size(), 0.0f);
    detail::run_reverb_first_halves(rv, send.data(), paired.data(), c.frames, nullptr, nullptr,
                                    nullptr);
    detail::run_reverb_second_halves(rv, send.data(), paired.data(), c.frames, nullptr, nullptr,
                                     nullptr);
    EXPECT_TRUE(same_bytes(paired, expect));
  }
}

// The frame counts leave 1, 3, 2 and 1 frames over when divided by either four or eight. At 700 Hz
// the short all-pass has a single slot.
INSTANTIATE_TEST_SUITE_P(Rates, ReverbPlain,
                         ::testing::Values(ReverbCase{700.0f, 1001}, ReverbCase{8000.0f, 9003},
                                           ReverbCase{44100.0f, 20002}, ReverbCase{48000.0f, 40001}));

// Both channels are walked separately with fresh states. Halving the size drops a loose last
// float, which is then never written.
void plain_bus_filter(std::vector<float>& v, float rate, float hp, float lp) {
  const float ch = 1.0f - std::exp(-2.0f * kPlainPi * hp / rate);
  const float cl = 1.0f - std::exp(-2.0f * kPlainPi * lp / rate);
  for (int c = 0; c < 2; ++c) {
    float s1 = 0.0f;
    float s2 = 0.0f;
    float y = 0.0f;
    for (std::size_t f = 0; f < v.size() / 2; ++f) {
      const std::size_t i = 2 * f + c;
      const float x = v[i];
      float h = x;
      if (hp > 0.0f) {
        // The high-pass subtracts two low-pass states from the input, and the second must already
        // see the updated first. On a constant input s1 grows to x and s2 falls back to 0, so the
        // output goes to 0.
        s1 += (x - s1) * ch;
        s2 += (x - s1 - s2) * ch;
        h = x - s1 - s2;
      }
      // The comparison is strict, so a cutoff at exactly 0.45 of the rate is skipped.
      if (lp < 0.45f * rate) {
        y += (h - y) * cl;
        v[i] = y;
      } else {
        v[i] = h;
      }
    }
  }
}

// tanh is the engine's fixed one (on glibc std::tanh to the bit, see
// tanh_lanes_test), so that the chain is the same on every system.
void plain_saturate(std::vector<float>& v, float drive) {
  // The drive must be above zero, since 0 would give 0 / 0. That is why callers test for a drive
  // before coming here.
  for (float& x : v) x = tanh_float(drive * x) / std::pow(drive, 0.75f);
}

void plain_normalize(std::vector<float>& v, float target) {
  double sum = 0.0;
  int counted = 0;
  for (std::size_t at = 0; at < v.size(); at += 8820) {
    const std::size_t end = std::min(v.size(), at + 8820);
    double squares = 0.0;
    for (std::size_t i = at; i < end; ++i) squares += static_cast<double>(v[i]) * static_cast<double>(v[i]);
    const double mean = squares / static_cast<double>(end - at);
    if (mean > 1e-5) {
      sum += mean;
      ++counted;
    }
  }
  // When no chunk passed the gate, the stem is left as it is; this also avoids dividing by zero
  // just below.
  if (counted == 0) return;
  const auto rms = static_cast<float>(std::sqrt(sum / counted));
  if (rms == 0.0f) return;
  // The gain is worked out first and then applied in one multiplication. Scaling by the target and
  // then dividing by the rms would round differently.
  for (float& x : v) x *= std::pow(10.0f, target / 20.0f) / rms;
}

void plain_mix_down(StemBuffers& b, Style style) {
  // The settings are written out again by hand instead of being read from the engine's table, so a
  // wrong entry in either one makes the comparison fail.
  struct Row {
    float reverb, damping, drums_lp, drums_drive, bass_drive, music_hp, music_lp, music_drive,
        voice_drive, targets[4], depth;
  };
  // soul, orchestra, stadium, cold, maximal, industrial, gospel; drive 0: none
  const Row rows[] = {
      {1.5f, 0.4f, 12000, 2.0f, 1.6f, 130, 7000, 0, 1.8f, {-16.5f, -19.5f, -23, -19.5f}, 0.3f},
      {1.5f, 0.4f, 18000, 1.5f, 1.6f, 130, 16000, 0, 0, {-17, -20, -20, -24}, 0.3f},
      {1.5f, 0.4f, 18000, 1.5f, 1.6f, 130, 16000, 0, 0, {-17, -19, -20, -24}, 0.5f},
      {3.2f, 0.35f, 18000, 1.5f, 1.6f, 130, 16000, 0, 0, {-21, -16.5f, -23, -23}, 0.2f},
      {2.6f, 0.45f, 18000, 2.4f, 1.6f, 130, 16000, 0, 0, {-16, -19, -20, -22}, 0.3f},
      {0.8f, 0.6f, 18000, 4.0f, 3.0f, 40, 16000, 5.0f, 1.8f, {-16.5f, -17.5f, -20, -21}, 0.3f},
      {2.6f, 0.45f, 18000, 1.5f, 1.6f, 130, 16000, 0, 0, {-18.5f, -19.5f, -20.5f, -20.5f}, 0.2f},
  };
  // The style's number picks the row, so the rows must stand in the order of the enum, and a new
  // style needs a row here before it is tested.
  const Row& p = rows[static_cast<int>(style)];
  const float rate = b.sample_rate;
  auto& drums = b.stems[kDrumsStem];
  auto& bass = b.stems[kBassStem];
  auto& music = b.stems[kMusicStem];
  auto& voice = b.stems[kVoiceStem];
  std::vector<float> ret = plain_reverb(b.send, b.loop_frames, rate, p.reverb, p.damping);
  plain_bus_filter(ret, rate, 220.0f, 9000.0f);
  for (std::size_t i = 0; i < std::min(ret.size(), music.size()); ++i) music[i] += 0.8f * ret[i];
  plain_bus_filter(drums, rate, 28.0f, p.drums_lp);
  plain_saturate(drums, p.drums_drive);
  plain_bus_filter(bass, rate, 26.0f, 5000.0f);
  plain_saturate(bass, p.bass_drive);
  plain_bus_filter(music, rate, p.music_hp, p.music_lp);
  if (p.music_drive > 0.0f) plain_saturate(music, p.music_drive);
  plain_bus_filter(voice, rate, 170.0f, 14000.0f);
  if (p.voice_drive > 0.0f) plain_saturate(voice, p.voice_drive);
  // The targets are indexed by stem, so their order in the table must be that of the stem
  // constants.
  for (std::uint32_t s = 0; s < kStemCount; ++s) plain_normalize(b.stems[s], p.targets[s]);
  std::vector<float> env(b.loop_frames, 1.0f);
  const std::uint64_t d = whole_frames(0.14f * rate);
  for (std::uint64_t k : b.kick_frames) {
    // The recovery stops at the loop end and does not run on into the start. A kick at or past the
    // end changes nothing, and with d = 0 the division below is never reached.
    for (std::uint64_t i = 0; i < d && k + i < b.loop_frames; ++i) {
      const float level = 1.0f - (1.0f - static_cast<float>(i) / static_cast<float>(d)) * p.depth;
      // Taking the smaller value lets the deeper of two overlapping kicks win, and makes the order
      // of the kicks irrelevant.
      env[k + i] = std::min(env[k + i], level);
    }
  }
  for (auto* stem : {&music, &voice}) {
    for (std::uint64_t f = 0; f < b.loop_frames; ++f) {
      (*stem)[2 * f] *= env[f];
      (*stem)[2 * f + 1] *= env[f];
    }
  }
  // The width is the one style setting taken from the engine's profile here.
  const float w = profile_of(style).stereo_width + 0.6f;
  for (auto* stem : {&music, &voice}) {
    for (std::uint64_t f = 0; f < b.loop_frames; ++f) {
      // Both samples are copied out first, because the left one is overwritten before the right
      // one is computed.
      const float l = (*stem)[2 * f];
      const float r = (*stem)[2 * f + 1];
      const float mid = (l + r) * 0.5f;
      const float side = (l - r) * 0.5f * w;
      (*stem)[2 * f] = mid + side;
      (*stem)[2 * f + 1] = mid - side;
    }
  }
  const std::uint64_t fade = whole_frames(0.004f * rate);
  for (auto& stem : b.stems) {
    // The loop must be at least as long as the fade: the frame index counted from the end is
    // unsigned and would wrap below zero. The shortest loop here has 50 frames against a fade of
    // 32.
    for (std::uint64_t j = 0; j < fade; ++j) {
      const float g = static_cast<float>(j) / static_cast<float>(fade);
      stem[2 * j] *= g;
      stem[2 * j + 1] *= g;
      stem[2 * (b.loop_frames - 1 - j)] *= g;
      stem[2 * (b.loop_frames - 1 - j) + 1] *= g;
    }
  }
  // The chain ends with subnormals replaced by zeros of their sign.
  for (auto& stem : b.stems) {
    for (float& x : stem) {
      // The sign must be kept, since the byte comparison tells the two zeros apart.
      if (std::fpclassify(x) == FP_SUBNORMAL) x = std::copysign(0.0f, x);
    }
  }
}

class MixDownThreaded : public ::testing::TestWithParam<Style> {
 protected:
  SampleBank bank = test::make_bank({{"x", 0.0f, std::vector<float>(8, 0.0f)}});

  // Loud and quiet passages, a send bus, kicks up to the loop end.
  StemBuffers beat(std::uint64_t frames, float rate) {
    StemBuffers b = make_stem_buffers(bank, frames, rate);
    for (std::uint32_t s = 0; s < kStemCount; ++s) {
      b.stems[s] = noise(2 * frames, 10u + s, 0.4f);
      for (std::size_t i = 0; i < b.stems[s].size() / 3; ++i) b.stems[s][i] *= 0.001f;
    }
    b.send = noise(2 * frames, 20u, 0.2f);
    for (std::uint64_t k = 0; k < frames; k += frames / 7) b.kick_frames.push_back(k);
    b.kick_frames.push_back(frames - 3);
    return b;
  }
};

TEST_P(MixDownThreaded, EqualsThePlainChainForAnyThreadCount) {
  const StyleProfile& style = profile_of(GetParam());
  StemBuffers expect = beat(24000, 8000.0f);
  plain_mix_down(expect, style.style);
  for (unsigned threads : {1u, 3u, 8u, 0u}) {
    SCOPED_TRACE(threads);
    StemBuffers b = beat(24000, 8000.0f);
    mix_down(b, style, threads);
    for (std::uint32_t s = 0; s < kStemCount; ++s) {
      EXPECT_TRUE(same_bytes(b.stems[s], expect.stems[s])) << kStemNames[s];
      EXPECT_EQ(b.stems[s][0], 0.0f);
      EXPECT_EQ(b.stems[s][1], 0.0f);
      EXPECT_EQ(b.stems[s][2 * 24000 - 2], 0.0f);
      EXPECT_EQ(b.stems[s][2 * 24000 - 1], 0.0f);
    }
  }
}

// 32000 Hz skips the 16000 and 18000 Hz low-passes.
TEST_P(MixDownThreaded, EqualsThePlainChainAtTheBankRate) {
  const StyleProfile& style = profile_of(GetParam());
  StemBuffers expect = beat(20000, 32000.0f);
  plain_mix_down(expect, style.style);
  StemBuffers b = beat(20000, 32000.0f);
  mix_down(b, style, 4);
  for (std::uint32_t s = 0; s < kStemCount; ++s) {
    EXPECT_TRUE(same_bytes(b.stems[s], expect.stems[s])) << kStemNames[s];
  }
}

INSTANTIATE_TEST_SUITE_P(Styles, MixDownThreaded,
                         ::testing::Values(Style::soul, Style::stadium, Style::cold,
                                           Style::industrial, Style::gospel));

struct PlainCase {
  Style style;
  float rate;
};

// Every float of mix_down on 1 and 6 threads equals the plain chain's.
void expect_plain_chain(Style style, float rate, std::uint64_t frames) {
  const SampleBank bank = test::make_bank({{"x", 0.0f, std::vector<float>(8, 0.0f)}});
  StemBuffers expect = make_stem_buffers(bank, frames, rate);
  for (std::uint32_t s = 0; s < kStemCount; ++s) {
    expect.stems[s] = noise(2 * frames, 40u + s, 0.5f);
    for (std::size_t i = 0; i < expect.stems[s].size() / 4; ++i) expect.stems[s][i] *= 0.002f;
  }
  expect.send = noise(2 * frames, 50u, 0.3f);
  expect.kick_frames = {0, 3, frames / 5, frames / 5 + 100, frames / 2, frames - 50, frames - 1};
  StemBuffers b = expect;
  plain_mix_down(expect, style);
  // Each width with the schedules the thread counts choose.
  for (bool wide : {false, true}) {
    const test::LaneWidth width(wide);
    for (unsigned threads : {1u, 2u, 6u}) {
      SCOPED_TRACE(::testing::Message()
                   << threads << (wide ? " threads, eight lanes" : " threads, four lanes"));
      StemBuffers got = b;
      mix_down(got, profile_of(style), threads);
      for (std::uint32_t s = 0; s < kStemCount; ++s) {
        EXPECT_TRUE(same_bytes(got.stems[s], expect.stems[s])) << kStemNames[s];
      }
    }
  }
}

class MixDownPlainThreaded : public ::testing::TestWithParam<PlainCase> {};

// Long enough for several loudness chunks and stretches of the pipeline,
// with a quiet stretch below the gate, sends, and kicks that overlap and
// run past the loop end.
TEST_P(MixDownPlainThreaded, EveryFloatEqualsThePlainChain) {
  const PlainCase c = GetParam();
  // At 8000 Hz this is about 10400 frames or 20800 floats, two whole loudness chunks and a short
  // one. At 48000 Hz it is fourteen whole chunks and a short one.
  expect_plain_chain(c.style, c.rate, static_cast<std::uint64_t>(1.3f * c.rate));
}

// Shorter than the two edge fades together: frames in both fades.
TEST(MixDownPlainShortThreaded, ALoopInsideBothEdgeFadesEqualsThePlainChain) {
  // With fades of 32 frames, frames 18 to 31 lie in both and get the product of the two gains.
  expect_plain_chain(Style::soul, 8000.0f, 50);
}

std::vector<PlainCase> plain_cases() {
  std::vector<PlainCase> cases;
  for (std::size_t s = 0; s < kStyleCount; ++s) {
    // The rates differ in which low-passes run: none at 8000 Hz, all but those at 16000 and 18000
    // Hz at 32000 Hz, and all of them at 44100 and 48000 Hz.
    for (float rate : {8000.0f, 32000.0f, 44100.0f, 48000.0f}) {
      cases.push_back({static_cast<Style>(s), rate});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(StylesAndRates, MixDownPlainThreaded, ::testing::ValuesIn(plain_cases()));

}  // namespace
}  // namespace tarvoku
