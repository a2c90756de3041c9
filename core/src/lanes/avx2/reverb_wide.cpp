/*
 * Runs the reverb eight lanes wide in two separate calls, one over the full comb range and one
 * with that range empty and the final template flag on.
 */
#include "lanes/reverb_lanes.h"
#include "lanes/wide_kernels.h"

namespace tarvoku::wide {

void reverb_combs(const detail::ReverbLines& rv, const float* send, float* out, std::size_t begin,
                  std::size_t end) {
  detail::reverb_frames<8, 0, detail::kCombs, false>(rv, send, out, begin, end);
}

void reverb_allpasses(const detail::ReverbLines& rv, const float* send, float* out,
                      std::size_t begin, std::size_t end) {
  detail::reverb_frames<8, detail::kCombs, detail::kCombs, true>(rv, send, out, begin, end);
}

}  // namespace tarvoku::wide
