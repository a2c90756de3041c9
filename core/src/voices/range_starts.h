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

// What a cut of the loop costs, in frames of a note of weight 1: a range
// runs weight * frames for each note's frames in it and kLoopFrameWork for
// each of its loop frames (clearing and writing); a note that crosses starts
// is run alone from its begin to the last of them, each frame of that
// kStateFrameWork times what it costs in a range, where notes share lanes.
inline constexpr std::uint64_t kLoopFrameWork = 2;
inline constexpr std::uint64_t kStateFrameWork = 3;
struct CutWork {
  std::uint64_t total = 0;    // the ranges' and the states'
  std::uint64_t largest = 0;  // the costliest range's
};
CutWork cut_work(std::span<const NoteSpan> notes, std::span<const std::uint64_t> starts);

// Of fewest..most ranges (fewest >= 1), the count whose cut is expected to
// be done soonest on `workers` threads: its work shared out, plus its
// costliest range, which may be the last to end. The fewest wins ties.
// Notes across a start cost a run of their own; where notes start and end
// together (a bar's chords) the count that cuts there saves it.
std::size_t cheapest_range_count(std::span<const NoteSpan> notes, std::uint64_t loop,
                                 unsigned workers, std::size_t fewest, std::size_t most);

}  // namespace tarvoku::detail
