// The renderer's memory: how many beats fit side by side, each worker's
// buffers kept from beat to beat, a single beat's faulted in while the bank
// decodes, and what is left for the exit to take back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tarvoku/beat_setup.h"
#include "tarvoku/generate_beat.h"
#include "tarvoku/sample_bank.h"

namespace tarvoku::cli {

// Beats rendered side by side for `count` beats at `sample_rate`: as many as
// the cores, and as 4 GB holds at the longest loop, at least 1.
unsigned beats_at_once(std::uint32_t sample_rate, std::size_t count);

// Threads for each of `beats` side by side (0: every core, for one beat):
// the cores shared out, so that fewer beats than cores keep them all busy.
unsigned threads_per_beat(unsigned beats);

// The calling thread's render buffers, kept from beat to beat: fresh memory
// costs a page fault and a zeroing for every page.
RenderWorkspace& thread_workspace();

// The embedded bank, decoded on one core while the other cores size and
// zero the buffers of `request`'s beat in this thread's workspace (its
// length needs only the manifest): work that would otherwise follow.
SampleBank load_bank_with_buffers_for(const BeatRequest& request);

// Keeps a finished single beat's buffers until the process ends (main
// leaves by _Exit): handing back a few hundred MB page by page takes some
// 15 ms, and the system takes them back whole. A later call lets go of the
// buffers of the one before.
void keep_until_exit(std::array<std::vector<float>, kStemCount>&& stems, std::vector<float>&& mix,
                     std::unique_ptr<float[]>&& plain_mix);

}  // namespace tarvoku::cli
