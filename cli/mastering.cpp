#include "mastering.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <numbers>

namespace tarvoku::cli {

namespace {

// The peak detector looks at four points per sample period, the true-peak
// resolution BS.1770 asks for at 48 kHz, through a longer interpolator than
// the meter's so that it rather overestimates.
constexpr int kOversample = 4;
constexpr int kHalfTaps = 16;
constexpr double kLookaheadSeconds = 0.0015;  // attack ramp; short enough to keep the kick's snap
constexpr double kReleaseSeconds = 0.05;      // time constant: back before the next hit, so no pumping
constexpr double kLoudnessTolerance = 0.1;    // LU the search aims within
constexpr double kFirstMargin = 0.1;          // dB the limiter aims under the ceiling
constexpr double kSilentDb = -240.0;
const double kNepersPerDb = std::log(10.0) / 20.0;

using Taps = std::array<std::array<double, 2 * kHalfTaps>, kOversample - 1>;

// Blackman-Harris windowed sinc for the points p/4 of the way from sample n
// to n + 1, p = 1..3, over the samples n - 15 .. n + 16.
Taps make_taps() {
  Taps taps{};
  for (int p = 1; p < kOversample; ++p) {
    const double fraction = double(p) / kOversample;
    for (int m = 0; m < 2 * kHalfTaps; ++m) {
      const double d = double(m - (kHalfTaps - 1)) - fraction;
      const double x = std::numbers::pi * d;
      const double sinc = std::sin(x) / x;
      const double w = std::numbers::pi * (d / kHalfTaps + 1.0);  // 0 .. 2 pi over the span
      const double window = 0.35875 - 0.48829 * std::cos(w) + 0.14128 * std::cos(2 * w) -
                            0.01168 * std::cos(3 * w);
      taps[std::size_t(p - 1)][std::size_t(m)] = sinc * window;
    }
  }
  return taps;
}

double to_db(double linear) { return linear > 0.0 ? 20.0 * std::log10(linear) : kSilentDb; }

// The loop with `pad` frames of its end before it and of its start after it,
// so that every stage sees the signal as it repeats.
struct PaddedLoop {
  std::vector<float> samples;  // interleaved
  std::size_t pad = 0;
  std::size_t frames = 0;  // of the loop itself
};

PaddedLoop pad_loop(std::span<const float> mix, std::size_t pad) {
  PaddedLoop loop;
  loop.frames = mix.size() / 2;
  loop.pad = pad;
  loop.samples.resize(2 * (loop.frames + 2 * pad));
  for (std::size_t e = 0; e < loop.frames + 2 * pad; ++e) {
    // (e - pad) mod frames, for any pad.
    const std::size_t source = (e + loop.frames * (pad / loop.frames + 1) - pad) % loop.frames;
    loop.samples[2 * e] = mix[2 * source];
    loop.samples[2 * e + 1] = mix[2 * source + 1];
  }
  return loop;
}

// Per padded frame, the highest true-peak estimate of either channel around
// it, in dBFS.
std::vector<float> peak_levels(const PaddedLoop& loop) {
  static const Taps taps = make_taps();
  const std::size_t n = loop.samples.size() / 2;
  std::vector<float> between(n, 0.0f);  // largest interpolated point from frame e to e + 1
  for (std::size_t e = kHalfTaps - 1; e + kHalfTaps < n; ++e) {
    double largest = 0.0;
    for (std::size_t c = 0; c < 2; ++c) {
      const float* x = loop.samples.data() + 2 * (e - (kHalfTaps - 1)) + c;
      for (const auto& phase : taps) {
        double y = 0.0;
        for (std::size_t m = 0; m < phase.size(); ++m) y += phase[m] * double(x[2 * m]);
        largest = std::max(largest, std::fabs(y));
      }
    }
    between[e] = float(largest);
  }
  std::vector<float> levels(n);
  for (std::size_t e = 0; e < n; ++e) {
    double peak = std::max(std::fabs(loop.samples[2 * e]), std::fabs(loop.samples[2 * e + 1]));
    peak = std::max({peak, double(between[e]), e > 0 ? double(between[e - 1]) : 0.0});
    levels[e] = float(to_db(peak));
  }
  return levels;
}

struct Limited {
  std::vector<float> mix;
  double deepest_reduction_db = 0.0;
};

// Make-up gain, then gain reduction that keeps every peak estimate at or under
// `ceiling_db`: the smallest needed reduction over the next `lookahead` frames,
// released exponentially in dB, then averaged over `lookahead` frames so that
// it ramps in smoothly and is at full depth when the peak arrives.
Limited limit(const PaddedLoop& loop, const std::vector<float>& levels, std::uint32_t rate,
              double makeup_db, double ceiling_db) {
  const std::size_t n = levels.size();
  const std::size_t lookahead = std::max<std::size_t>(1, std::size_t(kLookaheadSeconds * rate));
  const double release = std::exp(-1.0 / (kReleaseSeconds * rate));

  std::vector<double> needed(n);
  for (std::size_t e = 0; e < n; ++e) {
    needed[e] = std::min(0.0, ceiling_db - makeup_db - double(levels[e]));
  }
  // The minimum over [e, e + lookahead), then the release, in one backward
  // and one forward pass.
  std::vector<double> held(n);
  std::deque<std::size_t> window;
  for (std::size_t e = n; e-- > 0;) {
    while (!window.empty() && needed[window.back()] >= needed[e]) window.pop_back();
    window.push_back(e);
    while (window.front() >= e + lookahead) window.pop_front();
    held[e] = needed[window.front()];
  }
  double released = 0.0;
  for (std::size_t e = 0; e < n; ++e) {
    released = std::min(held[e], released * release);
    held[e] = released;
  }
  Limited out;
  out.mix.resize(2 * loop.frames);
  double sum = 0.0;
  for (std::size_t e = 0; e < n; ++e) {
    sum += held[e];
    if (e >= lookahead) sum -= held[e - lookahead];
    if (e < loop.pad || e >= loop.pad + loop.frames) continue;
    const double reduction = sum / double(lookahead);
    out.deepest_reduction_db = std::max(out.deepest_reduction_db, -reduction);
    const double gain = std::exp((makeup_db + reduction) * kNepersPerDb);
    const std::size_t f = e - loop.pad;
    out.mix[2 * f] = float(loop.samples[2 * e] * gain);
    out.mix[2 * f + 1] = float(loop.samples[2 * e + 1] * gain);
  }
  return out;
}

}  // namespace

MasterResult master_mix(std::span<const float> mix, std::uint32_t sample_rate,
                        const MasterSettings& settings) {
  MasterResult result;
  result.before = measure_loudness(mix, sample_rate);
  if (mix.size() < 2 || !std::isfinite(result.before.integrated_lufs)) {
    // Silence (or too short to measure) stays as it is.
    result.mix.assign(mix.begin(), mix.end());
    result.after = result.before;
    result.reached = false;
    return result;
  }
  // A second of the loop on either side settles the release at the seam.
  const PaddedLoop loop = pad_loop(mix, std::max<std::size_t>(sample_rate, 64));
  const std::vector<float> levels = peak_levels(loop);
  const double loudest =
      *std::max_element(levels.begin() + std::ptrdiff_t(loop.pad),
                        levels.begin() + std::ptrdiff_t(loop.pad + loop.frames));

  double margin = kFirstMargin;
  for (int round = 0; round < 4; ++round) {
    const double ceiling = settings.ceiling_dbtp - margin;
    // The deepest reduction is at the loudest peak: makeup + loudest - ceiling.
    const double most = ceiling + settings.max_reduction_db - loudest;
    double gain = std::min(settings.loudness_lufs - result.before.integrated_lufs, most);
    double previous_gain = 0.0;
    double previous_loudness = result.before.integrated_lufs;
    for (int step = 0; step < 12; ++step) {
      Limited limited = limit(loop, levels, sample_rate, gain, ceiling);
      const double loudness = measure_loudness(limited.mix, sample_rate, false).integrated_lufs;
      result.mix = std::move(limited.mix);
      result.makeup_db = gain;
      result.deepest_reduction_db = limited.deepest_reduction_db;
      const double error = settings.loudness_lufs - loudness;
      if (std::fabs(error) < kLoudnessTolerance || (error > 0.0 && gain >= most)) break;
      // Secant step: limiting makes a dB of gain worth less than a dB of loudness.
      double slope = (loudness - previous_loudness) / (gain - previous_gain);
      if (!std::isfinite(slope)) slope = 1.0;
      slope = std::clamp(slope, 0.05, 1.0);
      previous_gain = gain;
      previous_loudness = loudness;
      gain = std::min(gain + error / slope, most);
    }
    result.after = measure_loudness(result.mix, sample_rate);
    if (result.after.true_peak_dbtp <= settings.ceiling_dbtp) break;
    margin += result.after.true_peak_dbtp - settings.ceiling_dbtp + 0.05;
  }
  if (result.after.true_peak_dbtp > settings.ceiling_dbtp) {
    // Never over the ceiling, even should the detector miss by more than the margins.
    const double trim = std::pow(10.0, (settings.ceiling_dbtp - result.after.true_peak_dbtp - 0.05) / 20.0);
    for (float& s : result.mix) s = float(s * trim);
    result.after = measure_loudness(result.mix, sample_rate);
  }
  result.reached = std::fabs(result.after.integrated_lufs - settings.loudness_lufs) <= 0.5;
  return result;
}

}  // namespace tarvoku::cli
