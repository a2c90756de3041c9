// The limiter on signals whose answer is known: the loop repeats, so a peak
// at its start is already met at its end; the gain moves smoothly; and the
// result keeps to the ceiling and the loudness target.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "loudness.h"
#include "mastering.h"

namespace tarvoku::cli {
namespace {

constexpr std::uint32_t kRate = 48000;

// Two seconds of a quiet 440 Hz tone with a loud 20 ms burst at the very start.
std::vector<float> tone_with_burst_at_start() {
  std::vector<float> mix(2 * 2 * kRate);
  for (std::size_t f = 0; f < mix.size() / 2; ++f) {
    const double level = f < kRate / 50 ? 0.9 : 0.1;
    const auto s = float(level * std::sin(2.0 * std::numbers::pi * 440.0 * double(f) / kRate));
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
  EXPECT_TRUE(r.reached);
  EXPECT_NEAR(r.after.integrated_lufs, -14.0, 0.5);
  EXPECT_LE(r.after.true_peak_dbtp, -1.0);
  const Loudness again = measure_loudness(r.mix, kRate);
  EXPECT_EQ(again.integrated_lufs, r.after.integrated_lufs);

  const std::vector<double> gain = applied_gain_db(in, r.mix);
  // The quiet tone far from the burst gets the make-up gain alone.
  const double middle = gain[gain.size() / 2 + 100];
  EXPECT_NEAR(middle, r.makeup_db, 0.05);
  // The burst is pulled down by the deepest reduction.
  EXPECT_GT(r.deepest_reduction_db, 6.0);
  // At the end of the loop the gain is already going down for the burst
  // that follows when the loop repeats.
  double end_lowest = 0.0;
  for (std::size_t f = gain.size() - kRate / 1000; f < gain.size(); ++f) {
    if (!std::isnan(gain[f])) end_lowest = std::min(end_lowest, gain[f] - r.makeup_db);
  }
  EXPECT_LT(end_lowest, -1.0);
  // No steps: the gain ramps over the 1.5 ms (72 frames) before a peak, so
  // from frame to frame it moves by a fraction of the deepest reduction.
  double steepest = 0.0;  // dB per frame
  std::size_t last = 0;
  for (std::size_t f = 1; f < gain.size(); ++f) {
    if (std::isnan(gain[f])) continue;
    if (!std::isnan(gain[last])) steepest = std::max(steepest, std::fabs(gain[f] - gain[last]) / double(f - last));
    last = f;
  }
  EXPECT_LT(steepest, r.deepest_reduction_db / 60.0);
  EXPECT_GT(steepest, 0.0);
}

TEST(MasterMix, SilenceStaysSilent) {
  const std::vector<float> silence(2 * kRate, 0.0f);
  const MasterResult r = master_mix(silence, kRate, MasterSettings{});
  EXPECT_EQ(r.mix, silence);
  EXPECT_FALSE(r.reached);
}

}  // namespace
}  // namespace tarvoku::cli
