// The replay of recorded notes over frame ranges on several threads: the
// plan, then one job of table, state and range tasks.
#include "tarvoku/voice_replay.h"

#include <cstddef>
#include <cstdint>

#include "runtime/frame_progress.h"
#include "tarvoku/parallel.h"
#include "voices/replay_plan.h"
#include "voices/replay_ranges.h"
#include "voices/replay_states.h"
#include "voices/voice_run.h"

namespace tarvoku {

// The loop is cut into contiguous frame ranges, several per thread; each
// range replays every note that sounds in it, in recorded order, so every
// float gets its additions in the same order as when rendering at once. A
// note that crosses into a range resumes there from its state at the range
// start, found beforehand by one pass per note that writes nothing.
void render_voice_events(StemBuffers& buffers, const std::vector<VoiceEvent>& events,
                         unsigned threads, detail::Progress* voiced,
                         const std::function<void()>& follower) {
  const unsigned workers = resolve_threads(threads);
  const std::uint64_t loop = buffers.loop_frames;
  // Whatever happens below, a follower is let go at the end.
  struct LetGo {
    detail::Progress* voiced;
    std::uint64_t loop;
    ~LetGo() {
      if (voiced != nullptr) voiced->publish(static_cast<std::size_t>(loop));
    }
  } let_go{voiced, loop};
  if (events.empty() || loop == 0) {
    // No note: stale buffers are zeroed as a range zeroes what no note reached.
    detail::RunScratch scratch;
    detail::start_voice_runs(buffers, {0, loop}, scratch);
    detail::finish_voice_runs(buffers, {0, loop}, scratch);
    buffers.zero_in_replay = false;
    if (voiced != nullptr) voiced->publish(static_cast<std::size_t>(loop));
    if (follower) follower();
    return;
  }
  const detail::ReplayPlan plan = detail::plan_replay(buffers, events, workers, voiced != nullptr);
  detail::ReplayStates states(plan);
  detail::take_kept_tables(buffers, plan, states);
  detail::VoicedFollower voiced_follower(voiced, plan);

  // One job of the tables, the states at range starts and the ranges, in
  // the plan's order, then the follower. Each task waits only for tasks
  // before it, which have all started by then, so a range begins as soon as
  // what it reads is there, not when every table and state is.
  const std::size_t tasks = plan.tasks.size();
  parallel_for(tasks + (follower ? 1 : 0), workers, [&](std::size_t i) {
    if (i == tasks) {
      follower();
      return;
    }
    const detail::ReplayTask task = plan.tasks[i];
    switch (task.kind) {
      case detail::ReplayTask::Kind::table:
        detail::make_table(buffers, plan, states, task.index);
        break;
      case detail::ReplayTask::Kind::states:
        detail::find_states(buffers, events, plan, states, task.index);
        break;
      case detail::ReplayTask::Kind::range:
        try {
          detail::render_range(buffers, events, plan, states, task.index);
        } catch (...) {
          // A follower already running must not wait for frames that no
          // range will voice now.
          voiced_follower.let_go();
          throw;
        }
        voiced_follower.range_finished(task.index);
        break;
    }
  });
  buffers.zero_in_replay = false;
  detail::keep_tables(buffers, plan, states);
}

}  // namespace tarvoku
