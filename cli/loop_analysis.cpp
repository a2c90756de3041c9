// The padded loop, its true-peak estimate and its K-weighted power.
#include "loop_analysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace tarvoku::cli {

namespace {

// The peak detector looks at four points per sample period, the true-peak
// resolution BS.1770 asks for at 48 kHz, through a longer interpolator than
// the meter's so that it rather overestimates.
constexpr int kOversample = 4;
constexpr int kHalfTaps = 16;
constexpr double kSilentDb = -240.0;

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

struct Biquad {
  double b0, b1, b2, a1, a2;
};

// The meter's two stages, a high shelf and a high pass, designed for any
// rate from their analogue prototypes.
std::array<Biquad, 2> k_weighting(std::uint32_t rate) {
  const double shelf_k = std::tan(std::numbers::pi * 1681.974450955533 / rate);
  const double shelf_q = 0.7071752369554196;
  const double vh = std::pow(10.0, 3.999843853973347 / 20.0);
  const double vb = std::pow(vh, 0.4996667741545416);
  const double a0 = 1.0 + shelf_k / shelf_q + shelf_k * shelf_k;
  const Biquad shelf{(vh + vb * shelf_k / shelf_q + shelf_k * shelf_k) / a0,
                     2.0 * (shelf_k * shelf_k - vh) / a0,
                     (vh - vb * shelf_k / shelf_q + shelf_k * shelf_k) / a0,
                     2.0 * (shelf_k * shelf_k - 1.0) / a0,
                     (1.0 - shelf_k / shelf_q + shelf_k * shelf_k) / a0};
  const double hp_k = std::tan(std::numbers::pi * 38.13547087602444 / rate);
  const double hp_q = 0.5003270373238773;
  const double h0 = 1.0 + hp_k / hp_q + hp_k * hp_k;
  const Biquad high_pass{1.0, -2.0, 1.0, 2.0 * (hp_k * hp_k - 1.0) / h0,
                         (1.0 - hp_k / hp_q + hp_k * hp_k) / h0};
  return {shelf, high_pass};
}

// The meter's 100 ms step, rounded as it rounds it.
std::size_t hop_frames(std::uint32_t rate) { return std::max<std::size_t>(1, (rate + 5) / 10); }

}  // namespace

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

std::vector<float> k_weighted_power(const PaddedLoop& loop, std::uint32_t sample_rate) {
  const std::array<Biquad, 2> stages = k_weighting(sample_rate);
  const std::size_t n = loop.samples.size() / 2;
  std::vector<float> power(n, 0.0f);
  for (std::size_t c = 0; c < 2; ++c) {
    std::array<std::array<double, 2>, 2> state{};  // direct form II per stage
    for (std::size_t e = 0; e < n; ++e) {
      double x = loop.samples[2 * e + c];
      for (std::size_t s = 0; s < 2; ++s) {
        const Biquad& q = stages[s];
        const double w = x - q.a1 * state[s][0] - q.a2 * state[s][1];
        x = q.b0 * w + q.b1 * state[s][0] + q.b2 * state[s][1];
        state[s][1] = state[s][0];
        state[s][0] = w;
      }
      power[e] += float(x * x);
    }
  }
  return power;
}

double estimated_loudness(const PaddedLoop& loop, const std::vector<float>& power,
                          const std::vector<float>& gain_db, std::uint32_t sample_rate, std::size_t from,
                          std::size_t to) {
  const double nepers = std::log(10.0) / 10.0;
  const std::size_t hop = hop_frames(sample_rate);
  to = std::min(to, loop.frames);
  std::vector<double> steps;  // the power summed over each 100 ms
  for (std::size_t at = from; at + hop <= to; at += hop) {
    double sum = 0.0;
    for (std::size_t e = loop.pad + at; e < loop.pad + at + hop; ++e) {
      sum += double(power[e]) * std::exp(double(gain_db[e]) * nepers);
    }
    steps.push_back(sum);
  }
  std::vector<double> blocks;  // mean power of each 400 ms block
  for (std::size_t b = 3; b < steps.size(); ++b) {
    blocks.push_back((steps[b - 3] + steps[b - 2] + steps[b - 1] + steps[b]) / double(4 * hop));
  }
  const auto gated_mean = [&](double floor) {
    double sum = 0.0;
    std::size_t count = 0;
    for (const double p : blocks) {
      if (p > floor) {
        sum += p;
        ++count;
      }
    }
    return count > 0 ? sum / double(count) : 0.0;
  };
  const double absolute = std::pow(10.0, (-70.0 + 0.691) / 10.0);
  const double relative = gated_mean(absolute) * 0.1;
  const double mean = gated_mean(std::max(absolute, relative));
  return mean > 0.0 ? -0.691 + 10.0 * std::log10(mean) : -std::numeric_limits<double>::infinity();
}

}  // namespace tarvoku::cli
