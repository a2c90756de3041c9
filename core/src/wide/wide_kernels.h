// The eight-lane (AVX2) kernels, built in their own translation units with
// AVX2 enabled and called only when wide_lanes() says so. Each returns how
// many leading floats (or frames) it did; the caller's four-lane and scalar
// code does the rest, so that every float sees the same operations.
#pragma once

#include <cstddef>

namespace tarvoku::wide {

// x[i] = tanh(drive * x[i]) / norm, as saturate() does.
std::size_t saturate(float* x, std::size_t n, float drive, float norm);

}  // namespace tarvoku::wide
