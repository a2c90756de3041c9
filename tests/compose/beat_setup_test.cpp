// The setup of a beat: seed, tempo, key, loop length and the per-beat draws.
#include "tarvoku/beat_setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <set>
#include <vector>

#include "tarvoku/harmony.h"
#include "test_bank.h"

namespace tarvoku {
namespace {

// Checks plan_beat, which turns a style selector, a beat number and an optional host tempo into
// the fixed choices of a beat. Small banks made here control the number of chops, and plan_for
// fills in the request. Some tests compare with worked numbers, others sweep many beats for
// ranges, and others repeat the draws from beat_seed. Those replays depend on the draw order:
// eight warm-up draws, tempo, key, progression, the slow harmony switch except in the cold style,
// the kick coin, the snare coin and the kick pattern.
SampleBank bank_with_chops(std::size_t chops) {
  std::vector<test::TestRegion> regions;
  regions.push_back({"kick", 0.0f, std::vector<float>(16, 0.5f)});
  for (std::size_t i = 0; i < chops; ++i) {
    regions.push_back({"chop", 64.0f, std::vector<float>(16, 0.25f)});
  }
  return test::make_bank(regions);
}

// A host tempo of 0 means none: the field of the request is left unset and the tempo is drawn. The
// local generator starts in its default state, yet the replays below match from beat_seed, so that
// state does not decide the plan.
BeatPlan plan_for(const SampleBank& bank, std::uint64_t selector, std::uint32_t beat,
                  float host_tempo = 0.0f, float sample_rate = 48000.0f) {
  BeatRequest request;
  request.style_selector = selector;
  request.beat_number = beat;
  if (host_tempo > 0.0f) request.host_tempo = host_tempo;
  request.sample_rate = sample_rate;
  BeatRng rng;
  return plan_beat(bank, request, rng);
}

TEST(BeatSeed, MatchesTheWorkedExamples) {
  EXPECT_EQ(beat_seed(0, 1), 9u);
  // The unreduced selector enters the seed.
  EXPECT_NE(beat_seed(7, 1), beat_seed(0, 1));
  // Bit 0 is always set, so the generator never starts at 0.
  for (std::uint64_t selector : {0ull, 3ull, 6ull, 7ull, 1ull << 40}) {
    for (std::uint32_t beat : {0u, 1u, 2u, 9999u, 0xFFFFFFFFu}) {
      EXPECT_EQ(beat_seed(selector, beat) & 1u, 1u) << selector << " " << beat;
    }
  }
}

TEST(PlanBeat, SoulBeatOneMatchesTheWorkedExample) {
  const SampleBank bank = bank_with_chops(9);
  const BeatPlan plan = plan_for(bank, 0, 1);
  EXPECT_EQ(plan.style, Style::soul);
  EXPECT_EQ(plan.tempo, 89.0f);
  EXPECT_EQ(plan.key_offset, 7);
  // The loop is 24 bars of 4 beats, so 96 * 60 = 5760 is its length in seconds times the tempo.
  EXPECT_EQ(plan.loop_frames, 3106517u);  // 48000 * 5760 / 89 = 3106516.85
  EXPECT_EQ(plan.progression_id, 2u);
  EXPECT_EQ(plan.progression, (std::array<std::uint32_t, 4>{2, 5, 1, 0}));
  EXPECT_FALSE(plan.slow_harmony);
  EXPECT_EQ(plan.kick_variant, 0u);
  EXPECT_EQ(plan.snare_variant, 1u);
  EXPECT_EQ(plan.kick_pattern_index, 3u);
  // The pattern in the plan is a view into a table, so it is copied into a vector to compare the
  // values.
  EXPECT_EQ(std::vector<float>(plan.kick_pattern.begin(), plan.kick_pattern.end()),
            (std::vector<float>{0, 6, 10, 16, 22, 27}));
  EXPECT_EQ(plan.chop_start, 2u);
  // The first three entries run on from the start. The fourth is not tied to them, even though 5
  // happens to continue the run here.
  EXPECT_EQ(plan.chop_order, (std::array<std::uint64_t, 4>{2, 3, 4, 5}));
  EXPECT_EQ(plan.seconds_per_beat, 60.0f / 89.0f);
}

// The tempo is the host tempo held within 60 to 180, and the loop length follows from that result.
// At 120 BPM the loop lasts 5760 / 120 = 48 s.
struct HostTempoCase {
  float host_tempo;
  float tempo;
  std::uint64_t loop_frames;
};

std::ostream& operator<<(std::ostream& os, const HostTempoCase& c) {
  return os << "host tempo " << c.host_tempo;
}

class PlanBeatHostTempo : public ::testing::TestWithParam<HostTempoCase> {};

// The tempo draw has to be used up even when the host sets the tempo. Without it the key would
// take the tempo's draw, and every later choice would move along by one.
TEST_P(PlanBeatHostTempo, SetsTempoAndLoopAndLeavesEveryOtherChoice) {
  const SampleBank bank = bank_with_chops(9);
  const BeatPlan free = plan_for(bank, 0, 1);
  const BeatPlan hosted = plan_for(bank, 0, 1, GetParam().host_tempo);
  EXPECT_EQ(hosted.tempo, GetParam().tempo);
  EXPECT_EQ(hosted.loop_frames, GetParam().loop_frames);
  EXPECT_EQ(hosted.key_offset, free.key_offset);
  EXPECT_EQ(hosted.progression_id, free.progression_id);
  EXPECT_EQ(hosted.slow_harmony, free.slow_harmony);
  EXPECT_EQ(hosted.kick_variant, free.kick_variant);
  EXPECT_EQ(hosted.snare_variant, free.snare_variant);
  EXPECT_EQ(hosted.kick_pattern_index, free.kick_pattern_index);
  EXPECT_EQ(hosted.ghost_draw, free.ghost_draw);
  EXPECT_EQ(hosted.hat_draw, free.hat_draw);
  EXPECT_EQ(hosted.chop_order, free.chop_order);
  EXPECT_EQ(hosted.chop_gate, free.chop_gate);
}

// 200 is held at 180, which gives 5760 / 180 = 32 s, and 30 is raised to 60, which gives 96 s. At
// 128.5 the loop is 276480000 / 128.5 = 2151595.33 frames, rounded to 2151595.
INSTANTIATE_TEST_SUITE_P(Tempos, PlanBeatHostTempo,
                         ::testing::Values(HostTempoCase{120.0f, 120.0f, 48000u * 48u},
                                           HostTempoCase{200.0f, 180.0f, 48000u * 32u},
                                           HostTempoCase{30.0f, 60.0f, 48000u * 96u},
                                           // A host tempo is never rounded.
                                           HostTempoCase{128.5f, 128.5f, 2151595u}));

TEST(PlanBeat, ColdBeatMakesNoSlowHarmonyDraw) {
  const SampleBank bank = bank_with_chops(9);
  const BeatPlan plan = plan_for(bank, 3, 9999);
  EXPECT_EQ(plan.style, Style::cold);
  EXPECT_EQ(plan.tempo, 103.0f);
  EXPECT_EQ(plan.key_offset, 1);
  EXPECT_EQ(plan.progression_id, 4u);
  // Set by the style itself, without a draw.
  EXPECT_TRUE(plan.slow_harmony);

  // After the warm-up and three draws (tempo, key, progression) the next one
  // must already be the kick coin.
  BeatRng replay{beat_seed(3, 9999)};
  for (int i = 0; i < 8 + 3; ++i) replay.next_u32();
  const std::uint32_t kick_coin = replay.coin();
  const std::uint32_t snare_coin = replay.coin();
  EXPECT_EQ(plan.kick_variant, kick_coin);
  EXPECT_EQ(plan.snare_variant, snare_coin);
  EXPECT_EQ(plan.kick_pattern_index, replay.next_index(3));
}

TEST(PlanBeat, OtherStylesDrawTheSlowHarmonySwitch) {
  const SampleBank bank = bank_with_chops(9);
  for (std::uint64_t selector : {0u, 1u, 2u, 4u, 6u}) {
    for (std::uint32_t beat = 1; beat <= 40; ++beat) {
      SCOPED_TRACE(::testing::Message() << "selector " << selector << " beat " << beat);
      const BeatPlan plan = plan_for(bank, selector, beat);
      BeatRng replay{beat_seed(selector, beat)};
      for (int i = 0; i < 8 + 3; ++i) replay.next_u32();
      // The comparison uses up one draw whether the switch ends up on or off, so the kick coin on
      // the next line is the draw after it.
      EXPECT_EQ(plan.slow_harmony, replay.next_f32() < 0.25f);
      EXPECT_EQ(plan.kick_variant, replay.coin());
    }
  }
}

TEST(PlanBeat, SelectorSevenPlaysSoulWithASeedOfItsOwn) {
  const SampleBank bank = bank_with_chops(9);
  const BeatPlan seven = plan_for(bank, 7, 1);
  const BeatPlan zero = plan_for(bank, 0, 1);
  EXPECT_EQ(seven.style, Style::soul);
  // One differing field is enough, because two seeds can agree on single choices by chance.
  const bool differs = seven.tempo != zero.tempo || seven.key_offset != zero.key_offset ||
                       seven.progression_id != zero.progression_id ||
                       seven.ghost_draw != zero.ghost_draw || seven.hat_draw != zero.hat_draw;
  EXPECT_TRUE(differs);
}

TEST(PlanBeat, EveryDrawStaysInsideTheStyleRanges) {
  const SampleBank bank = bank_with_chops(9);
  // Fourteen selectors visit each style twice, the second time with a selector that has to be
  // reduced modulo the style count.
  for (std::uint64_t selector = 0; selector < 14; ++selector) {
    const StyleProfile& profile = kStyleProfiles[selector % kStyleCount];
    std::set<std::int32_t> keys;
    for (std::uint32_t beat = 0; beat < 300; ++beat) {
      SCOPED_TRACE(::testing::Message() << "selector " << selector << " beat " << beat);
      const BeatPlan plan = plan_for(bank, selector, beat);
      EXPECT_EQ(plan.style, profile.style);
      EXPECT_GE(plan.tempo, profile.tempo_min);
      EXPECT_LE(plan.tempo, profile.tempo_max);
      // A drawn tempo is a whole number, unlike one given by the host.
      EXPECT_EQ(plan.tempo, std::round(plan.tempo));
      EXPECT_GE(plan.key_offset, profile.key_offset_min);
      EXPECT_LE(plan.key_offset, profile.key_offset_max);
      keys.insert(plan.key_offset);
      EXPECT_EQ(plan.progression, kProgressionTable[plan.progression_id]);
      EXPECT_LT(plan.kick_pattern_index, kick_patterns(plan.style).size());
      // Compares addresses, not values: the plan must refer to the shared pattern table and not to
      // a copy.
      EXPECT_EQ(plan.kick_pattern.data(),
                kick_patterns(plan.style)[plan.kick_pattern_index].data());
      // The order wraps at the bank's nine chops, so a start of 8 gives 8, 0, 1.
      for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(plan.chop_order[i], (plan.chop_start + i) % 9);
      EXPECT_LT(plan.chop_order[3], 9u);
      EXPECT_GE(plan.chop_gate, 0.0f);
      EXPECT_LT(plan.chop_gate, 1.0f);
    }
    // Both ends of the inclusive key range are reachable.
    EXPECT_EQ(*keys.begin(), profile.key_offset_min);
    EXPECT_EQ(*keys.rbegin(), profile.key_offset_max);
  }
}

// The sets must be equal, so each allowed row has to turn up within 400 beats and no other row
// may. How often a row comes up is not checked.
TEST(PlanBeat, StyleProgressionListsAreTheAllowedRows) {
  const SampleBank bank = bank_with_chops(9);
  const std::vector<std::set<std::uint32_t>> allowed = {
      {0, 1, 2, 5, 8}, {0, 1, 5, 8, 3}, {4, 3, 8, 9}, {6, 4, 9, 7},
      {3, 9, 7, 4},    {6, 9},          {1, 5, 8, 2}};
  for (std::uint64_t selector = 0; selector < kStyleCount; ++selector) {
    std::set<std::uint32_t> seen;
    for (std::uint32_t beat = 1; beat <= 400; ++beat) {
      seen.insert(plan_for(bank, selector, beat).progression_id);
    }
    EXPECT_EQ(seen, allowed[selector]) << "selector " << selector;
  }
}

// With no chops there is no count to wrap by, so the start and the whole order fall back to index
// 0.
TEST(PlanBeat, BankWithoutChopsStillPlans) {
  const SampleBank bank = bank_with_chops(0);
  for (std::uint32_t beat = 1; beat <= 20; ++beat) {
    const BeatPlan plan = plan_for(bank, 0, beat);
    EXPECT_EQ(plan.chop_start, 0u);
    EXPECT_EQ(plan.chop_order, (std::array<std::uint64_t, 4>{0, 0, 0, 0}));
  }
}

TEST(PlanBeat, ChopOrderUsesTheBankSize) {
  // With two chops the order wraps: start, start + 1, start.
  const SampleBank bank = bank_with_chops(2);
  for (std::uint32_t beat = 1; beat <= 20; ++beat) {
    const BeatPlan plan = plan_for(bank, 1, beat);
    ASSERT_LT(plan.chop_start, 2u);
    EXPECT_EQ(plan.chop_order[1], (plan.chop_start + 1) % 2);
    EXPECT_EQ(plan.chop_order[2], plan.chop_start);
    EXPECT_LT(plan.chop_order[3], 2u);
  }
}

// A product of exactly 1000.5 separates the rounding rules: rounding halves to even would give
// 1000. The second case, exactly 1000, shows that the length is not simply rounded up.
TEST(PlanBeat, LoopLengthRoundsHalvesAwayFromZero) {
  const SampleBank bank = bank_with_chops(9);
  // At 180 BPM the loop lasts 32 s: 31.265625 Hz * 32 s = 1000.5 frames exactly.
  EXPECT_EQ(plan_for(bank, 0, 1, 180.0f, 31.265625f).loop_frames, 1001u);
  EXPECT_EQ(plan_for(bank, 0, 1, 180.0f, 31.25f).loop_frames, 1000u);
}

TEST(PlanBeat, DegenerateRequestsStillGiveAPlayableLoop) {
  const SampleBank bank = bank_with_chops(9);
  // With a sample rate of zero or below, the frame count would not be positive either, so it is
  // held at one or more.
  EXPECT_GE(plan_for(bank, 0, 1, 0.0f, 0.0f).loop_frames, 1u);
  EXPECT_GE(plan_for(bank, 0, 1, 0.0f, -44100.0f).loop_frames, 1u);
  // Built by hand because plan_for tests host_tempo > 0, which is false for NaN, and would quietly
  // leave the tempo unset.
  BeatRequest nan_tempo;
  nan_tempo.host_tempo = std::nanf("");
  BeatRng rng;
  const BeatPlan plan = plan_beat(bank, nan_tempo, rng);
  // NaN compares false with everything, so it needs care in a clamp. The expected result is the
  // lowest tempo, 60, and with it the longest loop of 96 s.
  EXPECT_EQ(plan.tempo, 60.0f);
  EXPECT_EQ(plan.loop_frames, 48000u * 96u);
}

TEST(KickPatterns, EveryPatternStartsBothBarsAndIsAscending) {
  const std::size_t counts[kStyleCount] = {4, 3, 3, 3, 3, 3, 3};
  for (std::size_t s = 0; s < kStyleCount; ++s) {
    const auto patterns = kick_patterns(static_cast<Style>(s));
    ASSERT_EQ(patterns.size(), counts[s]) << "style " << s;
    for (const auto pattern : patterns) {
      EXPECT_TRUE(std::is_sorted(pattern.begin(), pattern.end()));
      EXPECT_NE(std::find(pattern.begin(), pattern.end(), 0.0f), pattern.end());
      // Position 16 is the first step of the odd bar, since one pattern covers two bars of 16
      // steps.
      EXPECT_NE(std::find(pattern.begin(), pattern.end(), 16.0f), pattern.end());
      EXPECT_LT(pattern.back(), 32.0f);
    }
  }
  // The bass and drum tests use this first stadium pattern as their four on the floor.
  const auto stadium = kick_patterns(Style::stadium)[0];
  EXPECT_EQ(std::vector<float>(stadium.begin(), stadium.end()),
            (std::vector<float>{0, 4, 8, 12, 16, 20, 24, 28}));
}

}  // namespace
}  // namespace tarvoku
