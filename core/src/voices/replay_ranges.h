// The voice replay's ranges: each renders every note that sounds in it, in
// recorded order, in runs (voice_run.h), resuming the notes that began
// before it from their states at its start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "runtime/frame_progress.h"
#include "tarvoku/stem_buffers.h"
#include "voices/replay_plan.h"
#include "voices/replay_states.h"

namespace tarvoku::detail {

// Tells a follower (a mixdown on other threads) the frame up to which every
// range is done, as ranges finish in any order.
class VoicedFollower {
 public:
  VoicedFollower(Progress* voiced, const ReplayPlan& plan);
  void range_finished(std::size_t r);
  // Lets the follower go to the loop end now (a range failed), for good.
  void let_go();

 private:
  Progress* voiced_;
  const ReplayPlan& plan_;
  std::vector<char> done_;
  std::size_t voiced_ranges_ = 0;  // ranges [0, voiced_ranges_) all done
  std::mutex mutex_;
};

// Range r of the plan, once the tables and states it reads are there.
void render_range(StemBuffers& buffers, const std::vector<VoiceEvent>& events,
                  const ReplayPlan& plan, const ReplayStates& states, std::size_t r);

}  // namespace tarvoku::detail
