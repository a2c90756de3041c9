// The stems summed into the mix: the order of the sums, the zeros it must
// give (signed, and for stems cancelling to a subnormal), and the same
// floats on any number of threads, also past a short stem's end.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "tarvoku/stem_mix.h"

namespace tarvoku {
namespace {

constexpr float kMinNormal = std::numeric_limits<float>::min();

using Stems = std::array<std::vector<float>, kStemCount>;

TEST(StemMix, SumsInStemOrderWithTheZerosThePlugInGives) {
  const struct {
    std::array<float, kStemCount> in;
    float out;
  } cases[] = {
      {{1e8f, -1e8f, 1.0f, 0.0f}, 1.0f},
      {{1e8f, 1.0f, -1e8f, 0.0f}, 0.0f},  // 1e8 + 1 rounds back to 1e8
      {{-0.0f, -0.0f, -0.0f, -0.0f}, 0.0f},
      {{1.5f * kMinNormal, -kMinNormal, 0.0f, 0.0f}, 0.0f},    // a subnormal sum
      {{-1.5f * kMinNormal, kMinNormal, -0.0f, -0.0f}, -0.0f},  // keeps its sign
      {{kMinNormal, kMinNormal, -kMinNormal, 0.0f}, kMinNormal},
      {{0.25f, 0.5f, -1.0f, 2.0f}, 1.75f},
  };
  for (const auto& c : cases) {
    Stems stems;
    for (std::size_t s = 0; s < kStemCount; ++s) stems[s] = {c.in[s], c.in[s]};
    const std::vector<float> mix = mix_stems(stems);
    ASSERT_EQ(mix.size(), 2u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(mix[0]), std::bit_cast<std::uint32_t>(c.out))
        << c.in[0] << " " << c.in[1] << " " << c.in[2] << " " << c.in[3];
    EXPECT_EQ(std::bit_cast<std::uint32_t>(mix[1]), std::bit_cast<std::uint32_t>(mix[0]));
  }
}

// Whole numbers, so every sum is exact and each float shows where it came
// from; long enough for several blocks and a part block.
TEST(StemMix, EveryThreadCountAndDestinationGivesEachSampleItsOwnSumAndAShortStemAddsNothingPastItsEnd) {
  constexpr std::size_t kLength = 3 * (std::size_t{1} << 17) + 12345;
  constexpr std::size_t kShort = kLength - 70000;
  Stems stems;
  for (std::size_t s = 0; s < kStemCount; ++s) {
    stems[s].resize(s == 2 ? kShort : kLength);
    for (std::size_t i = 0; i < stems[s].size(); ++i) stems[s][i] = float((i % 1000) << s);
  }
  for (const unsigned threads : {1u, 3u, 0u}) {
    const std::vector<float> mix = mix_stems(stems, threads);
    ASSERT_EQ(mix.size(), kLength);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < kLength; ++i) {
      const float expected = float((i % 1000) * (i < kShort ? 15 : 11));
      wrong += mix[i] != expected;
    }
    EXPECT_EQ(wrong, 0u) << threads << " threads";
    // Into memory that holds anything before: every float is written.
    std::vector<float> into(kLength, std::numeric_limits<float>::quiet_NaN());
    mix_stems_into(stems, into, threads);
    EXPECT_TRUE(into == mix) << threads << " threads";
  }
}

}  // namespace
}  // namespace tarvoku
