// The voice replay's tables and states at range starts, each declared done
// however its task ends.
#include "voices/replay_states.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <variant>

namespace tarvoku::detail {

namespace {

// Works out the tables and resume states that ranges read, and hands them from the thread that
// makes them to those that wait. make_table and find_states each fill their own slots, and a
// FinishGuard publishes the matching Prerequisite as they leave, by return or by exception.
// Readers go through await_prerequisite, directly or by table_of, before they touch a slot.
// take_kept_tables has to come before make_table, which skips tables already filled, and
// keep_tables after the last reader, since it moves the tables out.
class FinishGuard {
 public:
  // The count is taken at the start so that only an exception thrown during the task counts as
  // failure: a guard built while one is already in flight starts at 1 and needs 2.
  explicit FinishGuard(Prerequisite& p) : p_(p), exceptions_(std::uncaught_exceptions()) {}
  ~FinishGuard() {
    // Set before done is published, so a waiter that reads it after its wait sees the outcome; the
    // ordering rests on done, not on this store.
    if (std::uncaught_exceptions() > exceptions_) p_.failed.store(true, std::memory_order_relaxed);
    p_.done.publish(1);
  }
  // A copy would publish done a second time, perhaps before the work is finished.
  FinishGuard(const FinishGuard&) = delete;
  FinishGuard& operator=(const FinishGuard&) = delete;

 private:
  Prerequisite& p_;
  int exceptions_;
};

}  // namespace

// Everything is sized here, before tasks run, so they write to separate slots and no vector grows
// under a reader. The state_count indices follow the event variant's order: sample, saw, sine.
// Readiness is per note, one publish covering all its states.
ReplayStates::ReplayStates(const ReplayPlan& plan)
    : tables(plan.table_count()),
      table_ready(plan.table_count()),
      sample_states(plan.state_count[0]),
      saw_states(plan.state_count[1]),
      sine_states(plan.state_count[2]),
      state_ready(plan.notes.size()) {}

namespace {

// The index just past the saw tables is the sine sweep's.
std::uint64_t table_frames(const ReplayPlan& plan, std::size_t t) {
  return t < plan.saw_params.size() ? plan.table_frames[t] : plan.sweep_frames;
}

// The same floats bit for bit (a table's values follow from these alone).
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A sweep depends on the sample rate alone, so its cutoff and env amount are not compared.
// Comparing bits lets a NaN match itself and tells 0.0 from -0.0.
bool is_table(const VoiceTable& kept, const ReplayPlan& plan, std::size_t t, float rate) {
  if (!same_bits(kept.sample_rate, rate) || kept.sweep != (t == plan.saw_params.size())) {
    return false;
  }
  return kept.sweep || (same_bits(kept.cutoff, plan.saw_params[t].first) &&
                        same_bits(kept.env_amount, plan.saw_params[t].second));
}

}  // namespace

// Each table is its values from the note's first frame on, one after the
// other, so the first frames of a longer one are a shorter one.
void take_kept_tables(StemBuffers& buffers, const ReplayPlan& plan, ReplayStates& states) {
  for (std::size_t t = 0; t < plan.table_count(); ++t) {
    for (VoiceTable& kept : buffers.voice_tables) {
      // A kept table of 48000 values serves a plan that needs 30000, but not one that needs 60000.
      if (is_table(kept, plan, t, buffers.sample_rate) &&
          kept.values.size() >= table_frames(plan, t)) {
        states.tables[t] = std::move(kept.values);
        // Leaves the moved-from vector surely empty, so it cannot pass the length check for
        // another table that needs frames.
        kept.values.clear();
        break;
      }
    }
  }
}

void keep_tables(StemBuffers& buffers, const ReplayPlan& plan, ReplayStates& states) {
  // Kept tables that this plan did not take are dropped here, so the store holds one plan's tables
  // at most.
  buffers.voice_tables.clear();
  for (std::size_t t = 0; t < plan.table_count(); ++t) {
    if (states.tables[t].empty()) continue;
    const bool sweep = t == plan.saw_params.size();
    buffers.voice_tables.push_back({sweep, sweep ? 0.0f : plan.saw_params[t].first,
                                    sweep ? 0.0f : plan.saw_params[t].second,
                                    buffers.sample_rate, std::move(states.tables[t])});
  }
}

void make_table(const StemBuffers& buffers, const ReplayPlan& plan, ReplayStates& states,
                std::size_t t) {
  // Built before the early return, so a table taken from an earlier render is declared ready too.
  const FinishGuard finish(states.table_ready[t]);
  if (!states.tables[t].empty()) return;  // taken from an earlier render
  const float rate = buffers.sample_rate;
  states.tables[t] = t < plan.saw_params.size()
                         ? saw_coeff_table(plan.saw_params[t].first, plan.saw_params[t].second,
                                           rate, plan.table_frames[t])
                         : sine_sweep_table(rate, plan.sweep_frames);
}

void find_states(const StemBuffers& buffers, const std::vector<VoiceEvent>& events,
                 const ReplayPlan& plan, ReplayStates& states, std::size_t k) {
  // Comes before the stop check, so a stopped render still wakes the ranges waiting for this note.
  const FinishGuard finish(states.state_ready[k]);
  const NotePlan& note = plan.notes[k];
  throw_if_stopped(buffers);
  // Up to 64 offsets stay on the stack; a note that crosses more starts uses the heap.
  std::array<std::uint64_t, 64> at_buf{};
  std::vector<std::uint64_t> at_heap;
  std::span<std::uint64_t> at(at_buf.data(), std::min(note.states, at_buf.size()));
  if (note.states > at_buf.size()) {
    at_heap.resize(note.states);
    at = at_heap;
  }
  // Offsets count from the note's own begin and rise: a note begun at 1000 in range 0, with later
  // starts at 4000 and 8000, gets 3000 and 7000.
  for (std::size_t i = 0; i < note.states; ++i) at[i] = plan.starts[note.home + 1 + i] - note.begin;
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, SampleVoiceEvent>) {
          sample_event_states(buffers, e, at, states.sample_states.data() + note.first_state);
        } else if constexpr (std::is_same_v<E, SupersawEvent>) {
          // table_of may block here until the table's task is done, and throws if that task
          // failed, which in turn marks these states as failed.
          supersaw_event_states(buffers, e, table_of(buffers, states, note), at,
                                states.saw_states.data() + note.first_state);
        } else {
          sine_bass_event_states(buffers, e, table_of(buffers, states, note), at,
                                 states.sine_states.data() + note.first_state);
        }
      },
      events[k]);
}

// A prerequisite that failed because the render was stopped ends its
// waiters the same way.
void await_prerequisite(const StemBuffers& buffers, const Prerequisite& p) {
  p.done.await(1);
  if (p.failed.load(std::memory_order_relaxed)) {
    throw_if_stopped(buffers);
    throw std::runtime_error("a note's table or earlier state could not be worked out");
  }
}

const float* table_of(const StemBuffers& buffers, const ReplayStates& states,
                      const NotePlan& note) {
  // Sample notes have no table, so they get null without waiting.
  if (note.table_index == NotePlan::kNoTable) return nullptr;
  await_prerequisite(buffers, states.table_ready[note.table_index]);
  return states.tables[note.table_index].data();
}

}  // namespace tarvoku::detail
