// The bus filter in eight lanes (bus_lanes.h), four stereo stems at once.
#include "lanes/bus_lanes.h"
#include "lanes/wide_kernels.h"

namespace tarvoku::wide {

// Stem k uses entries 2k and 2k + 1 of lanes and st, so both need eight entries. Each stem holds 2
// * frames interleaved floats and is filtered in place.
void filter_four_stereo(const detail::BusFilter* lanes, detail::BusState* st, float* const* stems,
                        std::size_t frames) {
  detail::filter_stems_in_lanes<8>(lanes, st, stems, frames);
}

// The fourth stem must be the reverb return: once filtered, it is scaled by level and added to
// music, which must not be among the four stems.
void filter_four_stereo_and_music(const detail::BusFilter* lanes, detail::BusState* st,
                                  float* const* stems, const detail::BusLanes& music_lanes,
                                  std::array<detail::BusState, 4>& music_state, float* music,
                                  float level, std::size_t frames) {
  detail::filter_stems_and_music_in_lanes<8>(lanes, st, stems, music_lanes, music_state, music,
                                             level, frames);
}

}  // namespace tarvoku::wide
