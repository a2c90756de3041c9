#include <cstdint>

#include "lanes/bus_filter_state.h"
#include "lanes/bus_lanes.h"
#include "lanes/wide_kernels.h"

namespace tarvoku::wide {

namespace {

detail::BusRegisters<8> registers_of(const detail::BusFilter* filters) {
  float ch[8];
  float cl[8];
  std::int32_t high[8];
  std::int32_t low[8];
  for (int l = 0; l < 8; ++l) {
    const detail::BusFilter& f = filters[l / 2];
    ch[l] = f.ch;
    cl[l] = f.cl;
    high[l] = f.highpass ? -1 : 0;
    low[l] = f.lowpass ? -1 : 0;
  }
  return {_mm256_loadu_ps(ch), _mm256_loadu_ps(cl),
          _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(high))),
          _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(low)))};
}

detail::BusRegisterState<8> load_state(const detail::FourStemState& st) {
  return {_mm256_loadu_ps(st.s1), _mm256_loadu_ps(st.s2), _mm256_loadu_ps(st.y)};
}

void store_state(detail::FourStemState& st, const detail::BusRegisterState<8>& state) {
  _mm256_storeu_ps(st.s1, state.s1);
  _mm256_storeu_ps(st.s2, state.s2);
  _mm256_storeu_ps(st.y, state.y);
}

}  // namespace

void filter_four_stereo(const detail::BusFilter* filters, detail::FourStemState& st,
                        float* const* stems, std::size_t frames) {
  detail::BusRegisterState<8> state = load_state(st);
  detail::filter_stems_in_lanes<8>(registers_of(filters), state, stems, frames);
  store_state(st, state);
}

void filter_four_stereo_and_music(const detail::BusFilter* filters, detail::FourStemState& st,
                                  float* const* stems, const detail::BusLanes& music_lanes,
                                  detail::BusLaneState& music_state, float* music, float level,
                                  std::size_t frames) {
  detail::BusRegisterState<8> state = load_state(st);
  const detail::BusRegisters<4> m{music_lanes.ch, music_lanes.cl, music_lanes.high,
                                  music_lanes.low};
  detail::BusRegisterState<4> ms{music_state.s1, music_state.s2, music_state.y};
  detail::filter_stems_and_music_in_lanes<8>(registers_of(filters), state, stems, m, ms, music,
                                             level, frames);
  store_state(st, state);
  music_state.s1 = ms.s1;
  music_state.s2 = ms.s2;
  music_state.y = ms.y;
}

}  // namespace tarvoku::wide
