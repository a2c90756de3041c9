// The grid, the form, the chords of each bar and the voice leading.
#include "tarvoku/harmony.h"

#include <gtest/gtest.h>

#include <ostream>

#include "tarvoku/generate_beat.h"

namespace tarvoku {
namespace {

BeatTiming grid(float tempo, float sample_rate, float swing) {
  return {sample_rate, 60.0f / tempo, swing};
}

TEST(SectionFlags, FollowTheFixedForm) {
  // Bars past the loop: no drums, no verse, no chorus.
  for (std::uint64_t bar = 0; bar < 30; ++bar) {
    SCOPED_TRACE(bar);
    const SectionFlags f = section_flags(bar);
    EXPECT_EQ(f.drums_on, bar >= 4 && bar <= 21);
    EXPECT_EQ(f.verse, bar >= 4 && bar <= 11);
    EXPECT_EQ(f.chorus, bar >= 12 && bar <= 19);
    EXPECT_EQ(f.not_verse, bar < 4 || bar >= 12);
  }
}

struct StepCase {
  float tempo;
  float swing;
  std::uint64_t bar;
  float step;
  bool with_swing;
  std::uint64_t frame;
};

std::ostream& operator<<(std::ostream& os, const StepCase& c) {
  return os << c.tempo << " BPM swing " << c.swing << " bar " << c.bar << " step " << c.step
            << (c.with_swing ? " swung" : " straight");
}

class StepFrame : public ::testing::TestWithParam<StepCase> {};

TEST_P(StepFrame, MapsGridPositionsToFrames) {
  const StepCase& c = GetParam();
  const BeatTiming b = grid(c.tempo, 48000.0f, c.swing);
  EXPECT_EQ(step_frame(b, c.bar, c.step, c.with_swing), c.frame);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, StepFrame,
    ::testing::Values(StepCase{60.0f, 0.57f, 0, 3.0f, true, 37680},   // 3.14 steps of 0.25 s
                      StepCase{60.0f, 0.57f, 0, 3.0f, false, 36000},  // swing asked off
                      StepCase{60.0f, 0.57f, 0, 4.0f, true, 48000},   // even steps never swing
                      StepCase{60.0f, 0.57f, 0, 3.5f, true, 43680},   // floor(3.5) is odd
                      StepCase{60.0f, 0.57f, 1, 0.0f, true, 192000},
                      StepCase{89.0f, 0.5f, 0, 4.0f, true, 32359},
                      StepCase{89.0f, 0.5f, 0, 12.0f, true, 97078},
                      StepCase{60.0f, 0.57f, 0, -1.0f, false, 0}));  // negative gives 0

TEST(VoiceLead, KeepsTheOpeningVoicingOnEm7) {
  const std::array<float, 4> em7{64, 67, 71, 74};
  EXPECT_EQ(voice_lead(em7, kInitialVoicing), (Voicing{64, 67, 71}));
}

struct VoicingCase {
  const char* what;
  std::array<float, 4> chord_notes;
  Voicing previous;
  Voicing expected;
};

std::ostream& operator<<(std::ostream& os, const VoicingCase& c) { return os << c.what; }

class VoiceLeadCases : public ::testing::TestWithParam<VoicingCase> {};

TEST_P(VoiceLeadCases, PicksTheNearestChordTones) {
  const VoicingCase& c = GetParam();
  EXPECT_EQ(voice_lead(c.chord_notes, c.previous), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, VoiceLeadCases,
                         ::testing::Values(
                             // All three land on 72: fall back to the first three chord notes, each
                             // folded down below 75, unsorted.
                             VoicingCase{"collapse", {72, 76, 79, 83}, {71, 72, 73}, {72, 64, 67}},
                             // 69 is 2 from both 67 and 71: the earlier chord note wins; likewise
                             // 65.5 (64 or 67) and 72.5 (71 or 74).
                             VoicingCase{
                                 "ties", {64, 67, 71, 74}, {65.5f, 69, 72.5f}, {64, 67, 71}},
                             // Results come out sorted whatever the order of the previous notes.
                             VoicingCase{"sorted", {64, 67, 71, 74}, {71, 64, 67}, {64, 67, 71}},
                             // Mean above 73: down an octave.
                             VoicingCase{"too high", {64, 67, 71, 74}, {80, 84, 88}, {67, 71, 76}},
                             // First note below 55: up an octave.
                             VoicingCase{"too low", {64, 67, 71, 74}, {40, 44, 47}, {52, 55, 59}},
                             // Voice leading across a chord change: Em7 to Cmaj7 (key 0).
                             VoicingCase{"to Cmaj7", {72, 76, 79, 83}, {64, 67, 71}, {64, 67, 71}},
                             // 64 is 2 from both 62 and 66: the earlier chord note (74 - 12) wins.
                             VoicingCase{"to D7", {74, 78, 81, 84}, {64, 67, 71}, {62, 66, 72}}));

BeatPlan plan_with(std::array<std::uint32_t, 4> progression, std::int32_t key_offset, bool slow) {
  BeatPlan plan;
  plan.progression = progression;
  plan.key_offset = key_offset;
  plan.slow_harmony = slow;
  return plan;
}

TEST(BarHarmony, ChordNotesAndBassNoteFollowTheKey) {
  const BeatTiming b = grid(89.0f, 48000.0f, 0.5f);
  // D7 (root 10) in key 7: bass 28 + 10 + 7 = 45, folded to 33.
  const BarHarmony d7 = bar_harmony(0, plan_with({5, 0, 0, 0}, 7, false), kInitialVoicing, b);
  EXPECT_EQ(d7.chord_id, 5u);
  EXPECT_EQ(d7.chord_root, 10);
  EXPECT_EQ(d7.chord_notes, (std::array<float, 4>{81, 85, 88, 91}));
  EXPECT_EQ(d7.bass_note, 33.0f);
  // Em7 in key -3: 25, the lowest bass note there is.
  const BarHarmony low = bar_harmony(0, plan_with({0, 0, 0, 0}, -3, false), kInitialVoicing, b);
  EXPECT_EQ(low.bass_note, 25.0f);
  // Bm7 (root 7) in key 3: 38 stays.
  const BarHarmony top = bar_harmony(0, plan_with({3, 0, 0, 0}, 3, false), kInitialVoicing, b);
  EXPECT_EQ(top.bass_note, 38.0f);
  EXPECT_EQ(bar_harmony(5, plan_with({3, 0, 0, 0}, 3, false), kInitialVoicing, b).bar_start_frame,
            step_frame(b, 5, 0.0f, false));
}

TEST(BarHarmony, BassNoteStaysInItsRegisterForEveryKeyAndChord) {
  const BeatTiming b = grid(89.0f, 48000.0f, 0.5f);
  for (std::int32_t key = -3; key <= 7; ++key) {
    for (std::uint32_t chord = 0; chord < 6; ++chord) {
      const BarHarmony h =
          bar_harmony(0, plan_with({chord, 0, 0, 0}, key, false), kInitialVoicing, b);
      EXPECT_GE(h.bass_note, 25.0f) << key << " " << chord;
      EXPECT_LE(h.bass_note, 38.0f) << key << " " << chord;
    }
  }
}

TEST(BarHarmony, ChordSlotFollowsTheHarmonySpeed) {
  const BeatTiming b = grid(89.0f, 48000.0f, 0.5f);
  const std::array<std::uint32_t, 4> progression{2, 5, 1, 0};
  const std::uint32_t fast[] = {2, 5, 1, 0, 2, 5, 1, 0};
  const std::uint32_t slow[] = {2, 2, 5, 5, 1, 1, 0, 0, 2, 2};
  for (std::uint64_t bar = 0; bar < 8; ++bar) {
    EXPECT_EQ(bar_harmony(bar, plan_with(progression, 0, false), kInitialVoicing, b).chord_id,
              fast[bar])
        << bar;
  }
  for (std::uint64_t bar = 0; bar < 10; ++bar) {
    EXPECT_EQ(bar_harmony(bar, plan_with(progression, 0, true), kInitialVoicing, b).chord_id,
              slow[bar])
        << bar;
  }
}

TEST(HumanizeGain, OneDrawWithinSixPercent) {
  for (std::uint32_t seed = 1; seed < 2000; seed += 7) {
    BeatRng rng{seed};
    BeatRng after_one{seed};
    after_one.next_u32();
    const float g = humanize_gain(rng);
    EXPECT_EQ(rng.state, after_one.state);
    EXPECT_GE(g, 0.94f);
    EXPECT_LE(g, 1.06f);
  }
}

}  // namespace
}  // namespace tarvoku
