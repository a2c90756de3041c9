// Range starts of the voice replay: each moves within its window to where
// the notes sounding across it have run least.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tarvoku/beat_rng.h"
#include "voices/range_starts.h"

namespace tarvoku::detail {
namespace {

struct StartsCase {
  const char* what;
  std::vector<NoteSpan> notes;
  std::uint64_t loop;
  std::size_t ranges;
  std::vector<std::uint64_t> starts;
};

// Loop 4000 in four ranges: even starts 1000, 2000, 3000; windows +-250.
const StartsCase kCases[] = {
    {"no notes: the even split", {}, 4000, 4, {0, 1000, 2000, 3000, 4000}},
    {"one range", {{0, 4000, 5}}, 4000, 1, {0, 4000}},
    {"ranges too short to move", {{0, 9, 1}}, 9, 4, {0, 2, 4, 6, 9}},
    {"a note across the even start ends in the window: the start follows its end",
     {{900, 1100, 1}}, 4000, 4, {0, 1100, 2000, 3000, 4000}},
    {"a note that spans every window: each start at its window's first frame",
     {{0, 4000, 1}}, 4000, 4, {0, 750, 1750, 2750, 4000}},
    {"a heavy note ending in the window outweighs the light one still sounding there",
     {{700, 1200, 10}, {740, 3900, 1}}, 4000, 4, {0, 1200, 1750, 2750, 4000}},
};

class RangeStarts : public ::testing::TestWithParam<StartsCase> {};

TEST_P(RangeStarts, MoveToWhereCrossingNotesHaveRunLeast) {
  const StartsCase& c = GetParam();
  EXPECT_EQ(choose_range_starts(c.notes, c.loop, c.ranges), c.starts) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, RangeStarts, ::testing::ValuesIn(kCases));

// Random notes: starts rise, stay in their windows, and none costs more
// than the even split's.
TEST(RangeStartsRandom, StayInTheirWindowsAndNeverCostMoreThanTheEvenSplit) {
  BeatRng rng{7};
  for (int round = 0; round < 50; ++round) {
    const std::uint64_t loop = 100000 + rng.next_u32() % 100000;
    const std::size_t ranges = 2 + rng.next_u32() % 29;
    std::vector<NoteSpan> notes(rng.next_u32() % 200);
    for (NoteSpan& n : notes) {
      n.begin = rng.next_u32() % loop;
      n.end = n.begin + 1 + rng.next_u32() % 20000;
      n.weight = 1 + rng.next_u32() % 5;
    }
    auto cost = [&](std::uint64_t p) {
      std::uint64_t sum = 0;
      for (const NoteSpan& n : notes) {
        if (n.begin < p && p < n.end) sum += n.weight * (p - n.begin);
      }
      return sum;
    };
    const std::vector<std::uint64_t> starts = choose_range_starts(notes, loop, ranges);
    ASSERT_EQ(starts.size(), ranges + 1);
    EXPECT_EQ(starts.front(), 0u);
    EXPECT_EQ(starts.back(), loop);
    const std::uint64_t half = loop / ranges / 4;
    for (std::size_t r = 1; r < ranges; ++r) {
      const std::uint64_t even = loop / ranges * r + loop % ranges * r / ranges;
      EXPECT_LT(starts[r - 1], starts[r]);
      EXPECT_GE(starts[r], even - half);
      EXPECT_LE(starts[r], even + half);
      EXPECT_LE(cost(starts[r]), cost(even)) << "range " << r << " of round " << round;
    }
  }
}

}  // namespace
}  // namespace tarvoku::detail
