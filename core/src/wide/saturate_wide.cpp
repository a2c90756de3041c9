/*
 * Saturates `x` through the eight-lane template, returning its result unchanged.
 */
#include "tanh_lanes.h"
#include "wide_kernels.h"

namespace tarvoku::wide {

std::size_t saturate(float* x, std::size_t n, float drive, float norm) {
  return saturate_lanes<8>(x, n, drive, norm);
}

}  // namespace tarvoku::wide
