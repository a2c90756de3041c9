/*
 * Fixes the sampled-note templates at eight lanes, for rendering notes and for adding a finished
 * row to the output and, if there is one, the send.
 */
#include "lanes/sample_lanes.h"
#include "lanes/wide_kernels.h"

namespace tarvoku::wide {

void voice_sample_lanes(const detail::LaneNote* notes, std::size_t count, float* idle_row) {
  detail::voice_sample_lanes<8>(notes, count, idle_row);
}

std::size_t add_sample_row(const float* row, std::size_t frames, float gain_l, float gain_r,
                           float amount, float* out, float* send) {
  // Testing once here selects a version compiled for that case.
  if (send == nullptr) {
    return detail::add_sample_row<8, false>(row, frames, gain_l, gain_r, amount, out, nullptr);
  }
  return detail::add_sample_row<8, true>(row, frames, gain_l, gain_r, amount, out, send);
}

}  // namespace tarvoku::wide
