// The kernel tables: the build's choice of lanes reaches the engine.
#include <gtest/gtest.h>

#include "lane_width.h"
#include "lanes/lane_kernels.h"

namespace tarvoku {
namespace {

// Without the eight lanes the table is the build's narrow one: plain C++
// where CMake asked for no SIMD (TARVOKU_LANES=scalar), four lanes on every
// other x86-64 and AArch64 build; voicing notes in lanes needs lanes.
TEST(LaneKernels, NarrowTableIsTheBuildsChoice) {
  const test::LaneWidth narrow(false);
  const detail::LaneKernels& k = detail::lane_kernels();
  EXPECT_EQ(k.lanes, TARVOKU_NARROW_LANES);
  EXPECT_EQ(k.voice_sample_notes != nullptr, TARVOKU_NARROW_LANES > 1);
  EXPECT_EQ(k.saw_steps_4 != nullptr, TARVOKU_NARROW_LANES > 1);
}

}  // namespace
}  // namespace tarvoku
