// The mastering chain on signals whose answer is known: the loop repeats, so
// a peak at its start is already met at its end; the gain moves smoothly;
// the result keeps to the ceiling and the loudness target; a chorus keeps its
// lift over the verse; and stems that take the chain's gain sum to the
// mastered mix, lowered together in an integer format rather than clipped.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include "loudness.h"
#include "mastered_stems.h"
#include "mastering.h"

namespace tarvoku::cli {
namespace {

constexpr std::uint32_t kRate = 48000;

double sine(double hz, std::size_t frame) {
  return std::sin(2.0 * std::numbers::pi * hz * double(frame) / kRate);
}

// Two seconds of a quiet 440 Hz tone with a loud 20 ms burst at the very start.
std::vector<float> tone_with_burst_at_start() {
  std::vector<float> mix(2 * 2 * kRate);
  for (std::size_t f = 0; f < mix.size() / 2; ++f) {
    const double level = f < kRate / 50 ? 0.9 : 0.1;
    const auto s = float(level * sine(440.0, f));
    mix[2 * f] = s;
    mix[2 * f + 1] = s;
  }
  return mix;
}

// The gain the chain applied to each frame, where the input is not near zero.
std::vector<double> applied_gain_db(const std::vector<float>& in, const std::vector<float>& out) {
  std::vector<double> gain(in.size() / 2, std::nan(""));
  for (std::size_t f = 0; f < gain.size(); ++f) {
    if (std::fabs(in[2 * f]) > 0.02f) gain[f] = 20.0 * std::log10(double(out[2 * f]) / double(in[2 * f]));
  }
  return gain;
}

TEST(MasterMix, MeetsTheTargetUnderTheCeilingWithSmoothGainAcrossTheSeam) {
  const std::vector<float> in = tone_with_burst_at_start();
  MasterSettings settings;
  settings.loudness_lufs = -14.0;
  settings.ceiling_dbtp = -1.0;
  settings.max_reduction_db = 20.0;
  const MasterResult r = master_mix(in, kRate, settings);
  ASSERT_EQ(r.mix.size(), in.size());
  ASSERT_EQ(r.gain.size(), in.size() / 2);
  EXPECT_TRUE(r.reached);
  EXPECT_NEAR(r.after.integrated_lufs, -14.0, kLoudnessToleranceLu);
  EXPECT_LE(r.after.true_peak_dbtp, -1.0);
  const Loudness again = measure_loudness(r.mix, kRate);
  EXPECT_EQ(again.integrated_lufs, r.after.integrated_lufs);
  // The chain is one gain on both channels: what it reports is what it did.
  for (std::size_t f = 0; f < r.gain.size(); ++f) {
    ASSERT_EQ(r.mix[2 * f], in[2 * f] * r.gain[f]) << f;
    ASSERT_EQ(r.mix[2 * f + 1], in[2 * f + 1] * r.gain[f]) << f;
  }

  const std::vector<double> gain = applied_gain_db(in, r.mix);
  // The quiet tone far from the burst gets the make-up gain alone.
  const double middle = gain[gain.size() / 2 + 100];
  EXPECT_NEAR(middle, r.makeup_db, 0.05);
  // The burst is pulled down deeply, by the compressor and the limiter together.
  double deepest = 0.0;
  for (const double g : gain) {
    if (!std::isnan(g)) deepest = std::max(deepest, r.makeup_db - g);
  }
  EXPECT_GT(deepest, 6.0);
  // At the end of the loop the gain is already going down for the burst
  // that follows when the loop repeats.
  double end_lowest = 0.0;
  for (std::size_t f = gain.size() - kRate / 1000; f < gain.size(); ++f) {
    if (!std::isnan(gain[f])) end_lowest = std::min(end_lowest, gain[f] - r.makeup_db);
  }
  EXPECT_LT(end_lowest, -1.0);
  // No steps: the gain ramps in over at least the 1.5 ms (72 frames) before
  // a peak, so from frame to frame it moves by a fraction of its depth.
  double steepest = 0.0;  // dB per frame
  std::size_t last = 0;
  for (std::size_t f = 1; f < gain.size(); ++f) {
    if (std::isnan(gain[f])) continue;
    if (!std::isnan(gain[last])) steepest = std::max(steepest, std::fabs(gain[f] - gain[last]) / double(f - last));
    last = f;
  }
  EXPECT_LT(steepest, deepest / 60.0);
  EXPECT_GT(steepest, 0.0);
}

// Eight bars: a verse of a tone under short loud hits, then a chorus of the
// same 6 dB louder with hits twice as dense. A limiter alone takes most from
// the chorus, whose peaks stand highest.
std::vector<float> verse_then_chorus(std::size_t bar_frames) {
  std::vector<float> mix(2 * 8 * bar_frames);
  for (std::size_t f = 0; f < mix.size() / 2; ++f) {
    const bool chorus = f >= 4 * bar_frames;
    const std::size_t spacing = chorus ? kRate / 8 : kRate / 4;
    const std::size_t since_hit = f % spacing;
    const double hit = since_hit < kRate / 100 ? 0.8 * std::exp(-double(since_hit) / (kRate / 400.0)) : 0.0;
    const double level = chorus ? 2.0 : 1.0;
    const auto s = float(level * (0.08 * sine(220.0, f) + 0.5 * hit * sine(90.0, f)));
    mix[2 * f] = s;
    mix[2 * f + 1] = s;
  }
  return mix;
}

TEST(MasterMix, KeepsTheChorusLiftOverTheVerseByTrimmingEachSection) {
  const std::size_t bar_frames = 2 * kRate;
  const std::vector<float> in = verse_then_chorus(bar_frames);
  const auto lift = [&](std::span<const float> mix) {
    const std::size_t half = mix.size() / 2;
    return measure_loudness(mix.subspan(half), kRate, false).integrated_lufs -
           measure_loudness(mix.subspan(0, half), kRate, false).integrated_lufs;
  };
  const double plain_lift = lift(in);
  ASSERT_GT(plain_lift, 5.0);
  // Told the sections, or only the bars (each its own section), the chain
  // keeps the lift; told neither it cannot see the form and flattens it, as
  // a limiter alone would: the fixture is one where that shows.
  using Sections = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  struct Case {
    std::uint32_t bars;
    Sections sections;
    bool keeps_form;
  };
  for (const Case& c : {Case{8, Sections{{0, 4}, {4, 4}}, true}, Case{8, {}, true}, Case{1, {}, false}}) {
    SCOPED_TRACE(testing::Message() << c.bars << " bars, " << c.sections.size() << " sections");
    MasterSettings settings;
    settings.loudness_lufs = -10.0;
    settings.bars = c.bars;
    settings.sections = c.sections;
    const MasterResult r = master_mix(in, kRate, settings);
    EXPECT_TRUE(r.reached);
    EXPECT_LE(r.after.true_peak_dbtp, -1.0);
    if (c.keeps_form) {
      EXPECT_NEAR(lift(r.mix), plain_lift, 0.5);
      EXPECT_LT(r.limiter_busy, 0.05);
    } else {
      EXPECT_LT(lift(r.mix), plain_lift - 0.5);
    }
  }
}

TEST(MasterMix, SilenceStaysSilent) {
  const std::vector<float> silence(2 * kRate, 0.0f);
  const MasterResult r = master_mix(silence, kRate, MasterSettings{});
  EXPECT_EQ(r.mix, silence);
  EXPECT_FALSE(r.reached);
}

// Two stems that nearly cancel in the mix: under a gain that is harmless for
// the mix each of them passes full scale.
TEST(MasteredStems, TakeTheMixGainAndAreLoweredTogetherOnlyWhereAnIntegerFileWouldClip) {
  constexpr std::size_t kFrames = 4800;
  std::array<std::vector<float>, kStemCount> plain;
  for (std::vector<float>& stem : plain) stem.assign(2 * kFrames, 0.0f);
  std::vector<float> gain(kFrames);
  for (std::size_t f = 0; f < kFrames; ++f) {
    const auto s = float(0.6 * sine(100.0, f));
    for (std::size_t c = 0; c < 2; ++c) {
      plain[0][2 * f + c] = s;
      plain[1][2 * f + c] = -s + 0.01f;
      plain[2][2 * f + c] = float(0.05 * sine(1000.0, f));
    }
    gain[f] = float(1.5 + 0.5 * sine(3.0, f));  // 1 .. 2: the stems peak near 1.2
  }
  struct Case {
    bool integer;
    bool trimmed;
  };
  for (const Case c : {Case{false, false}, Case{true, true}}) {
    SCOPED_TRACE(c.integer);
    std::array<std::vector<float>, kStemCount> stems = plain;
    const MasteredStems result = master_stems(stems, gain, c.integer);
    EXPECT_GT(result.peak_dbfs, 1.0);
    const double scale = std::pow(10.0, result.trim_db / 20.0);
    EXPECT_EQ(result.trim_db < 0.0, c.trimmed);
    EXPECT_EQ(stem_trim_note(result, "soul beat 1").empty(), !c.trimmed);
    double loudest = 0.0;
    for (std::size_t i = 0; i < 2 * kFrames; ++i) {
      double sum = 0.0;
      double expected = 0.0;
      for (std::size_t s = 0; s < kStemCount; ++s) {
        sum += stems[s][i];
        expected += double(plain[s][i]) * gain[i / 2] * scale;
        loudest = std::max(loudest, double(std::fabs(stems[s][i])));
      }
      ASSERT_NEAR(sum, expected, 1e-6) << i;
    }
    if (c.integer) {
      EXPECT_LT(loudest, 8388607.0 / 8388608.0);
    }
  }
}

}  // namespace
}  // namespace tarvoku::cli
