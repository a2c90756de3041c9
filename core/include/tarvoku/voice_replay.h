// The replay of a beat's recorded notes into its render target, over frame
// ranges on several threads, adding into every float in the order one
// thread would.
#pragma once

#include <functional>
#include <vector>

#include "tarvoku/stem_buffers.h"
#include "tarvoku/voice_events.h"

namespace tarvoku {

namespace detail {
class Progress;
}

// Renders the events into buffers.stems and buffers.send, in order, splitting
// the loop into frame ranges over up to `threads` threads (0: one per core).
// With `voiced`, the ranges run in loop order and `voiced` is published
// with the frame up to which every range is done, so that a mixdown on
// other threads can follow (mix_down); it reaches the loop end however the
// replay ends. A `follower` (which may await `voiced`) runs as the replay's
// last task, on the first thread the ranges let go once every range has
// been handed out, so that every thread voices until then; the call returns
// when it is done too.
void render_voice_events(StemBuffers& buffers, const std::vector<VoiceEvent>& events,
                         unsigned threads, detail::Progress* voiced = nullptr,
                         const std::function<void()>& follower = {});

}  // namespace tarvoku
