// The bus filter's coefficients and states as its kernels take them: one
// filter and its frame step, four filters side by side in a register, and
// the states of four stereo filters between calls.
#pragma once

#include <emmintrin.h>

namespace tarvoku::detail {

struct BusFilter {
  bool highpass = false;
  bool lowpass = false;
  float ch = 0.0f;
  float cl = 0.0f;
};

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

}  // namespace tarvoku::detail
