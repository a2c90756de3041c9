// The mix of the four stems: one order of products and sums for the
// renderer's files and the plug-in's outputs, so both give the same floats.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "tarvoku/voice_events.h"

namespace tarvoku {

using StemGains = std::array<float, kStemCount>;

// Sample i of the mix: each stem times its gain, added to 0 in stem order.
// The order fixes the rounding; the leading 0 makes a sum of -0s a +0.
inline float mixed_sample(const std::array<const float*, kStemCount>& stems, const StemGains& gain,
                          std::size_t i) {
  return 0.0f + stems[0][i] * gain[0] + stems[1][i] * gain[1] + stems[2][i] * gain[2] +
         stems[3][i] * gain[3];
}

// The mix at 0 dB, as long as the first stem (a shorter stem adds nothing
// past its end): mixed_sample() at unit gains, summed in the plug-in's
// flush-to-zero mode so that stems cancelling to a subnormal give its zero,
// and subnormal results flushed where the processor has no such mode. On up
// to `threads` threads (0: one per core); the floats never depend on it.
std::vector<float> mix_stems(const std::array<std::vector<float>, kStemCount>& stems,
                             unsigned threads = 1);

// The same into `mix` (the first stem's length), which need not be
// initialised: fresh memory is then first touched on all the threads at once.
void mix_stems_into(const std::array<std::vector<float>, kStemCount>& stems, std::span<float> mix,
                    unsigned threads = 1);

// Frames [begin, end) of that mix (end within `mix` and the first stem), on
// the calling thread: for a caller that sums block by block as it goes.
void mix_stems_block(const std::array<std::vector<float>, kStemCount>& stems, std::span<float> mix,
                     std::size_t begin, std::size_t end);

}  // namespace tarvoku
