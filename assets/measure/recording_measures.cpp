// The measures of a recording: K-weighted loudness of its start and its
// windows, end level, onset and first millisecond, sustain tuning, stray tones
// and the power near the top of the band.
#include "recording_measures.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <numbers>

namespace tarvoku::measure {

namespace {

// Turns a set of recordings into numbers that can be compared between the zones of an instrument.
// measure_set cuts the sample array into regions, runs the single-recording measures on each
// slice, groups the reports by name, then reduces each group to its worst figures and the steps
// between neighbouring zones. The measures share no state: filters, windows and tables are built
// afresh in each call, so they can be called alone and in any order. Results that have no value
// come back as an empty optional or as a fixed number such as -300 or 0 dB, which the later maxima
// take in without special cases.
constexpr double kPi = std::numbers::pi;

// A second-order filter section whose coefficients are already divided by a0. It remembers the
// last two inputs and outputs, so run must see the samples in order, once each, and a new signal
// needs a fresh copy with zeroed state.
struct Biquad {
  double b0, b1, b2, a1, a2;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double run(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1; x1 = x; y2 = y1; y1 = y;
    return y;
  }
};

// The two stages of the K-weighting filter, designed for any rate from the
// analogue prototype that the broadcast loudness standard tabulates at 48 kHz.
std::pair<Biquad, Biquad> k_weighting(double rate) {
  // Stage 1: high shelf, +4 dB, centred near 1.68 kHz.
  const double f0 = 1681.974450955533, gain_db = 3.999843853973347, q = 0.7071752369554196;
  // The tangent warps the corner frequency so that it lands exactly at f0 after the bilinear
  // transform, whatever the rate. The corner must lie below half the rate, where the tangent is
  // still positive and finite.
  const double k = std::tan(kPi * f0 / rate);
  const double vh = std::pow(10.0, gain_db / 20.0);
  const double vb = std::pow(vh, 0.4996667741545416);
  const double a0 = 1.0 + k / q + k * k;
  Biquad shelf{(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
               2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
  // Stage 2: high-pass near 38 Hz.
  const double f1 = 38.13547087602444, q1 = 0.5003270373238773;
  const double k1 = std::tan(kPi * f1 / rate);
  const double a01 = 1.0 + k1 / q1 + k1 * k1;
  // The numerator stays 1, -2, 1 as the standard tabulates it, not divided by a01. The gain far
  // above the corner is therefore a01, about 1.005 at 48 kHz, rather than exactly 1.
  Biquad highpass{1.0, -2.0, 1.0, 2.0 * (k1 * k1 - 1.0) / a01, (1.0 - k1 / q1 + k1 * k1) / a01};
  return {shelf, highpass};
}

double peak_of(std::span<const float> x) {
  double peak = 0.0;
  for (float v : x) peak = std::max(peak, std::abs(static_cast<double>(v)));
  return peak;
}

// Amplitude ratio to decibels. Zero gives -300 instead of minus infinity, so silence still
// compares and subtracts as an ordinary number.
double db(double ratio) { return ratio > 0.0 ? 20.0 * std::log10(ratio) : -300.0; }

// RMS of x[i - w, i) for every i >= w, by running sums of squares.
std::vector<double> sliding_rms(std::span<const float> x, std::size_t w) {
  std::vector<double> out;
  // Fewer than w samples, or w of zero, gives an empty result, which callers must allow for.
  // Otherwise entry j covers x[j, j + w): 5 samples with w = 2 give 4 entries.
  if (x.size() < w || w == 0) return out;
  out.reserve(x.size() - w + 1);
  double sum = 0.0;
  for (std::size_t i = 0; i < w; ++i) sum += static_cast<double>(x[i]) * x[i];
  out.push_back(std::sqrt(std::max(0.0, sum) / static_cast<double>(w)));
  for (std::size_t i = w; i < x.size(); ++i) {
    // Adds the sample entering the window and drops the one leaving, so the cost doesn't grow with
    // w. Rounding can leave the sum a hair below zero after a loud passage, hence the clamp before
    // the square root.
    sum += static_cast<double>(x[i]) * x[i] - static_cast<double>(x[i - w]) * x[i - w];
    out.push_back(std::sqrt(std::max(0.0, sum) / static_cast<double>(w)));
  }
  return out;
}

// Takes a copy because it sorts. The list must not be empty, which the callers check first. An
// even count averages the middle two: 3, 1, 2, 10 gives 2.5.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

}  // namespace

double start_loudness(std::span<const float> x, double rate, double seconds) {
  const auto n = std::min(x.size(), static_cast<std::size_t>(seconds * rate));
  auto [shelf, highpass] = k_weighting(rate);
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double y = highpass.run(shelf.run(x[i]));
    sum += y * y;
  }
  // Tested before the division and the logarithm, so an empty or silent start reads as -300.
  if (n == 0 || sum <= 0.0) return -300.0;
  // The -0.691 offset belongs to the loudness standard and offsets the weighting filter's gain
  // near 1 kHz. A filtered mean square of 0.01 gives -20.691.
  return -0.691 + 10.0 * std::log10(sum / static_cast<double>(n));
}

std::optional<double> window_loudness(std::span<const float> x, double rate, LoudnessWindow window) {
  const double length_s = static_cast<double>(x.size()) / rate;
  // A recording must last at least to the middle of the window to be measured in it; a window from
  // 1 s to 2 s needs 1.5 s. An empty result means the window isn't reached, unlike -300, which
  // means it is reached but silent.
  if (length_s < 0.5 * (window.from_s + window.to_s)) return std::nullopt;
  const auto from = static_cast<std::size_t>(window.from_s * rate);
  const auto to = std::min(x.size(), static_cast<std::size_t>(window.to_s * rate));
  auto [shelf, highpass] = k_weighting(rate);
  double sum = 0.0;
  // The filters run from the first sample although only those from `from` on are summed. Starting
  // them inside the window would add the transient of a filter that begins at rest.
  for (std::size_t i = 0; i < to; ++i) {
    const double y = highpass.run(shelf.run(x[i]));
    if (i >= from) sum += y * y;
  }
  if (sum <= 0.0) return -300.0;
  return -0.691 + 10.0 * std::log10(sum / static_cast<double>(to - from));
}

double end_level_db(std::span<const float> x, double rate, double seconds) {
  const auto w = static_cast<std::size_t>(std::lround(0.001 * rate));
  const auto tail = std::min(x.size(), static_cast<std::size_t>(std::lround(seconds * rate)));
  const double peak = peak_of(x);
  // A tail shorter than one millisecond window would leave no RMS values to take a maximum of, and
  // a zero peak would divide by zero; both read as -300.
  if (tail < w || peak <= 0.0) return -300.0;
  const std::vector<double> rms = sliding_rms(x.subspan(x.size() - tail), w);
  // The loudest millisecond of the tail against the peak of the whole recording, so the result
  // doesn't depend on level. An RMS of 0.0005 under a peak of 0.5 gives -60 dB.
  return db(*std::max_element(rms.begin(), rms.end()) / peak);
}

double onset_seconds(std::span<const float> x, double rate, double threshold_db) {
  const auto w = static_cast<std::size_t>(std::lround(0.001 * rate));
  const double level = peak_of(x) * std::pow(10.0, threshold_db / 20.0);
  const std::vector<double> rms = sliding_rms(x, w);
  for (std::size_t i = 0; i < rms.size(); ++i) {
    // Entry i covers the samples up to i + w, so the time returned is the end of the first window
    // loud enough. At 48 kHz w is 48, and a recording loud from its first sample gives 0.001 s,
    // not 0. If no window qualifies, the whole length is returned.
    if (rms[i] >= level) return static_cast<double>(i + w) / rate;
  }
  return static_cast<double>(x.size()) / rate;
}

double start_jump_db(std::span<const float> x, double rate) {
  // One sample more than a millisecond, since n samples hold n - 1 steps: 49 samples give 48 steps
  // at 48 kHz.
  const auto n = std::min(x.size(), static_cast<std::size_t>(std::lround(0.001 * rate)) + 1);
  double jump = 0.0;
  for (std::size_t i = 1; i < n; ++i) jump = std::max(jump, std::abs(static_cast<double>(x[i]) - x[i - 1]));
  // The floor under the peak avoids dividing zero by zero, so a silent or empty recording gives
  // -300.
  return db(jump / std::max(peak_of(x), 1e-30));
}

std::optional<double> frame_pitch(std::span<const float> frame, std::size_t window, double rate,
                                  double expected_midi, double* clarity) {
  // Searches lags within four semitones of the expected period. For midi 69 at 48 kHz the period
  // is 109.09 samples, lo is 86 and hi is 139. Keeping lo at 2 or more leaves out lag 0, where any
  // signal matches itself perfectly.
  const double period = rate / (440.0 * std::exp2((expected_midi - 69.0) / 12.0));
  const double range = std::exp2(4.0 / 12.0);
  const auto lo = std::max<std::size_t>(2, static_cast<std::size_t>(period / range));
  const auto hi = static_cast<std::size_t>(period * range) + 2;
  if (window + hi + 2 > frame.size()) return std::nullopt;
  std::vector<double> nsdf(hi + 2, 0.0);
  for (std::size_t lag = lo - 1; lag <= hi + 1; ++lag) {
    double cross = 0.0, energy = 0.0;
    for (std::size_t t = 0; t < window; ++t) {
      const double a = frame[t], b = frame[t + lag];
      cross += a * b;
      energy += a * a + b * b;
    }
    // Twice the cross product over the energy of both stretches lies between -1 and 1, with 1 for
    // an exact repeat. Dividing by the energy at each lag keeps the level of the note out of the
    // score.
    nsdf[lag] = energy > 0.0 ? 2.0 * cross / energy : 0.0;
  }
  std::size_t best = 0;
  for (std::size_t lag = lo + 1; lag < hi; ++lag) {
    // Strict on the left and loose on the right, so a flat top of two equal lags counts once, at
    // its first. Lag 0 is never a candidate, which lets best == 0 stand for no peak found.
    const bool peak = nsdf[lag] > nsdf[lag - 1] && nsdf[lag] >= nsdf[lag + 1];
    if (peak && (best == 0 || nsdf[lag] > nsdf[best])) best = lag;
  }
  if (best == 0) return std::nullopt;
  const double a = nsdf[best - 1], b = nsdf[best], c = nsdf[best + 1];
  const double denom = a - 2.0 * b + c;
  // Fits a parabola through the peak and its neighbours to place the period between whole lags.
  // Values 0.90, 0.98 and 0.94 give -0.02 / -0.12, a shift of about 0.17 towards the higher
  // neighbour.
  const double shift = denom != 0.0 ? 0.5 * (a - c) / denom : 0.0;
  if (clarity != nullptr) *clarity = b;
  return 69.0 + 12.0 * std::log2(rate / (static_cast<double>(best) + shift) / 440.0);
}

std::optional<SustainTuning> sustain_tuning(std::span<const float> x, double rate, double root_midi,
                                           double steady_start) {
  constexpr std::size_t kWindow = 4096, kHop = 1024, kSegment = 16;
  const auto start = static_cast<std::size_t>(steady_start * rate);
  const double period = rate / (440.0 * std::exp2((root_midi - 69.0) / 12.0));
  // The same length frame_pitch demands for this pitch: the window, the longest lag and its
  // margin. The two must change together, or frames counted here would be refused there.
  const auto reach = kWindow + static_cast<std::size_t>(period * std::exp2(4.0 / 12.0)) + 4;
  if (x.size() < reach) return std::nullopt;
  std::vector<double> level;
  for (std::size_t s = 0; s + reach <= x.size(); s += kHop) {
    double sum = 0.0;
    for (std::size_t t = s; t < s + kWindow; ++t) sum += static_cast<double>(x[t]) * x[t];
    level.push_back(10.0 * std::log10(sum / kWindow + 1e-30));
  }
  const double loudest = *std::max_element(level.begin(), level.end());
  std::vector<double> cents;
  // Starts at the first whole hop at or after the steady start: 0.2 s at 48 kHz is sample 9600, or
  // 9.4 hops, so frame 10.
  for (std::size_t f = start / kHop + (start % kHop != 0 ? 1 : 0); f < level.size(); ++f) {
    // Stops for good at the first frame 15 dB under the loudest, which is sought over the whole
    // recording, attack included. Later frames aren't used even if the level comes back.
    if (level[f] < loudest - 15.0) break;
    double clarity = 0.0;
    const auto pitch = frame_pitch(x.subspan(f * kHop), kWindow, rate, root_midi, &clarity);
    // Unclear frames are dropped and the rest closed up, so a segment below is 16 accepted frames,
    // not a fixed stretch of time.
    if (pitch && clarity >= 0.8) cents.push_back((*pitch - root_midi) * 100.0);
  }
  if (cents.empty()) return std::nullopt;
  SustainTuning result;
  result.frames = cents.size();
  result.median_cents = median(cents);
  // The last segment takes any remainder too short to be its own.
  for (std::size_t s = 0; s < cents.size();) {
    std::size_t e = std::min(cents.size(), s + kSegment);
    // With 39 values the second segment would end at 32 and leave 7, fewer than 8, so it runs on
    // to 39. With 40, the last 8 form their own segment.
    if (cents.size() - e < kSegment / 2) e = cents.size();
    // A mean: over a segment a vibrato averages out, a drift does not.
    double m = 0.0;
    for (std::size_t k = s; k < e; ++k) m += cents[k];
    m /= static_cast<double>(e - s);
    if (s == 0 || std::abs(m) > std::abs(result.worst_segment_cents)) result.worst_segment_cents = m;
    s = e;
  }
  return result;
}

double stray_tone_db(std::span<const float> x, double rate, double lo_hz, double hi_hz) {
  constexpr std::size_t kSize = 4096;
  if (x.size() < kSize) return 0.0;
  // Power spectrum averaged over half-overlapping Hann frames (a plain DFT
  // of the bins needed: the band and its surroundings).
  const double bin_hz = rate / static_cast<double>(kSize);
  // The spectrum extends 1000 Hz beyond the band on both sides, as far as the spectrum allows, so
  // a line at the band's edge still has surroundings to be compared with.
  const auto first = static_cast<std::size_t>(std::max(0.0, (lo_hz - 1000.0) / bin_hz));
  const auto last = std::min(kSize / 2, static_cast<std::size_t>((hi_hz + 1000.0) / bin_hz) + 1);
  std::vector<double> power(last - first + 1, 0.0);
  std::vector<double> window(kSize);
  for (std::size_t i = 0; i < kSize; ++i) window[i] = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / kSize);
  std::vector<double> cos_table(kSize), sin_table(kSize);
  for (std::size_t i = 0; i < kSize; ++i) {
    cos_table[i] = std::cos(2.0 * kPi * static_cast<double>(i) / kSize);
    sin_table[i] = std::sin(2.0 * kPi * static_cast<double>(i) / kSize);
  }
  std::vector<double> frame(kSize);
  for (std::size_t s = 0; s + kSize <= x.size(); s += kSize / 2) {
    for (std::size_t i = 0; i < kSize; ++i) frame[i] = window[i] * x[s + i];
    for (std::size_t k = first; k <= last; ++k) {
      double re = 0.0, im = 0.0;
      std::size_t phase = 0;
      for (std::size_t i = 0; i < kSize; ++i) {
        re += frame[i] * cos_table[phase];
        im -= frame[i] * sin_table[phase];
        // Steps through one turn of the tables k entries at a time, wrapping at kSize, which gives
        // the angle for i * k without computing a sine per sample.
        phase = (phase + k) % kSize;
      }
      power[k - first] += re * re + im * im;
    }
  }
  std::size_t line = 0;
  double strongest = -1.0;
  for (std::size_t k = first; k <= last; ++k) {
    const double hz = static_cast<double>(k) * bin_hz;
    if (hz >= lo_hz && hz <= hi_hz && power[k - first] > strongest) {
      strongest = power[k - first];
      line = k;
    }
  }
  std::vector<double> around;
  for (std::size_t k = first; k <= last; ++k) {
    const double distance = std::abs(static_cast<double>(k) - static_cast<double>(line)) * bin_hz;
    // Bins within 100 Hz are left out so that the line's own spread doesn't raise the floor. The
    // median then keeps a few other strong partials from doing so.
    if (distance > 100.0 && distance <= 1000.0) around.push_back(power[k - first]);
  }
  if (around.empty() || strongest <= 0.0) return 0.0;
  const double floor = median(around);
  return floor > 0.0 ? 10.0 * std::log10(strongest / floor) : 300.0;
}

namespace {

// In-place radix-2 FFT; the size is a power of two.
void fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    // Counts j upwards with its bits reversed, carrying from the top bit down: for n = 8, i = 1,
    // 2, 3 gives j = 4, 2, 6. Swapping only when i < j exchanges each pair once; a second swap
    // would undo it.
    for (; (j & bit) != 0; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  // Joins transforms of half the length into longer ones until one spans the array. Nothing is
  // scaled, so powers grow with the size; band_share_db takes a ratio, where that cancels.
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2.0 * kPi / static_cast<double>(len));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> wk = 1.0;
      for (std::size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        wk *= w;
      }
    }
  }
}

}  // namespace

double band_share_db(std::span<const float> x, double rate, double lo_hz, double hi_hz) {
  constexpr std::size_t kSize = 1024;
  std::vector<double> window(kSize);
  for (std::size_t i = 0; i < kSize; ++i) window[i] = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / kSize);
  std::vector<double> power(kSize / 2 + 1, 0.0);
  std::vector<std::complex<double>> frame(kSize);
  // A short recording is one zero-padded frame.
  for (std::size_t s = 0; s == 0 || s + kSize <= x.size(); s += kSize / 2) {
    for (std::size_t i = 0; i < kSize; ++i) frame[i] = s + i < x.size() ? window[i] * x[s + i] : 0.0;
    fft(frame);
    for (std::size_t k = 0; k < power.size(); ++k) power[k] += std::norm(frame[k]);
  }
  double band = 0.0, total = 0.0;
  for (std::size_t k = 0; k < power.size(); ++k) {
    const double hz = static_cast<double>(k) * rate / kSize;
    total += power[k];
    // Both edges count. At 48 kHz bins are 46.875 Hz apart, so 15000 to 16000 Hz takes bins 320 to
    // 341.
    if (hz >= lo_hz && hz <= hi_hz) band += power[k];
  }
  return total > 0.0 && band > 0.0 ? 10.0 * std::log10(band / total) : -300.0;
}

double breath_floor_db(std::span<const float> x, double rate) {
  constexpr std::size_t kSize = 1024;
  const double bin_hz = rate / static_cast<double>(kSize);
  const auto first = static_cast<std::size_t>(std::ceil(2000.0 / bin_hz));
  const auto last = static_cast<std::size_t>(5000.0 / bin_hz);
  std::vector<double> window(kSize), cos_table(kSize), sin_table(kSize);
  for (std::size_t i = 0; i < kSize; ++i) {
    window[i] = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / kSize);
    cos_table[i] = std::cos(2.0 * kPi * static_cast<double>(i) / kSize);
    sin_table[i] = std::sin(2.0 * kPi * static_cast<double>(i) / kSize);
  }
  // Frame energies come first because the gate below needs the loudest of them before it can judge
  // any frame.
  std::vector<double> energy;
  for (std::size_t s = 0; s + kSize <= x.size(); s += kSize / 2) {
    double e = 0.0;
    for (std::size_t i = 0; i < kSize; ++i) e += window[i] * window[i] * x[s + i] * x[s + i];
    energy.push_back(e);
  }
  if (energy.empty()) return 0.0;
  const double loudest = *std::max_element(energy.begin(), energy.end());
  std::vector<double> floors;
  std::vector<double> frame(kSize), bins;
  for (std::size_t f = 0; f < energy.size(); ++f) {
    // Skips frames more than 20 dB under the loudest, where the pauses and the fade would
    // otherwise count as breath.
    if (energy[f] < loudest * 0.01 || energy[f] <= 0.0) continue;
    const std::size_t s = f * (kSize / 2);
    for (std::size_t i = 0; i < kSize; ++i) frame[i] = window[i] * x[s + i];
    bins.clear();
    for (std::size_t k = first; k <= last; ++k) {
      double re = 0.0, im = 0.0;
      std::size_t phase = 0;
      for (std::size_t i = 0; i < kSize; ++i) {
        re += frame[i] * cos_table[phase];
        im -= frame[i] * sin_table[phase];
        phase = (phase + k) % kSize;
      }
      bins.push_back(re * re + im * im);
    }
    std::sort(bins.begin(), bins.end());
    // By Parseval the bins of a frame sum to kSize times its energy.
    floors.push_back(10.0 * std::log10(bins[bins.size() / 5] / (static_cast<double>(kSize) * energy[f]) + 1e-30));
  }
  return floors.empty() ? 0.0 : median(floors);
}

int articulation_dips(std::span<const float> x, double rate, double depth_db) {
  const auto w = static_cast<std::size_t>(0.01 * rate);
  std::vector<double> env;
  for (std::size_t s = 0; s + w <= x.size(); s += w / 2) {
    double sum = 0.0;
    for (std::size_t t = s; t < s + w; ++t) sum += static_cast<double>(x[t]) * x[t];
    env.push_back(10.0 * std::log10(sum / static_cast<double>(w) + 1e-30));
  }
  // Walk the envelope: a dip counts once the level has fallen depth_db
  // under the last high point and risen depth_db over the low point again.
  int dips = 0;
  // With a depth of 6 dB, levels -10, -18, -20, -13 count one dip: -18 is below -16, the low
  // becomes -20, and -13 is above -14. The high point then restarts at -13. A closing fade that
  // never rises again isn't counted.
  double high = -300.0, low = 300.0;
  bool falling = false;
  for (double v : env) {
    if (!falling) {
      high = std::max(high, v);
      if (v < high - depth_db) { falling = true; low = v; }
    } else {
      low = std::min(low, v);
      if (v > low + depth_db) { ++dips; falling = false; high = v; }
    }
  }
  return dips;
}

bool is_zoned_family(const std::string& name) {
  static const char* const kZoned[] = {"piano", "organ", "vln", "cel", "vsp", "harp",
                                       "tpt",   "tbn",   "bass", "timp", "ooh"};
  return std::find(std::begin(kZoned), std::end(kZoned), name) != std::end(kZoned);
}

double steady_start_seconds(const std::string& name) {
  return name == "piano" || name == "harp" || name == "vsp" || name == "bass" ? 0.05 : 0.2;
}

// "timp" is levelled against its neighbouring zones like the others but gets no tuning figure.
bool is_tuned_family(const std::string& name) { return is_zoned_family(name) && name != "timp"; }

std::vector<FamilyReport> measure_set(std::span<const float> samples, std::span<const Region> regions, double rate) {
  std::vector<FamilyReport> families;
  std::map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const Region& r = regions[i];
    // Each region must lie inside `samples`; subspan doesn't check it.
    const std::span<const float> x = samples.subspan(r.offset, r.length);
    RecordingReport rec;
    // The place in `regions`, kept so that the root can be looked up when the zones are sorted.
    rec.index = i;
    rec.loudness = start_loudness(x, rate);
    rec.end_db = end_level_db(x, rate);
    rec.onset_s = onset_seconds(x, rate);
    rec.start_jump_db = start_jump_db(x, rate);
    for (std::size_t w = 0; w < kWindowCount; ++w) rec.windows[w] = window_loudness(x, rate, kLoudnessWindows[w]);
    if (r.root_midi > 0.0 && is_tuned_family(r.name)) {
      rec.tuning = sustain_tuning(x, rate, r.root_midi, steady_start_seconds(r.name));
    }
    if (r.name == "bass") rec.stray_tone_db = stray_tone_db(x, rate);
    rec.top_band_db = band_share_db(x, rate, 15000.0, 16000.0);
    if (r.name == "chop") {
      rec.breath_floor_db = breath_floor_db(x, rate);
      rec.articulation_dips = articulation_dips(x, rate);
    }
    // Maps a name to a position in `families`, not to a pointer, because the vector may move its
    // elements as it grows. Families thus stay in order of first appearance.
    auto [it, fresh] = index.try_emplace(r.name, families.size());
    if (fresh) {
      families.emplace_back();
      families.back().name = r.name;
      families.back().highest_end_db = -300.0;
    }
    families[it->second].recordings.push_back(rec);
  }
  for (FamilyReport& f : families) {
    for (const RecordingReport& rec : f.recordings) {
      f.highest_end_db = std::max(f.highest_end_db, rec.end_db);
      f.latest_onset_s = std::max(f.latest_onset_s, rec.onset_s);
      f.largest_start_jump_db = std::max(f.largest_start_jump_db, rec.start_jump_db);
      f.strongest_stray_tone_db = std::max(f.strongest_stray_tone_db, rec.stray_tone_db);
      f.loudest_top_band_db = std::max(f.loudest_top_band_db, rec.top_band_db);
      if (rec.tuning) {
        // Stays empty unless some recording could be tuned, so no figure is distinct from a
        // perfect 0 cents.
        f.worst_tuning_cents = std::max(f.worst_tuning_cents.value_or(0.0), std::abs(rec.tuning->worst_segment_cents));
      }
    }
    if (is_zoned_family(f.name) && f.recordings.size() > 1) {
      std::vector<const RecordingReport*> by_root;
      // The pointers hold because no recordings are added once grouping is done.
      for (const RecordingReport& rec : f.recordings) by_root.push_back(&rec);
      // By root, then set order (a plain sort: GCC 12's stable_sort buffer trips AddressSanitizer).
      std::sort(by_root.begin(), by_root.end(), [&](const RecordingReport* a, const RecordingReport* b) {
        const double ra = regions[a->index].root_midi, rb = regions[b->index].root_midi;
        return ra != rb ? ra < rb : a->index < b->index;
      });
      double step = 0.0;
      for (std::size_t k = 1; k < by_root.size(); ++k) {
        step = std::max(step, std::abs(by_root[k]->loudness - by_root[k - 1]->loudness));
        for (std::size_t w = 0; w < kWindowCount; ++w) {
          const auto& a = by_root[k - 1]->windows[w];
          const auto& b = by_root[k]->windows[w];
          // Only windows both neighbours reach are compared, so a short recording can't create a
          // false step. Loudness of -20, -18.5 and -19.2 gives steps of 1.5 and 0.7, and 1.5 is
          // kept.
          if (a && b) f.window_zone_step_db[w] = std::max(f.window_zone_step_db[w].value_or(0.0), std::abs(*b - *a));
        }
      }
      f.largest_zone_step_db = step;
    }
  }
  return families;
}

}  // namespace tarvoku::measure
