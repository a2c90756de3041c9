// The bus filter of the mixdown.
#include "mix/bus_filter.h"

#include "lanes/bus_lanes.h"
#include "maths/float_functions.h"

#include <cmath>
#include <span>

#include "mix/mix_steps.h"
#include "maths/numbers.h"
#include "lanes/wide_lanes.h"
#if TARVOKU_WIDE_LANES
#include "lanes/wide_kernels.h"
#endif

namespace tarvoku {
namespace detail {

namespace {

float one_pole_coeff(float hz, float sample_rate) {
  return 1.0f - exp_float((-kTwoPi * hz) / sample_rate);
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
  f.lowpass = lowpass_hz < 0.45f * sample_rate;
  f.ch = one_pole_coeff(highpass_hz, sample_rate);
  f.cl = one_pole_coeff(lowpass_hz, sample_rate);
  return f;
}

BusLanes make_bus_lanes(const std::array<BusFilter, 4>& lanes) {
  auto mask = [](bool on) { return on ? -1 : 0; };
  return {_mm_setr_ps(lanes[0].ch, lanes[1].ch, lanes[2].ch, lanes[3].ch),
          _mm_setr_ps(lanes[0].cl, lanes[1].cl, lanes[2].cl, lanes[3].cl),
          _mm_castsi128_ps(_mm_setr_epi32(mask(lanes[0].highpass), mask(lanes[1].highpass),
                                          mask(lanes[2].highpass), mask(lanes[3].highpass))),
          _mm_castsi128_ps(_mm_setr_epi32(mask(lanes[0].lowpass), mask(lanes[1].lowpass),
                                          mask(lanes[2].lowpass), mask(lanes[3].lowpass)))};
}

namespace {

BusRegisters<4> registers_of(const BusLanes& f) { return {f.ch, f.cl, f.high, f.low}; }

}  // namespace

void filter_stereo_pair(const BusLanes& f, BusLaneState& st, float* a, float* b,
                        std::size_t frames) {
  BusRegisterState<4> s{st.s1, st.s2, st.y};
  float* const stems[2] = {a, b};
  filter_stems_in_lanes<4>(registers_of(f), s, stems, frames);
  st = {s.s1, s.s2, s.y};
}

void add_return_and_filter(const BusLanes& m, BusLaneState& ms, const float* ret, float* music,
                           std::size_t frames) {
  const BusRegisters<4> f = registers_of(m);
  BusRegisterState<4> st{ms.s1, ms.s2, ms.y};
  const __m128 level = _mm_set1_ps(kReturnLevel);
  for (std::size_t i = 0; i < frames; ++i) {
    const __m128 r = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(ret + 2 * i));
    add_return_step(f, st, level, r, music + 2 * i);
  }
  ms = {st.s1, st.s2, st.y};
}

void filter_four_stereo(const std::array<BusFilter, 4>& filters, FourStemState& st,
                        const std::array<float*, 4>& stems, std::size_t frames) {
#if TARVOKU_WIDE_LANES
  if (wide_lanes()) {
    wide::filter_four_stereo(filters.data(), st, stems.data(), frames);
    return;
  }
#endif
  for (std::size_t k = 0; k < 4; k += 2) {
    const BusLanes lanes = make_bus_lanes({filters[k], filters[k], filters[k + 1], filters[k + 1]});
    BusLaneState pair{_mm_loadu_ps(st.s1 + 2 * k), _mm_loadu_ps(st.s2 + 2 * k),
                      _mm_loadu_ps(st.y + 2 * k)};
    filter_stereo_pair(lanes, pair, stems[k], stems[k + 1], frames);
    _mm_storeu_ps(st.s1 + 2 * k, pair.s1);
    _mm_storeu_ps(st.s2 + 2 * k, pair.s2);
    _mm_storeu_ps(st.y + 2 * k, pair.y);
  }
}

void filter_four_stereo_and_music(const std::array<BusFilter, 4>& filters, FourStemState& st,
                                  const std::array<float*, 4>& stems, const BusLanes& music_lanes,
                                  BusLaneState& music_state, float* music, std::size_t frames) {
#if TARVOKU_WIDE_LANES
  if (wide_lanes()) {
    wide::filter_four_stereo_and_music(filters.data(), st, stems.data(), music_lanes, music_state,
                                       music, kReturnLevel, frames);
    return;
  }
#endif
  filter_four_stereo(filters, st, stems, frames);
  add_return_and_filter(music_lanes, music_state, stems[3], music, frames);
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

}  // namespace detail

void bus_filter(std::span<float> buffer, float sample_rate, float highpass_hz, float lowpass_hz) {
  const detail::BusFilter f = detail::make_bus_filter(sample_rate, highpass_hz, lowpass_hz);
  detail::BusState left;
  detail::BusState right;
  detail::filter_stereo(f, left, right, buffer.data(), buffer.size() / 2);
}

}  // namespace tarvoku
