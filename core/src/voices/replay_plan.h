// The voice replay's plan, worked out from the notes before any is rendered:
// where each note sounds, the frame ranges the loop is cut into, the tables
// notes share, the states each needs at the range starts it crosses, and
// the order the tasks run in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "tarvoku/stem_buffers.h"

namespace tarvoku::detail {

// What the replay knows about one note before the ranges run.
struct NotePlan {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;  // begin == end: sounds nowhere
  static constexpr std::size_t kNoTable = SIZE_MAX;
  std::size_t table_index = kNoTable;  // saw coefficients or sine sweep
  std::size_t home = 0;                // the range the note starts in
  std::size_t first_state = 0;  // its states at the later range starts it crosses
  std::size_t states = 0;
  std::uint64_t weight = 1;  // what one of its frames costs to run
};

// One task of the replay's job: a table, a note's states or a range.
struct ReplayTask {
  enum class Kind : std::uint8_t { table, states, range };
  Kind kind = Kind::table;
  std::size_t index = 0;  // of the table, the note or the range
};

struct ReplayPlan {
  std::vector<NotePlan> notes;  // one per event
  // The ranges: range r is loop frames [starts[r], starts[r + 1]), the last
  // start the loop end.
  std::vector<std::uint64_t> starts;
  std::size_t ranges = 0;
  // The tables: one per saw cutoff and env amount (the saws' parameters,
  // and the frames each table must cover), then the sine sweep.
  std::vector<std::pair<float, float>> saw_params;
  std::vector<std::uint64_t> table_frames;
  std::uint64_t sweep_frames = 0;
  // States at range starts, by kind of note (the index of its event).
  std::array<std::size_t, 3> state_count{};
  // The notes that need states, longest stretch to find first, and the
  // order the ranges render in.
  std::vector<std::size_t> stateful;
  std::vector<std::size_t> range_order;
  // Every table, states and range task once, in the order they are handed
  // out: each after the tasks whose work it reads.
  std::vector<ReplayTask> tasks;

  std::size_t table_count() const { return saw_params.size() + 1; }
};

// Plans the replay of non-empty `events` over a loop of at least one frame,
// for `workers` threads. `in_loop_order` keeps the ranges in loop order for
// a follower, each note's states handed out just before the range it starts
// in; otherwise every table, then every note's states, then the ranges,
// busiest first.
ReplayPlan plan_replay(const StemBuffers& buffers, const std::vector<VoiceEvent>& events,
                       unsigned workers, bool in_loop_order);

}  // namespace tarvoku::detail
