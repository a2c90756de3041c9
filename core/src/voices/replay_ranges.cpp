// The voice replay's ranges, and the follower told how far they reach.
#include "voices/replay_ranges.h"

#include <array>
#include <variant>

#include "voices/voice_run.h"

namespace tarvoku::detail {

// Renders the loop one range at a time and turns ranges finished in any order into one rising
// frame count. render_range takes the events in recorded order, waits for the states and tables
// they read, and gathers notes into runs rendered together. VoicedFollower marks finished ranges
// under its mutex and publishes the start of the first unfinished one; given a null Progress it
// does nothing.
VoicedFollower::VoicedFollower(Progress* voiced, const ReplayPlan& plan)
    : voiced_(voiced), plan_(plan), done_(voiced != nullptr ? plan.ranges : 0, 0) {}

void VoicedFollower::range_finished(std::size_t r) {
  if (voiced_ == nullptr) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  done_[r] = 1;
  const std::size_t before = voiced_ranges_;
  while (voiced_ranges_ < plan_.ranges && done_[voiced_ranges_] != 0) ++voiced_ranges_;
  // With ranges 0 and 2 done the count stands at 1; when 1 finishes it jumps to 3 and starts[3] is
  // published. Publishing under the lock keeps the frames in rising order.
  if (voiced_ranges_ != before) {
    voiced_->publish(static_cast<std::size_t>(plan_.starts[voiced_ranges_]));
  }
}

void VoicedFollower::let_go() {
  if (voiced_ == nullptr) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  // With the count at its limit, a later range_finished finds nothing to advance and publishes
  // nothing more.
  voiced_ranges_ = plan_.ranges;
  voiced_->publish(static_cast<std::size_t>(plan_.starts[plan_.ranges]));
}

void render_range(StemBuffers& buffers, const std::vector<VoiceEvent>& events,
                  const ReplayPlan& plan, const ReplayStates& states, std::size_t r) {
  throw_if_stopped(buffers);
  const FrameRange range{plan.starts[r], plan.starts[r + 1]};
  // Notes go in runs of up to kRunNotes.
  RunScratch scratch;
  start_voice_runs(buffers, range, scratch);
  std::array<RunNote, kRunNotes> run;
  std::size_t run_length = 0;
  auto flush_run = [&] {
    if (run_length > 0) render_voice_run(buffers, {run.data(), run_length}, range, scratch);
    run_length = 0;
  };
  for (std::size_t k = 0; k < events.size(); ++k) {
    throw_if_stopped(buffers);
    const NotePlan& note = plan.notes[k];
    if (note.end <= range.begin || note.begin >= range.end) continue;
    // With home 2 and first_state 5, range 4 reads 5 + 2 - 1 = 6, the note's second state.
    const std::size_t state = note.first_state + (r - note.home) - 1;  // used when r > home
    const bool resumes = r > note.home;
    if (resumes) await_prerequisite(buffers, states.state_ready[k]);
    // A full run is rendered before the next note is added, so run_length never passes the array's
    // end.
    if (run_length == run.size()) flush_run();
    RunNote& at = run[run_length++];
    if (const auto* sample = std::get_if<SampleVoiceEvent>(&events[k])) {
      at = RunSample{sample, resumes ? &states.sample_states[state] : nullptr};
    } else if (const auto* saw = std::get_if<SupersawEvent>(&events[k])) {
      at = RunSaw{saw, table_of(buffers, states, note),
                  resumes ? &states.saw_states[state] : nullptr};
    } else {
      at = RunSine{&std::get<SineBassEvent>(events[k]), table_of(buffers, states, note),
                   resumes ? &states.sine_states[state] : nullptr};
    }
  }
  // Renders the notes left in a run that never filled.
  flush_run();
  finish_voice_runs(buffers, range, scratch);
}

}  // namespace tarvoku::detail
