// The finishing steps of a made recording: DC removal, filters, the level
// over the note, fades, peak level and the conversion to 16-bit samples.
#include "finishing.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <stdexcept>

#include "recording_measures.h"

namespace tarvoku::forge {

namespace {

constexpr double kPi = std::numbers::pi;

struct Biquad {
  double b0, b1, b2, a1, a2;
};

// Runs the section forwards and backwards: no phase shift, squared magnitude.
void run_both_ways(std::vector<double>& x, const Biquad& f) {
  auto pass = [&](auto begin, auto end) {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (auto it = begin; it != end; ++it) {
      const double in = *it;
      const double out = f.b0 * in + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
      x2 = x1; x1 = in; y2 = y1; y1 = out;
      *it = out;
    }
  };
  pass(x.begin(), x.end());
  pass(x.rbegin(), x.rend());
}

Biquad butterworth_section(double hz, double q, double rate, bool highpass) {
  const double w = std::tan(kPi * hz / rate);
  const double norm = 1.0 / (1.0 + w / q + w * w);
  const double a1 = 2.0 * (w * w - 1.0) * norm, a2 = (1.0 - w / q + w * w) * norm;
  if (highpass) return {norm, -2.0 * norm, norm, a1, a2};
  const double b0 = w * w * norm;
  return {b0, 2.0 * b0, b0, a1, a2};
}

// Second-order Butterworth high-pass at 12 Hz, both ways: below the lowest
// fundamental (E1, 41 Hz).
void remove_dc(std::vector<double>& x, double rate) {
  run_both_ways(x, butterworth_section(12.0, std::numbers::sqrt2 / 2.0, rate, true));
}

// Zeroth-order modified Bessel function of the first kind, by its series.
double bessel_i0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 40; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}

// The engine reads the recordings with a four-point cubic, whose images of
// content near 16 kHz come back mirrored just above it (14.5 kHz at
// 17.5 kHz). A linear-phase Kaiser-windowed sinc (flat to kAirPassHz, 60 dB
// down from kAirStopHz) takes that content out and leaves the air below.
void roll_off_air(std::vector<double>& x, double rate) {
  const double cutoff = 0.5 * (kAirPassHz + kAirStopHz) / rate;  // cycles per sample
  const double width = 2.0 * std::numbers::pi * (kAirStopHz - kAirPassHz) / rate;
  constexpr double kAttenuationDb = 60.0;
  const double beta = 0.1102 * (kAttenuationDb - 8.7);
  const auto half = static_cast<std::size_t>(std::ceil((kAttenuationDb - 7.95) / (2.285 * width) / 2.0));
  std::vector<double> taps(2 * half + 1);
  double sum = 0.0;
  for (std::size_t k = 0; k < taps.size(); ++k) {
    const double m = static_cast<double>(k) - static_cast<double>(half);
    const double sinc = m == 0.0 ? 2.0 * cutoff : std::sin(2.0 * std::numbers::pi * cutoff * m) / (std::numbers::pi * m);
    const double r = m / static_cast<double>(half);
    taps[k] = sinc * bessel_i0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / bessel_i0(beta);
    sum += taps[k];
  }
  for (double& t : taps) t /= sum;  // unity gain at DC
  const std::vector<double> in = x;
  const std::size_t n = x.size();
  for (std::size_t i = 0; i < n; ++i) {
    double acc = 0.0;
    for (std::size_t k = 0; k < taps.size(); ++k) {
      const std::size_t j = i + k;  // in[i + k - half], zero outside
      if (j >= half && j - half < n) acc += taps[k] * in[j - half];
    }
    x[i] = acc;
  }
}

// Sixth-order Butterworth low-pass, both ways (twelfth-order magnitude).
void low_pass(std::vector<double>& x, double hz, double rate) {
  for (double q : {0.5176380902050415, 0.7071067811865476, 1.9318516525781366}) {
    run_both_ways(x, butterworth_section(hz, q, rate, false));
  }
}

double end_level(const std::vector<double>& x, double rate) {
  const std::vector<float> f(x.begin(), x.end());
  return measure::end_level_db(f, rate, kQuietTailSeconds);
}

// Gain of the release at sample i: 1 before the release, then falling by
// `depth_db` in a straight line (in dB) to the start of the quiet tail and
// on at the same slope, while a raised cosine takes it to exact 0 at the
// silent tail.
void apply_release(std::vector<double>& x, double depth_db, double release_seconds, double rate) {
  const std::size_t n = x.size();
  const auto silent = static_cast<std::size_t>(std::lround(kSilentTailSeconds * rate));
  const auto quiet = static_cast<std::size_t>(std::lround(kQuietTailSeconds * rate));
  const std::size_t quiet_start = n - quiet;
  const std::size_t silent_start = n - silent;
  const auto length = std::min(quiet_start, static_cast<std::size_t>(std::max(1.0, release_seconds * rate)));
  const std::size_t start = quiet_start - length;
  const double slope = depth_db / static_cast<double>(length);  // dB per sample
  for (std::size_t i = start; i < n; ++i) {
    double g = std::pow(10.0, -slope * static_cast<double>(i - start) / 20.0);
    if (i >= silent_start) {
      g = 0.0;
    } else if (i >= quiet_start) {
      const double u = static_cast<double>(i - quiet_start) / static_cast<double>(silent_start - quiet_start);
      g *= 0.5 + 0.5 * std::cos(kPi * u);
    }
    x[i] *= g;
  }
}

}  // namespace

double window_gain_at(const FinishShape& shape, double t) {
  // From 0 dB at the first sample: an attack peak stays where it is.
  double t0 = 0.0, g0 = 0.0;
  for (std::size_t w = 0; w < measure::kWindowCount; ++w) {
    const double t1 = 0.5 * (measure::kLoudnessWindows[w].from_s + measure::kLoudnessWindows[w].to_s);
    const double g1 = shape.window_gain_db[w];
    if (t < t1) return g0 + (g1 - g0) * (t - t0) / (t1 - t0);
    t0 = t1;
    g0 = g1;
  }
  return g0;
}

std::vector<std::int32_t> finish_recording(std::vector<float> samples, const FinishShape& shape,
                                           double rate) {
  std::vector<double> x(samples.begin(), samples.end());
  const std::size_t n = x.size();
  if (static_cast<double>(n) < 2.0 * kQuietTailSeconds * rate) throw std::runtime_error("recording too short");
  remove_dc(x, rate);
  roll_off_air(x, rate);
  if (shape.lowpass_hz > 0.0) low_pass(x, shape.lowpass_hz, rate);
  if (std::any_of(shape.window_gain_db.begin(), shape.window_gain_db.end(), [](double g) { return g != 0.0; })) {
    for (std::size_t i = 0; i < n; ++i) x[i] *= std::pow(10.0, window_gain_at(shape, static_cast<double>(i) / rate) / 20.0);
  }

  const auto fade_in = std::min(n, static_cast<std::size_t>(shape.fade_in_seconds * rate));
  for (std::size_t i = 0; i < fade_in; ++i) {
    x[i] *= 0.5 - 0.5 * std::cos(kPi * static_cast<double>(i) / static_cast<double>(fade_in));
  }

  // As little release as reaches the end level: the deeper it must go,
  // the more of the recording's own tail is kept by going no deeper.
  std::vector<double> released = x;
  double depth = 0.0;
  for (int pass = 0;; ++pass) {
    released = x;
    apply_release(released, depth, shape.release_seconds, rate);
    const double level = end_level(released, rate);
    if (level <= kEndLevelDb) break;
    if (pass == 40) throw std::runtime_error("the release does not reach the end level");
    depth += level - kEndLevelDb + 0.5;
  }
  x = std::move(released);

  double peak = 0.0;
  for (double v : x) peak = std::max(peak, std::abs(v));
  if (peak <= 0.0) throw std::runtime_error("silent recording");
  const double gain = static_cast<double>(kPeakInteger) / peak;
  std::vector<std::int32_t> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = static_cast<std::int32_t>(std::lround(x[i] * gain));
  }
  return out;
}

}  // namespace tarvoku::forge
