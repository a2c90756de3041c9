// Subnormal floats: the flush itself, the thread's flush-to-zero mode, and
// the stems of beats whose reverb and filter tails were full of them.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "tarvoku/generate_beat.h"
#include "tarvoku/sample_bank.h"
#include "tarvoku/subnormals.h"

namespace tarvoku {
namespace {

constexpr float kMinNormal = std::numeric_limits<float>::min();
constexpr float kMinSubnormal = std::numeric_limits<float>::denorm_min();

TEST(Subnormals, FlushZeroesOnlyValuesBelowTheSmallestNormalKeepingTheSign) {
  const float largest_subnormal = std::nextafter(kMinNormal, 0.0f);
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> x{0.0f, -0.0f, kMinNormal, -kMinNormal, largest_subnormal, -kMinSubnormal,
                       1e-39f, 1.0f, -inf, inf};
  EXPECT_EQ(count_subnormals(x), 3u);
  flush_subnormals(x);
  const std::vector<float> expected{0.0f, -0.0f, kMinNormal, -kMinNormal, 0.0f, -0.0f, 0.0f, 1.0f, -inf, inf};
  ASSERT_EQ(x, expected);
  EXPECT_FALSE(std::signbit(x[4]));
  EXPECT_TRUE(std::signbit(x[5]));
  EXPECT_EQ(count_subnormals(x), 0u);

  std::vector<float> nan{std::numeric_limits<float>::quiet_NaN()};
  flush_subnormals(nan);
  EXPECT_TRUE(std::isnan(nan[0]));
}

// Whole runs go four floats at a time and the rest one by one: every kind of
// value at every position must come out the same, bit for bit.
TEST(Subnormals, FlushIsTheSameAtEveryPositionOfARun) {
  struct Case {
    std::uint32_t in;
    std::uint32_t out;
  };
  const std::vector<Case> cases{
      {0x00000001u, 0x00000000u}, {0x80000001u, 0x80000000u}, {0x007fffffu, 0x00000000u},
      {0x807fffffu, 0x80000000u}, {0x00400000u, 0x00000000u}, {0x00800000u, 0x00800000u},
      {0x80800000u, 0x80800000u}, {0x00000000u, 0x00000000u}, {0x80000000u, 0x80000000u},
      {0x3f800000u, 0x3f800000u}, {0x7f800000u, 0x7f800000u}, {0xff800000u, 0xff800000u},
      {0x7fc00001u, 0x7fc00001u}, {0xffc12345u, 0xffc12345u}, {0x7f7fffffu, 0x7f7fffffu}};
  for (const Case& c : cases) {
    for (std::size_t length : {1u, 4u, 7u, 9u}) {
      for (std::size_t at = 0; at < length; ++at) {
        SCOPED_TRACE(testing::Message() << std::hex << c.in << std::dec << " at " << at << " of " << length);
        std::vector<float> x(length, -2.5f);
        x[at] = std::bit_cast<float>(c.in);
        flush_subnormals(x);
        for (std::size_t i = 0; i < length; ++i) {
          EXPECT_EQ(std::bit_cast<std::uint32_t>(x[i]), i == at ? c.out : std::bit_cast<std::uint32_t>(-2.5f));
        }
      }
    }
  }
}

TEST(Subnormals, ScopedModeFlushesResultsAndOperandsAndRestoresTheMode) {
#if !defined(__SSE__) && !defined(_M_X64) && !defined(__aarch64__)
  GTEST_SKIP() << "no flush-to-zero mode on this processor";
#endif
  volatile float tiny = kMinNormal;
  volatile float half = 0.5f;
  volatile float subnormal = kMinSubnormal;
  {
    const ScopedFlushToZero mode;
    EXPECT_EQ(tiny * half, 0.0f);
    const float operand_times_one = subnormal * 1.0f;
    EXPECT_EQ(count_subnormals({&operand_times_one, 1}), 0u);
  }
  EXPECT_EQ(tiny * half, kMinNormal / 2.0f);
  EXPECT_GT(tiny * half, 0.0f);
}

struct StoredStemCase {
  const char* sound;
  std::uint64_t style;
  std::uint32_t beat;
  float sample_rate;
};

// Beats whose stems were up to a quarter subnormal before the flush
// ("Soul School" 7: Voice 27 %, "Cold 808" 7: Bass 23 %), on the embedded set.
TEST(Subnormals, StoredStemsHoldNone) {
  const SampleBank bank = load_sample_bank();
  for (const StoredStemCase& c : {StoredStemCase{"Soul School", 0, 7, 48000.0f},
                                  StoredStemCase{"Cold 808", 3, 7, 44100.0f}}) {
    SCOPED_TRACE(c.sound);
    GeneratedBeat beat = generate_beat(bank, {c.style, c.beat, std::nullopt, c.sample_rate});
    for (std::uint32_t s = 0; s < kStemCount; ++s) {
      EXPECT_EQ(count_subnormals(beat.stems[s]), 0u) << kStemNames[s];
    }
    // The shell's normalisation scales them down again.
    normalize_stems(beat.stems);
    for (std::uint32_t s = 0; s < kStemCount; ++s) {
      EXPECT_EQ(count_subnormals(beat.stems[s]), 0u) << kStemNames[s] << " normalised";
    }
  }
}

}  // namespace
}  // namespace tarvoku
