// The bus filter of the mixdown.
#include "bus_filter.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "mixdown.h"
#include "voice_kernels.h"

namespace tarvoku {
namespace detail {

namespace {

// Share of the gap to its input that a one-pole state closes per sample: 0 at 0 Hz, nearing 1 as
// hz grows. For hz = sample_rate / kTwoPi it is 1 - exp(-1), about 0.632.
float one_pole_coeff(float hz, float sample_rate) {
  return 1.0f - std::exp((-kTwoPi * hz) / sample_rate);
}

template <bool kHigh, bool kLow>
void bus_filter_run(const BusFilter& f, BusState& st, float* data, std::size_t count,
                    std::size_t stride) {
  for (std::size_t i = 0; i < count; ++i) data[i * stride] = bus_step<kHigh, kLow>(f, st, data[i * stride]);
}

// Both channels in one loop: two independent recurrences side by side.
template <bool kHigh, bool kLow>
void bus_filter_frames(const BusFilter& f, BusState& left, BusState& right, float* data,
                       std::size_t frames) {
  for (std::size_t i = 0; i < frames; ++i) {
    data[2 * i] = bus_step<kHigh, kLow>(f, left, data[2 * i]);
    data[2 * i + 1] = bus_step<kHigh, kLow>(f, right, data[2 * i + 1]);
  }
}

}  // namespace

BusFilter make_bus_filter(float sample_rate, float highpass_hz, float lowpass_hz) {
  BusFilter f;
  f.highpass = highpass_hz > 0.0f;
  // A cutoff at or above 0.45 of the rate drops the stage: at 44100 Hz the limit is 19845, so
  // 18000 still filters and 20000 does not.
  f.lowpass = lowpass_hz < 0.45f * sample_rate;
  f.ch = one_pole_coeff(highpass_hz, sample_rate);
  f.cl = one_pole_coeff(lowpass_hz, sample_rate);
  return f;
}

// The stages are chosen once, outside the sample loop. With neither stage on, data and state stay
// untouched.
void bus_filter_run(const BusFilter& f, BusState& st, float* data, std::size_t count,
                    std::size_t stride) {
  if (f.highpass) {
    if (f.lowpass) bus_filter_run<true, true>(f, st, data, count, stride);
    else bus_filter_run<true, false>(f, st, data, count, stride);
  } else if (f.lowpass) {
    bus_filter_run<false, true>(f, st, data, count, stride);
  }
}

void filter_stereo(const BusFilter& f, BusState& left, BusState& right, float* data,
                   std::size_t frames) {
  if (f.highpass) {
    if (f.lowpass) bus_filter_frames<true, true>(f, left, right, data, frames);
    else bus_filter_frames<true, false>(f, left, right, data, frames);
  } else if (f.lowpass) {
    bus_filter_frames<false, true>(f, left, right, data, frames);
  }
}

void filter_stereo_published(const BusFilter& f, float* data, std::size_t frames,
                             Progress& progress, const std::atomic<bool>* stop) {
  // Both states live across all stretches, so the result equals one uninterrupted pass.
  BusState left;
  BusState right;
  for (std::size_t at = 0; at < frames; at += kProgressFrames) {
    // On a stop, give_up publishes the full frame count, so followers wake even though the rest is
    // unfiltered.
    if (give_up(stop, &progress, frames)) return;
    const std::size_t count = std::min(kProgressFrames, frames - at);
    filter_stereo(f, left, right, data + 2 * at, count);
    // Published only after filtering, since followers then read these frames. With stretches of
    // 16384, 40000 frames publish 16384, 32768 and 40000.
    progress.publish(at + count);
  }
}

}  // namespace detail

void bus_filter(std::span<float> buffer, float sample_rate, float highpass_hz, float lowpass_hz) {
  const detail::BusFilter f = detail::make_bus_filter(sample_rate, highpass_hz, lowpass_hz);
  detail::BusState left;
  detail::BusState right;
  // Halving floats to frames leaves the last float of an odd-sized buffer unfiltered.
  detail::filter_stereo(f, left, right, buffer.data(), buffer.size() / 2);
}

}  // namespace tarvoku
