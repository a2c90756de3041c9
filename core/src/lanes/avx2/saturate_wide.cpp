#include "lanes/tanh_lanes.h"
#include "lanes/wide_kernels.h"

namespace tarvoku::wide {

std::size_t saturate(float* x, std::size_t n, float drive, float norm) {
  // Sixteen lanes first: tanh's chain is long enough that two registers in
  // flight nearly halve its time.
  const std::size_t done = saturate_lanes<16>(x, n, drive, norm);
  return done + saturate_lanes<8>(x + done, n - done, drive, norm);
}

}  // namespace tarvoku::wide
