// The bass stage, observed through the notes it records and the draws it makes.
#include <gtest/gtest.h>

#include <ostream>

#include "bar_events.h"
#include "compose/beat_stages.h"
#include "test_bank.h"

namespace tarvoku {
namespace {

using test::BarBench;
using test::PlacedSample;
using test::samples_named;

// Runs compose_bass one bar at a time on a BarBench and checks the recorded voices and the state
// of the voice generator. A test first pins the plan, harmony or generator it depends on, then
// composes, then compares the events with hand-worked starts, lengths and pitches. Draws are
// checked by copying the generator before the call and repeating the expected draws on the copy.
// Events and generator state carry over between calls on one bench, so tests that look at single
// bars clear the events first.
const SampleBank& full_bank() { return test::short_synthetic_bank(); }

std::uint64_t selector_of(Style s) { return style_index(s); }

// The played pitch of a recorded "bass" note: root of its entry + transposition.
float played_pitch(const std::vector<VoiceEvent>& events, std::size_t index) {
  // Counts sampled "bass" notes alone, so saw or sine voices recorded in between do not shift the
  // index.
  std::size_t k = 0;
  for (const VoiceEvent& e : events) {
    const auto* s = std::get_if<SampleVoiceEvent>(&e);
    if (s == nullptr || s->stem != kBassStem || s->entry == nullptr || s->entry->name != "bass") {
      continue;
    }
    if (k++ == index) return s->entry->root_pitch + s->semitones;
  }
  // Fewer matching notes than asked for. The tests expect pitches well above zero, so -1 shows up
  // as a failed comparison.
  return -1.0f;
}

// A generator whose next draws are: u below 0.35 (or not), then the given coin.
BeatRng rng_for(bool moves, std::uint32_t coin) {
  // Searches by trial: seeds run 1, 3, 5 and so on, which keeps the start state away from 0, until
  // one gives the wanted draws. The search has no upper bound, so a condition that no seed can
  // meet would hang the test.
  for (std::uint32_t seed = 1;; seed += 2) {
    BeatRng probe{seed};
    const float u = probe.next_f32();
    if ((u < 0.35f) != moves) continue;
    // The coin matters only when the note moves, because a note that stays never draws one.
    if (moves && probe.coin() != coin) continue;
    // The probe has already used up its draws, so a fresh generator is built from the same seed.
    return BeatRng{seed};
  }
}

// Cold and industrial get their sine bass from compose_drums, so this stage must stay silent for
// them. It must not draw either: one extra draw here would shift every later random choice on the
// shared generator. The events are never cleared, since audible bars are skipped and the list has
// to stay empty throughout.
TEST(BassParts, NothingOutsideTheDrumBarsAndNothingForTheSineStyles) {
  for (std::size_t s = 0; s < kStyleCount; ++s) {
    BarBench bench(full_bank(), s, 3, 8000.0f);
    const bool sine_style = s == style_index(Style::cold) || s == style_index(Style::industrial);
    for (std::uint64_t bar = 0; bar < 24; ++bar) {
      const bool silent = !section_flags(bar).drums_on || sine_style;
      if (!silent) continue;
      const BeatRng before = bench.comp.voice_rng;
      compose_bass(bar, bench.plan, bench.harmony(bar), bench.comp);
      EXPECT_TRUE(bench.events.empty()) << "style " << s << " bar " << bar;
      EXPECT_EQ(bench.comp.voice_rng.state, before.state);
    }
  }
}

TEST(BassParts, SoulFollowsTheKickAndOnlyLateNotesMayMove) {
  BarBench bench(full_bank(), selector_of(Style::soul), 1, 8000.0f);
  bench.plan.kick_pattern = kick_patterns(Style::soul)[0];  // 0, 7, 10, 16, 26
  const float spb = bench.plan.seconds_per_beat;

  // Copied before composing, so that the draws made by bar 8 can be counted and replayed below.
  const BeatRng even_start = bench.comp.voice_rng;
  compose_bass(8, bench.plan, bench.harmony(8), bench.comp);
  auto notes = samples_named(bench.events, kBassStem, "bass");
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].start, bench.frame(8, 0, false));
  // The last argument of frame asks for the swung position. Step 7 is an odd sixteenth and lands
  // late, while steps 0 and 10 stay on the grid.
  EXPECT_EQ(notes[1].start, bench.frame(8, 7, true));
  EXPECT_GT(notes[1].start, bench.frame(8, 7, false));  // soul swings
  EXPECT_EQ(notes[2].start, bench.frame(8, 10, false));
  EXPECT_EQ(notes[0].note.max_seconds, 1.5f * spb);
  EXPECT_EQ(notes[1].note.max_seconds, 0.8f * spb);
  EXPECT_EQ(notes[2].note.max_seconds, 0.8f * spb);
  EXPECT_EQ(notes[0].note.cutoff, 700.0f);
  const float bass = bench.harmony(8).bass_note;
  // Just the first two pitches are fixed here. The third note sits on step 10 and may have moved,
  // which BassInterval covers with a chosen generator.
  EXPECT_EQ(played_pitch(bench.events, 0), bass);
  EXPECT_EQ(played_pitch(bench.events, 1), bass);
  // Only step 10 draws: one draw, or two when the note moves.
  const int draws = test::draws_between(even_start, bench.comp.voice_rng);
  BeatRng replay = even_start;
  const bool moved = replay.next_f32() < 0.35f;
  EXPECT_EQ(draws, moved ? 2 : 1);

  bench.events.clear();
  compose_bass(9, bench.plan, bench.harmony(9), bench.comp);
  notes = samples_named(bench.events, kBassStem, "bass");
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].start, bench.frame(9, 0, false));
  EXPECT_EQ(notes[0].note.max_seconds, 1.5f * spb);  // p = 16 is the odd bar's first step
  // Pattern positions run over two bars, so 26 is step 26 - 16 = 10 of the odd bar.
  EXPECT_EQ(notes[1].start, bench.frame(9, 10, false));
}

// One outcome for the note on step 10. Coin 0 asks for the fifth, 7 semitones up, and coin 1 for
// the octave, 12 up. With bass note 33 the octave gives 45 and is kept; with 34 it would give 46,
// so the note stays at 34.
struct IntervalCase {
  float bass_note;
  bool moves;
  std::uint32_t coin;
  float played;
};

std::ostream& operator<<(std::ostream& os, const IntervalCase& c) {
  return os << "bass " << c.bass_note << (c.moves ? " moves, coin " : " stays, coin ") << c.coin;
}

class BassInterval : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(BassInterval, FifthAlwaysAppliesOctaveOnlyBelowThePitchCeiling) {
  const IntervalCase& c = GetParam();
  BarBench bench(full_bank(), selector_of(Style::soul), 1, 8000.0f);
  bench.plan.kick_pattern = kick_patterns(Style::soul)[0];
  BarHarmony h = bench.harmony(8);
  h.bass_note = c.bass_note;
  h.chord_root = 3;  // not a pickup bar anyway
  // Has to be the last change before composing. Steps 0 and 7 draw nothing, so the first draw of
  // this generator decides the note on step 10, which is index 2.
  bench.comp.voice_rng = rng_for(c.moves, c.coin);
  compose_bass(8, bench.plan, h, bench.comp);
  // A refused octave changes the pitch back and does not remove the note, so the count stays at
  // three.
  ASSERT_EQ(samples_named(bench.events, kBassStem, "bass").size(), 3u);
  EXPECT_EQ(played_pitch(bench.events, 2), c.played);
}

INSTANTIATE_TEST_SUITE_P(Notes, BassInterval,
                         ::testing::Values(IntervalCase{38, true, 0, 45},  // fifth: 45 allowed
                                           IntervalCase{38, true, 1, 38},  // octave 50: dropped
                                           IntervalCase{34, true, 1, 34},  // octave 46: dropped
                                           IntervalCase{33, true, 1, 45},  // octave 45: allowed
                                           IntervalCase{25, true, 0, 32},
                                           IntervalCase{30, false, 0, 30}));

// Expected note values per style. Stadium and maximal hold the same length on every step, so their
// two length fields are equal. Cold and industrial have no row, as compose_bass records nothing
// for them.
struct BassSoundCase {
  Style style;
  float first_step_beats;  // note length on the bar's first step, in beats
  float other_beats;       // on every other kick position
  float gain;
  float cutoff;
};

std::ostream& operator<<(std::ostream& os, const BassSoundCase& c) {
  return os << profile_of(c.style).style_key;
}

class BassSound : public ::testing::TestWithParam<BassSoundCase> {};

TEST_P(BassSound, LengthGainAndCutoffFollowTheStyle) {
  const BassSoundCase& c = GetParam();
  BarBench bench(full_bank(), selector_of(c.style), 2, 8000.0f);
  bench.plan.kick_pattern = kick_patterns(c.style)[0];
  const float spb = bench.plan.seconds_per_beat;
  // An even and an odd bar together cover both halves of the two-bar kick pattern.
  for (std::uint64_t bar : {8u, 9u}) {  // no pickup in either
    SCOPED_TRACE(bar);
    bench.events.clear();
    compose_bass(bar, bench.plan, bench.harmony(bar), bench.comp);
    const auto notes = samples_named(bench.events, kBassStem, "bass");
    ASSERT_GE(notes.size(), 2u);
    // Makes sure that note 0 is the bar's first step, which the choice of length by k == 0 below
    // relies on.
    EXPECT_EQ(notes[0].start, bench.harmony(bar).bar_start_frame);
    for (std::size_t k = 0; k < notes.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(notes[k].note.max_seconds, (k == 0 ? c.first_step_beats : c.other_beats) * spb);
      EXPECT_EQ(notes[k].note.gain, c.gain);
      EXPECT_EQ(notes[k].note.cutoff, c.cutoff);
      EXPECT_EQ(notes[k].note.pan, 0.0f);
      EXPECT_EQ(notes[k].note.send, 0.0f);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Styles, BassSound,
    ::testing::Values(BassSoundCase{Style::soul, 1.5f, 0.8f, 1.0f, 700.0f},
                      BassSoundCase{Style::orchestra, 1.5f, 0.8f, 1.0f, 1400.0f},
                      BassSoundCase{Style::stadium, 0.8f, 0.8f, 0.7f, 900.0f},
                      BassSoundCase{Style::maximal, 1.4f, 1.4f, 1.0f, 2200.0f},
                      BassSoundCase{Style::gospel, 1.5f, 0.8f, 1.0f, 1400.0f}));

// Bar 6 is even, so the pattern gives steps 0, 4, 8 and 12 and four saws. Each saw takes five
// draws for its start phases, and step 12 first makes its interval decision. If those two swapped
// places, the phases of the last saw would no longer match the replay.
TEST(BassParts, StadiumSawDrawsAfterTheIntervalDraws) {
  BarBench bench(full_bank(), selector_of(Style::stadium), 2, 8000.0f);
  bench.plan.kick_pattern = kick_patterns(Style::stadium)[0];  // four on the floor
  const std::uint64_t bar = 6;
  const BarHarmony h = bench.harmony(bar);
  const BeatRng start = bench.comp.voice_rng;
  compose_bass(bar, bench.plan, h, bench.comp);

  const auto saws = test::events_of<SupersawEvent>(bench.events);
  ASSERT_EQ(saws.size(), 4u);
  BeatRng replay = start;
  for (std::size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    // The skipped value is the coin. Its result is not needed, because the saw keeps to the bass
    // note plus 12 whether or not the sampled note moves.
    if (k == 3 && replay.next_f32() < 0.35f) replay.next_u32();  // step 12 decides first
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(saws[k].start_phases[i], replay.next_f32());
    EXPECT_EQ(saws[k].stem, kBassStem);
    EXPECT_EQ(saws[k].start_frame, bench.frame(bar, 4.0f * static_cast<float>(k), false));
    EXPECT_EQ(saws[k].pitch, h.bass_note + 12.0f);
    EXPECT_EQ(saws[k].note.cutoff, 420.0f);
    EXPECT_EQ(saws[k].note.env_amount, 2.0f);
  }
  EXPECT_EQ(bench.comp.voice_rng.state, replay.state);
  // Both land on the Bass stem, so their order is part of the sum: saw first.
  ASSERT_EQ(bench.events.size(), 8u);
  // Saw and sample alternate, so even indices hold saws and odd ones hold sampled notes.
  for (std::size_t k = 0; k < 8; ++k) {
    EXPECT_EQ(std::holds_alternative<SupersawEvent>(bench.events[k]), k % 2 == 0) << k;
  }
  const auto notes = samples_named(bench.events, kBassStem, "bass");
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(notes[0].note.gain, 0.7f);
  EXPECT_EQ(notes[0].note.max_seconds, 0.8f * bench.plan.seconds_per_beat);
}

TEST(BassParts, MissingBassRecordingsKeepEveryDraw) {
  const SampleBank empty = test::make_bank({});
  BarBench full(full_bank(), selector_of(Style::stadium), 8, 8000.0f);
  BarBench bare(empty, selector_of(Style::stadium), 8, 8000.0f);
  // Both benches need the same plan and start state, or their generators would differ before the
  // first bar.
  bare.plan = full.plan;
  bare.comp.voice_rng = full.comp.voice_rng;
  for (std::uint64_t bar = 4; bar < 22; ++bar) {
    compose_bass(bar, full.plan, full.harmony(bar), full.comp);
    compose_bass(bar, bare.plan, bare.harmony(bar), bare.comp);
    // Stops at the first bar where the two generators part, so the message names the bar that
    // skipped or added a draw.
    ASSERT_EQ(full.comp.voice_rng.state, bare.comp.voice_rng.state) << bar;
  }
  EXPECT_TRUE(samples_named(bare.events, kBassStem, "bass").empty());
  EXPECT_FALSE(samples_named(full.events, kBassStem, "bass").empty());
}

// The lift is the number of semitones between the bass note and the pickup, so with the bass note
// at 30 a root of 3 gives 33.
struct PickupCase {
  std::int32_t chord_root;
  float lift;
};

std::ostream& operator<<(std::ostream& os, const PickupCase& c) {
  return os << "root " << c.chord_root;
}

class BassPickup : public ::testing::TestWithParam<PickupCase> {};

TEST_P(BassPickup, EveryFourthBarEndsWithAPickup) {
  BarBench bench(full_bank(), selector_of(Style::orchestra), 4, 8000.0f);
  // None of these positions falls on step 14: even bars have 0 and 10, odd bars 0, 2 and 10. A
  // note found there can therefore only be the pickup.
  bench.plan.kick_pattern = kick_patterns(Style::orchestra)[2];  // 0, 10, 16, 18, 26
  for (std::uint64_t bar = 4; bar < 22; ++bar) {
    SCOPED_TRACE(bar);
    bench.events.clear();
    BarHarmony h = bench.harmony(bar);
    h.chord_root = GetParam().chord_root;
    // A fixed bass note keeps the expected pitch independent of the progression.
    h.bass_note = 30.0f;
    compose_bass(bar, bench.plan, h, bench.comp);
    const auto notes = samples_named(bench.events, kBassStem, "bass");
    const std::uint64_t pickup_frame = bench.frame(bar, 14.0f, false);
    std::size_t pickups = 0;
    for (std::size_t k = 0; k < notes.size(); ++k) {
      if (notes[k].start != pickup_frame) continue;
      ++pickups;
      EXPECT_EQ(played_pitch(bench.events, k), 30.0f + GetParam().lift);
      EXPECT_EQ(notes[k].note.max_seconds, 0.4f * bench.plan.seconds_per_beat);
      EXPECT_EQ(notes[k].note.gain, 0.8f);
      EXPECT_EQ(notes[k].note.cutoff, 900.0f);
    }
    // In the range tested, bars 7, 11, 15 and 19 get exactly one pickup and the others none.
    EXPECT_EQ(pickups, bar % 4 == 3 ? 1u : 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Roots, BassPickup,
                         ::testing::Values(PickupCase{0, 2.0f}, PickupCase{5, 2.0f},
                                           PickupCase{3, 3.0f}, PickupCase{10, 3.0f}));

TEST(BassParts, GospelHoldsASineBassUnderEveryDrumBar) {
  BarBench bench(full_bank(), selector_of(Style::gospel), 6, 8000.0f);
  for (std::uint64_t bar = 0; bar < 24; ++bar) {
    bench.events.clear();
    const BarHarmony h = bench.harmony(bar);
    compose_bass(bar, bench.plan, h, bench.comp);
    const auto sines = test::events_of<SineBassEvent>(bench.events);
    ASSERT_EQ(sines.size(), section_flags(bar).drums_on ? 1u : 0u) << bar;
    if (sines.empty()) continue;
    EXPECT_EQ(sines[0].start_frame, h.bar_start_frame);
    EXPECT_EQ(sines[0].pitch, h.bass_note);
    // Three of the bar's four beats, so the sine stops before the next bar starts its own.
    EXPECT_EQ(sines[0].note.seconds, 3.0f * bench.plan.seconds_per_beat);
    EXPECT_EQ(sines[0].note.gain, 0.45f);
    EXPECT_EQ(sines[0].note.drive, 1.2f);
    // It comes after the sampled notes of the bar.
    EXPECT_TRUE(std::holds_alternative<SineBassEvent>(bench.events.back()));
  }
}

}  // namespace
}  // namespace tarvoku
