// Range starts of the voice replay: each moves within its window to where
// the notes sounding across it have run least; what a cut costs, and the
// count of ranges that costs least.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tarvoku/beat_rng.h"
#include "voices/range_starts.h"

namespace tarvoku::detail {
namespace {

// Checks choose_range_starts in two ways. The table lists hand-worked loops with the exact starts
// expected, and the random test restates the cost of a start and the limits of its window, so that
// it can judge results nobody has written down. In both, a result holds one entry more than there
// are ranges: it begins with 0 and ends with the loop length, and only the starts between them may
// move.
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

// Runs once for each row of kCases; the row's text is printed when its starts differ.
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
    // Loops of 100000 to 199999 frames in 2 to 30 ranges keep an even range at 3333 frames or
    // more. Half a window is then 833 or more, so windows always have room to move in.
    const std::uint64_t loop = 100000 + rng.next_u32() % 100000;
    const std::size_t ranges = 2 + rng.next_u32() % 29;
    std::vector<NoteSpan> notes(rng.next_u32() % 200);
    for (NoteSpan& n : notes) {
      n.begin = rng.next_u32() % loop;
      // The end lies at least one frame after the begin, so no note is empty, but it may lie past
      // the end of the loop.
      n.end = n.begin + 1 + rng.next_u32() % 20000;
      n.weight = 1 + rng.next_u32() % 5;
    }
    // The cost of starting at p: the frames each crossing note has already run, times its weight.
    // A note that begins or ends exactly at p adds nothing. In the table's last case 750 costs 10
    // * 50 + 10 = 510 and 1200 costs 460, so 1200 wins.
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
    // A quarter of a range to either side leaves half a range between neighbouring windows, which
    // is why the starts must rise strictly.
    const std::uint64_t half = loop / ranges / 4;
    for (std::size_t r = 1; r < ranges; ++r) {
      // Multiplying the quotient and the remainder apart spreads the remainder over the ranges:
      // loop 9 in 4 ranges gives 2, 4 and 6.
      const std::uint64_t even = loop / ranges * r + loop % ranges * r / ranges;
      EXPECT_LT(starts[r - 1], starts[r]);
      EXPECT_GE(starts[r], even - half);
      EXPECT_LE(starts[r], even + half);
      EXPECT_LE(cost(starts[r]), cost(even)) << "range " << r << " of round " << round;
    }
  }
}

// What a cut costs: each range its notes' weighted frames and two per loop
// frame; a note across starts three times its weighted frames up to the
// last of them, where its states are found.
struct WorkCase {
  const char* what;
  std::vector<NoteSpan> notes;
  std::vector<std::uint64_t> starts;
  std::uint64_t total;
  std::uint64_t largest;
};

const WorkCase kWorkCases[] = {
    {"no notes: the loop frames alone", {}, {0, 1000, 4000}, 8000, 6000},
    {"a note inside a range", {{1200, 1500, 5}}, {0, 1000, 4000}, 8000 + 1500, 6000 + 1500},
    {"a note across one start", {{900, 1100, 2}}, {0, 1000, 2000}, 4000 + 400 + 3 * 2 * 100,
     2000 + 200},
    {"a note across two starts runs up to the second",
     {{500, 2500, 1}}, {0, 1000, 2000, 3000}, 6000 + 2000 + 3 * 1500, 2000 + 1000},
    {"a note ending on a start crosses none", {{200, 1000, 4}}, {0, 1000, 2000}, 4000 + 3200,
     2000 + 3200},
    {"a note starting on a start is that range's", {{1000, 1700, 1}, {0, 300, 1}},
     {0, 1000, 2000}, 4000 + 700 + 300, 2000 + 700},
};

class CutWorkCases : public ::testing::TestWithParam<WorkCase> {};

TEST_P(CutWorkCases, CountsRangesLoopFramesAndStates) {
  const WorkCase& c = GetParam();
  const CutWork work = cut_work(c.notes, c.starts);
  EXPECT_EQ(work.total, c.total) << c.what;
  EXPECT_EQ(work.largest, c.largest) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, CutWorkCases, ::testing::ValuesIn(kWorkCases));

// Chords of four notes every 1000 frames over a loop of 6000, on two
// threads: three ranges cut where the chords change and need no states;
// four are smaller but cut through chords, whose states cost more than the
// smaller range saves; two cost the most.
TEST(CheapestRangeCount, WeighsStatesAgainstSmallerRanges) {
  std::vector<NoteSpan> chords;
  for (std::uint64_t at = 0; at < 6000; at += 1000) {
    for (int voice = 0; voice < 4; ++voice) chords.push_back({at, at + 1000, 1});
  }
  EXPECT_EQ(cheapest_range_count(chords, 6000, 2, 2, 4), 3u);
  // Without chords every count costs the same but for its largest range.
  EXPECT_EQ(cheapest_range_count({}, 6000, 2, 2, 4), 4u);
  // One count to choose from.
  EXPECT_EQ(cheapest_range_count(chords, 6000, 2, 3, 3), 3u);
}

}  // namespace
}  // namespace tarvoku::detail
