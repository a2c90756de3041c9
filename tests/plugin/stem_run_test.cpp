// A run of stems played into the outputs gives, bit for bit, the floats of
// one frame at a time (mixed_sample and the stem products), for any length,
// gains fixed or per frame, and any set of outputs a host connects.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "stem_run.h"
#include "tarvoku/stem_mix.h"

namespace tarvoku {
namespace {

// Seeded values with the cases where the order of operations shows: signed
// zeros, subnormals, and magnitudes far apart.
float value(std::uint32_t seed, std::size_t i) {
  const std::uint32_t h = static_cast<std::uint32_t>((i + 1) * 2654435761u ^ (seed * 40503u));
  switch (h % 8) {
    case 0: return -0.0f;
    case 1: return std::numeric_limits<float>::denorm_min() * static_cast<float>(h % 97);
    case 2: return 3.0e7f * (static_cast<float>(h % 1000) / 1000.0f - 0.5f);
    default: return static_cast<float>(h % 100003u) / 77777.0f - 0.6f;
  }
}

struct RunCase {
  std::uint32_t frames;
  bool gain_per_frame;
  bool main_left;
  bool main_right;
  std::array<bool, kStemCount> aux;
};

class StemRunTest : public testing::TestWithParam<RunCase> {};

TEST_P(StemRunTest, EqualsOneFrameAtATime) {
  const RunCase c = GetParam();
  const std::uint32_t n = c.frames;
  // One frame of slack at each end shows writes outside the run.
  std::array<std::vector<float>, kStemCount> stems;
  std::array<std::vector<float>, kStemCount> gains;
  for (std::size_t k = 0; k < kStemCount; ++k) {
    stems[k].resize(2 * n + 2);
    for (std::size_t i = 0; i < stems[k].size(); ++i) stems[k][i] = value(static_cast<std::uint32_t>(k), i);
    gains[k].resize(n + 1);
    for (std::size_t j = 0; j < gains[k].size(); ++j) gains[k][j] = value(static_cast<std::uint32_t>(k + 9), j);
    gains[k][0] = k == 2 ? -0.0f : gains[k][0];
  }
  constexpr float kUntouched = 7.0f;
  std::vector<float> left(n + 2, kUntouched), right(n + 2, kUntouched);
  std::array<std::vector<float>, kStemCount> aux_left, aux_right;

  StemRun run;
  run.frames = n;
  run.gain_per_frame = c.gain_per_frame;
  if (c.main_left) run.main_left = left.data() + 1;
  if (c.main_right) run.main_right = right.data() + 1;
  for (std::size_t k = 0; k < kStemCount; ++k) {
    // Odd offsets: the run need not start on a vector boundary.
    run.stems[k] = stems[k].data() + 1;
    run.gains[k] = gains[k].data();
    aux_left[k].assign(n + 2, kUntouched);
    aux_right[k].assign(n + 2, kUntouched);
    if (c.aux[k]) {
      run.aux_left[k] = aux_left[k].data() + 1;
      run.aux_right[k] = aux_right[k].data() + 1;
    }
  }
  play_stem_run(run);

  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  const std::array<const float*, kStemCount> from{run.stems[0], run.stems[1], run.stems[2], run.stems[3]};
  for (std::uint32_t j = 0; j < n; ++j) {
    SCOPED_TRACE(j);
    StemGains g{};
    for (std::size_t k = 0; k < kStemCount; ++k) g[k] = gains[k][c.gain_per_frame ? j : 0];
    EXPECT_EQ(bits(left[j + 1]), bits(c.main_left ? mixed_sample(from, g, 2 * j) : kUntouched));
    EXPECT_EQ(bits(right[j + 1]), bits(c.main_right ? mixed_sample(from, g, 2 * j + 1) : kUntouched));
    for (std::size_t k = 0; k < kStemCount; ++k) {
      EXPECT_EQ(bits(aux_left[k][j + 1]), bits(c.aux[k] ? from[k][2 * j] * g[k] : kUntouched));
      EXPECT_EQ(bits(aux_right[k][j + 1]), bits(c.aux[k] ? from[k][2 * j + 1] * g[k] : kUntouched));
    }
  }
  for (const std::vector<float>* out : {&left, &right, &aux_left[0], &aux_right[3]}) {
    EXPECT_EQ(out->front(), kUntouched);
    EXPECT_EQ(out->back(), kUntouched);
  }
}

constexpr std::array<bool, kStemCount> kAllAux{true, true, true, true};
constexpr std::array<bool, kStemCount> kNoAux{};
constexpr std::array<bool, kStemCount> kSomeAux{false, true, false, true};

INSTANTIATE_TEST_SUITE_P(
    Runs, StemRunTest,
    testing::Values(RunCase{0, false, true, true, kAllAux}, RunCase{1, true, true, true, kAllAux},
                    RunCase{3, false, true, true, kNoAux}, RunCase{4, true, true, true, kSomeAux},
                    RunCase{7, true, true, false, kAllAux}, RunCase{64, true, false, true, kNoAux},
                    RunCase{133, false, true, true, kAllAux}, RunCase{133, true, true, true, kAllAux},
                    RunCase{512, false, true, true, kNoAux}, RunCase{61, false, false, false, kSomeAux}),
    [](const auto& info) {
      return std::to_string(info.param.frames) + (info.param.gain_per_frame ? "_frames_gain_per_frame" : "_frames");
    });

}  // namespace
}  // namespace tarvoku
