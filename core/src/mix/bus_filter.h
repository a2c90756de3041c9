// The bus filter of the mixdown: two one-pole high-passes in series, then one
// one-pole low-pass. bus_filter() (mixdown.h) runs it over a whole stem; the
// pieces here let the mixdown schedule run stretches of it on its threads.
#pragma once

#include <emmintrin.h>

#include <array>
#include <cstddef>

namespace tarvoku::detail {

struct BusFilter {
  bool highpass = false;
  bool lowpass = false;
  float ch = 0.0f;
  float cl = 0.0f;
};

BusFilter make_bus_filter(float sample_rate, float highpass_hz, float lowpass_hz);

struct BusState {
  float s1 = 0.0f;
  float s2 = 0.0f;
  float y = 0.0f;
};

template <bool kHigh, bool kLow>
inline float bus_step(const BusFilter& f, BusState& st, float x) {
  float h = x;
  if constexpr (kHigh) {
    st.s1 += (x - st.s1) * f.ch;
    st.s2 += ((x - st.s1) - st.s2) * f.ch;
    h = (x - st.s1) - st.s2;
  }
  if constexpr (kLow) {
    st.y += (h - st.y) * f.cl;
    return st.y;
  }
  return h;
}

// Four filters side by side, one per lane of an SSE register (bus_lanes.h).
struct BusLanes {
  __m128 ch;
  __m128 cl;
  __m128 high;  // all ones in the lanes that high-pass
  __m128 low;   // all ones in the lanes that low-pass
};

BusLanes make_bus_lanes(const std::array<BusFilter, 4>& lanes);

struct BusLaneState {
  __m128 s1 = _mm_setzero_ps();
  __m128 s2 = _mm_setzero_ps();
  __m128 y = _mm_setzero_ps();
};

// The states of four stereo filters (eight lanes) between calls.
struct FourStemState {
  float s1[8] = {};
  float s2[8] = {};
  float y[8] = {};
};

// Two interleaved stereo buffers at once, lanes (a left, a right, b left,
// b right); `f` holds a's filter twice, then b's twice.
void filter_stereo_pair(const BusLanes& f, BusLaneState& st, float* a, float* b,
                        std::size_t frames);

// The Music stem with kReturnLevel of the filtered reverb return added,
// through its filter: both interleaved stereo, the two channels in the low
// lanes of `m`.
void add_return_and_filter(const BusLanes& m, BusLaneState& ms, const float* ret, float* music,
                           std::size_t frames);

// Four interleaved stereo buffers, stems[k] through filters[k]: in eight
// lanes (AVX2) where the processor has them, else as two pairs.
void filter_four_stereo(const std::array<BusFilter, 4>& filters, FourStemState& st,
                        const std::array<float*, 4>& stems, std::size_t frames);

// filter_four_stereo with the reverb return as stems[3], and
// add_return_and_filter of it into the Music stem, in one pass.
void filter_four_stereo_and_music(const std::array<BusFilter, 4>& filters, FourStemState& st,
                                  const std::array<float*, 4>& stems, const BusLanes& music_lanes,
                                  BusLaneState& music_state, float* music, std::size_t frames);

// Both channels of an interleaved stereo buffer.
void filter_stereo(const BusFilter& f, BusState& left, BusState& right, float* data,
                   std::size_t frames);

}  // namespace tarvoku::detail
