// The bus filter of the mixdown.
#include "mix/bus_filter.h"

#include "maths/float_functions.h"
#include <cmath>
#include <span>

#include "lanes/lane_kernels.h"
#include "maths/numbers.h"
#include "mix/mix_steps.h"

namespace tarvoku {
namespace detail {

namespace {

// The coefficient is 1 - e^(-2 pi hz / rate): 0 Hz gives 0, and 1000 Hz at a rate of 48000 gives 1
// - e^-0.1309, about 0.123. exp_float rather than the C library's exp keeps its bits the same on
// every system.
float one_pole_coeff(float hz, float sample_rate) {
  return 1.0f - exp_float((-kTwoPi * hz) / sample_rate);
}

// Both channels in one loop: two independent recurrences side by side.
template <bool kHigh, bool kLow>
void bus_filter_frames(const BusFilter& f, BusState& left, BusState& right, float* data,
                       std::size_t frames) {
  // The samples are interleaved, left at 2i and right at 2i + 1, and are overwritten in place.
  // Each frame needs the state the one before it left, so the frames must run in order.
  for (std::size_t i = 0; i < frames; ++i) {
    data[2 * i] = bus_step<kHigh, kLow>(f, left, data[2 * i]);
    data[2 * i + 1] = bus_step<kHigh, kLow>(f, right, data[2 * i + 1]);
  }
}

}  // namespace

BusFilter make_bus_filter(float sample_rate, float highpass_hz, float lowpass_hz) {
  BusFilter f;
  f.highpass = highpass_hz > 0.0f;
  // At a rate of 48000 the lowpass runs only for cutoffs below 21600 Hz; one at or above that
  // turns the stage off.
  f.lowpass = lowpass_hz < 0.45f * sample_rate;
  f.ch = one_pole_coeff(highpass_hz, sample_rate);
  f.cl = one_pole_coeff(lowpass_hz, sample_rate);
  return f;
}

BusLanes make_bus_lanes(const std::array<BusFilter, 4>& lanes) { return {lanes}; }

void filter_stereo_pair(const BusLanes& f, BusLaneState& st, float* a, float* b,
                        std::size_t frames) {
  float* const stems[2] = {a, b};
  lane_kernels().filter_two_stems(f.lane.data(), st.data(), stems, frames);
}

void filter_stereo_lanes(const BusLanes& f, BusLaneState& st, float* data, std::size_t frames) {
  lane_kernels().filter_one_stem(f, st, data, frames);
}

void add_return_and_filter(const BusLanes& m, BusLaneState& ms, const float* ret, float* music,
                           std::size_t frames) {
  lane_kernels().add_return(m, ms, kReturnLevel, ret, music, frames);
}

namespace {

// Lanes 2k and 2k + 1 take filters[k].
std::array<BusFilter, 8> lanes_of(const std::array<BusFilter, 4>& filters) {
  std::array<BusFilter, 8> lanes;
  // Both channels of a stem share its filter: lanes 4 and 5 take filters[2].
  for (std::size_t l = 0; l < 8; ++l) lanes[l] = filters[l / 2];
  return lanes;
}

}  // namespace

void filter_four_stereo(const std::array<BusFilter, 4>& filters, FourStemState& st,
                        const std::array<float*, 4>& stems, std::size_t frames) {
  // The array from lanes_of is a temporary that lives until the end of this statement, so the
  // kernel may use its pointer during the call but must not keep it.
  lane_kernels().filter_four_stems(lanes_of(filters).data(), st.data(), stems.data(), frames);
}

void filter_four_stereo_and_music(const std::array<BusFilter, 4>& filters, FourStemState& st,
                                  const std::array<float*, 4>& stems, const BusLanes& music_lanes,
                                  BusLaneState& music_state, float* music, std::size_t frames) {
  lane_kernels().filter_four_stems_and_music(lanes_of(filters).data(), st.data(), stems.data(),
                                             music_lanes, music_state, music, kReturnLevel,
                                             frames);
}

void filter_stereo(const BusFilter& f, BusState& left, BusState& right, float* data,
                   std::size_t frames) {
  // The stages are chosen once per call, not per frame. With both off, the data and the states
  // stay untouched.
  if (f.highpass) {
    if (f.lowpass) bus_filter_frames<true, true>(f, left, right, data, frames);
    else bus_filter_frames<true, false>(f, left, right, data, frames);
  } else if (f.lowpass) {
    bus_filter_frames<false, true>(f, left, right, data, frames);
  }
}

}  // namespace detail

void bus_filter(std::span<float> buffer, float sample_rate, float highpass_hz, float lowpass_hz) {
  const detail::BusFilter f = detail::make_bus_filter(sample_rate, highpass_hz, lowpass_hz);
  // The states start afresh on every call, so a signal split over several calls would not filter
  // as one; filter_stereo takes the states from its caller for that. An odd last sample is left as
  // it is.
  detail::BusState left;
  detail::BusState right;
  detail::filter_stereo(f, left, right, buffer.data(), buffer.size() / 2);
}

}  // namespace tarvoku
