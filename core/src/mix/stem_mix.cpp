// The four stems summed into the mix, in blocks over the threads.
#include "tarvoku/stem_mix.h"

#include <algorithm>

#include "tarvoku/parallel.h"
#include "tarvoku/subnormals.h"

namespace tarvoku {

namespace {

// Sums the stems sample by sample, cut into blocks of 131072 floats that write separate ranges of
// the mix, so threads need no locking and their number does not alter the result. The length
// follows the first stem.
constexpr std::size_t kBlock = std::size_t{1} << 17;
constexpr StemGains kUnitGains = {1.0f, 1.0f, 1.0f, 1.0f};

}  // namespace

std::vector<float> mix_stems(const std::array<std::vector<float>, kStemCount>& stems,
                             unsigned threads) {
  std::vector<float> mix(stems[0].size());
  mix_stems_into(stems, mix, threads);
  return mix;
}

void mix_stems_into(const std::array<std::vector<float>, kStemCount>& stems, std::span<float> mix,
                    unsigned threads) {
  const std::size_t n = std::min(mix.size(), stems[0].size());
  // Rounded up to take in a partial last block: 300000 floats make 3 blocks, the last from 262144
  // to 300000.
  parallel_for((n + kBlock - 1) / kBlock, threads, [&](std::size_t k) {
    mix_stems_block(stems, mix, k * kBlock, std::min(n, k * kBlock + kBlock));
  });
}

void mix_stems_block(const std::array<std::vector<float>, kStemCount>& stems, std::span<float> mix,
                     std::size_t begin, std::size_t end) {
  // Up to `common` every stem has a sample, so the main loop needs no size checks. It may lie
  // before `begin`, and then the second loop does the whole block.
  std::size_t common = end;
  for (const std::vector<float>& stem : stems) common = std::min(common, stem.size());
  std::array<const float*, kStemCount> at{};
  for (std::size_t s = 0; s < kStemCount; ++s) at[s] = stems[s].data();
  {
    const ScopedFlushToZero flush_to_zero;
    std::size_t i = begin;
    for (; i < common; ++i) mix[i] = mixed_sample(at, kUnitGains, i);
    for (; i < end; ++i) {  // past a short stem's end
      float sum = 0.0f;
      for (std::size_t s = 0; s < kStemCount; ++s) {
        if (i < stems[s].size()) sum += stems[s][i];
      }
      mix[i] = sum;
    }
  }
  // Limited to this block's range, since other threads may be writing the neighbouring ones.
  flush_subnormals(mix.subspan(begin, end - begin));
}

}  // namespace tarvoku
