// The mixdown that finishes a beat's stems: reverb, bus filters, saturation,
// loudness targets, kick ducking, stereo width and edge fades. The schedule
// is in mixdown.cpp; each unit (bus_filter, reverb, mix_steps) declares its
// own whole-buffer form.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tarvoku/stem_buffers.h"
#include "mix/mix_steps.h"
#include "tarvoku/style_profiles.h"

namespace tarvoku {

namespace detail {
class Progress;  // how far the voice replay has got (runtime/frame_progress.h)
}

// The whole chain, in place, ending with the subnormals flushed (see
// subnormals.h). Independent steps may run on up to `threads` threads (0:
// one per core); the result does not depend on the count.
// With `voiced`, the voices are still being rendered on other threads
// (render_voice_events): the mixdown reads a frame of the stems or the send
// only once `voiced` has passed it.
void mix_down(StemBuffers& buffers, const StyleProfile& style, unsigned threads,
              const detail::Progress* voiced = nullptr);

}  // namespace tarvoku
