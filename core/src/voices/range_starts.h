// Where the voice replay cuts the loop into frame ranges. A note that sounds
// across a range start must first be run, writing nothing, from its own
// start up to there to find its state; with long filtered notes (pads, saw
// chords) that is a sizeable share of a many-thread render and sits on its
// critical path. So each start moves, within a quarter of a range either side
// of the even split, to where the notes sounding across it have run least.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tarvoku::detail {

struct NoteSpan {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;     // begin < end
  std::uint64_t weight = 1;  // the cost of running one of its frames
};

// The starts of `ranges` contiguous ranges covering [0, loop), then loop:
// ranges + 1 increasing values, the first 0. Of the frames in each start's
// window, the one where sum(weight * (start - begin)) over the notes with
// begin < start < end is least, the nearest to the even split on ties.
std::vector<std::uint64_t> choose_range_starts(std::span<const NoteSpan> notes,
                                               std::uint64_t loop, std::size_t ranges);

}  // namespace tarvoku::detail
