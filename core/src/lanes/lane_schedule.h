// Keeps a set of SIMD lanes busy on a list of notes of unequal length: all
// lanes step together until the first of them ends its note, which then
// takes the next one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarvoku::detail {

// fill(l) loads the next note into lane l and returns the steps it takes, or
// 0 when none is left (the lane then idles on harmless values). run(steps)
// steps every lane that many times.
template <std::size_t kLanes, class Fill, class Run>
void keep_lanes_busy(Fill&& fill, Run&& run) {
  std::array<std::uint64_t, kLanes> left{};
  for (std::size_t l = 0; l < kLanes; ++l) left[l] = fill(l);
  for (;;) {
    std::uint64_t steps = 0;
    for (const std::uint64_t n : left) {
      if (n != 0 && (steps == 0 || n < steps)) steps = n;
    }
    if (steps == 0) return;
    run(steps);
    for (std::size_t l = 0; l < kLanes; ++l) {
      if (left[l] == 0) continue;
      left[l] -= steps;
      if (left[l] == 0) left[l] = fill(l);
    }
  }
}

}  // namespace tarvoku::detail
