/*
 * Voices sampled notes by passing the arguments straight to the eight-lane template.
 */
#include "sample_lanes.h"
#include "wide_kernels.h"

namespace tarvoku::wide {

void voice_sample_lanes(const detail::LaneNote* notes, std::size_t count, float* idle_row) {
  detail::voice_sample_lanes<8>(notes, count, idle_row);
}

}  // namespace tarvoku::wide
