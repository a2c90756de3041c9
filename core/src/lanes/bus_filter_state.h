// The bus filter's coefficients and state as its kernels take them: one
// filter and its frame step, and filters side by side, one per channel. The
// kernels (bus_lanes.h) load these plain records into registers of their
// own width and store them back.
#pragma once

#include <array>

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

// Four channels' filters side by side: the lanes of the four-lane kernels.
struct BusLanes {
  std::array<BusFilter, 4> lane;
};

// The states of four channels (two stereo stems), and of eight (four).
using BusLaneState = std::array<BusState, 4>;
using FourStemState = std::array<BusState, 8>;

}  // namespace tarvoku::detail
