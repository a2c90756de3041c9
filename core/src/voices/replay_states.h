// The voice replay's tables and the notes' states at range starts: each
// worked out by a task of its own, which the ranges that read it wait for.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include "runtime/frame_progress.h"
#include "tarvoku/stem_buffers.h"
#include "voices/replay_plan.h"
#include "voices/voice_kernels.h"

namespace tarvoku::detail {

// Work others wait for: declared done however its task ends, so that no
// waiter is left waiting; `failed` tells the waiter not to use it.
struct Prerequisite {
  Progress done;
  std::atomic<bool> failed{false};
};

// What the tasks work out, sized by the plan.
struct ReplayStates {
  explicit ReplayStates(const ReplayPlan& plan);

  std::vector<std::vector<float>> tables;  // the saws', then the sweep
  std::vector<Prerequisite> table_ready;
  // By kind of note, at NotePlan::first_state on.
  std::vector<SampleState> sample_states;
  std::vector<SawState> saw_states;
  std::vector<SineState> sine_states;
  std::vector<Prerequisite> state_ready;  // one per event
};

// Takes the tables kept in buffers.voice_tables that the plan's match and
// cover, for make_table to keep; and after the replay leaves the plan's
// tables there instead.
void take_kept_tables(StemBuffers& buffers, const ReplayPlan& plan, ReplayStates& states);
void keep_tables(StemBuffers& buffers, const ReplayPlan& plan, ReplayStates& states);
// Table t of the plan, unless taken already.
void make_table(const StemBuffers& buffers, const ReplayPlan& plan, ReplayStates& states,
                std::size_t t);
// The states of note k at the range starts it crosses.
void find_states(const StemBuffers& buffers, const std::vector<VoiceEvent>& events,
                 const ReplayPlan& plan, ReplayStates& states, std::size_t k);

// Waits for what a task works out; throws when that task failed (as the
// render was stopped, or it could not be worked out).
void await_prerequisite(const StemBuffers& buffers, const Prerequisite& p);
// The table a note reads, once it is there; null when it reads none.
const float* table_of(const StemBuffers& buffers, const ReplayStates& states,
                      const NotePlan& note);

}  // namespace tarvoku::detail
