/*
 * Filters four stereo stems in one eight-lane pass. Each stem's coefficients and switches are
 * spread over its lanes, then the shared template runs on state loaded from `st` and stored back
 * afterwards, so a later call can carry on.
 */
#include <cstdint>

#include "bus_filter.h"
#include "bus_lanes.h"
#include "wide_kernels.h"

namespace tarvoku::wide {

void filter_four_stereo(const detail::BusFilter* filters, detail::FourStemState& st,
                        float* const* stems, std::size_t frames) {
  alignas(32) float ch[8];
  alignas(32) float cl[8];
  alignas(32) std::int32_t high[8];
  alignas(32) std::int32_t low[8];
  for (int l = 0; l < 8; ++l) {
    // Two neighbouring lanes share a stem's filter: lanes 4 and 5 both read filters[2].
    const detail::BusFilter& f = filters[l / 2];
    ch[l] = f.ch;
    cl[l] = f.cl;
    // -1 sets all 32 bits, so the cast below yields a full lane mask.
    high[l] = f.highpass ? -1 : 0;
    low[l] = f.lowpass ? -1 : 0;
  }
  const detail::BusRegisters<8> lanes{
      _mm256_load_ps(ch), _mm256_load_ps(cl),
      _mm256_castsi256_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(high))),
      _mm256_castsi256_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(low)))};
  detail::BusRegisterState<8> state{_mm256_loadu_ps(st.s1), _mm256_loadu_ps(st.s2),
                                    _mm256_loadu_ps(st.y)};
  detail::filter_stems_in_lanes<8>(lanes, state, stems, frames);
  _mm256_storeu_ps(st.s1, state.s1);
  _mm256_storeu_ps(st.s2, state.s2);
  _mm256_storeu_ps(st.y, state.y);
}

}  // namespace tarvoku::wide
