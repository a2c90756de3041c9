// Tests that run a kernel in both widths: four lanes, or eight where the
// processor has them.
#pragma once

#include "lanes/lane_kernels.h"

namespace tarvoku::test {

// Restores the default kernel width however the test ends.
struct LaneWidth {
  explicit LaneWidth(bool wide) { detail::allow_wide_lanes(wide); }
  ~LaneWidth() { detail::allow_wide_lanes(true); }
  LaneWidth(const LaneWidth&) = delete;
  LaneWidth& operator=(const LaneWidth&) = delete;
};

}  // namespace tarvoku::test
