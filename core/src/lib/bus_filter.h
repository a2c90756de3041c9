// The bus filter of the mixdown: two one-pole high-passes in series, then one
// one-pole low-pass. bus_filter() (mixdown.h) runs it over a whole stem; the
// pieces here let the mixdown schedule run stretches of it on its threads.
#pragma once

#include <atomic>
#include <cstddef>

#include "frame_progress.h"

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

// One channel of an interleaved buffer (stride 2), or a plain run (stride 1).
void bus_filter_run(const BusFilter& f, BusState& st, float* data, std::size_t count,
                    std::size_t stride);

// Both channels of an interleaved stereo buffer.
void filter_stereo(const BusFilter& f, BusState& left, BusState& right, float* data,
                   std::size_t frames);

// The whole of a stereo buffer, publishing the frames done as it goes;
// gives up when `stop` is raised.
void filter_stereo_published(const BusFilter& f, float* data, std::size_t frames,
                             Progress& progress, const std::atomic<bool>* stop);

}  // namespace tarvoku::detail
