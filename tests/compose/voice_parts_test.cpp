// The Voice stage: chops from the beat's chop order and the "ooh" choir.
// The stage draws nothing, so these tests also pin the stream untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "compose/beat_stages.h"
#include "stage_events.h"
#include "test_bank.h"
#include "compose/voice_parts.h"

namespace tarvoku {
namespace {

using test::only;
using test::PlacedNote;
using test::StageBench;

// order_slot matches entries by pointer, so the benches and the lookups must share this one bank
// object; an equal copy would match nothing.
const SampleBank& bank() { return test::short_synthetic_bank(); }


// Frame position of a sixteenth step on the straight grid. At 90 BPM and 8000 Hz a step is 60 / 90
// * 0.25 * 8000 = 1333.33 frames, so bar 5 step 0 lies at 80 * 1333.33 = 106666.67. Swing is not
// applied here: a caller adds it to the step as a fraction.
double grid(double bar, double step, double tempo, double rate) {
  return (bar * 16.0 + step) * (60.0 / tempo) * 0.25 * rate;
}

// Which element of the chop order a chop plays.
int order_slot(const BeatPlan& plan, const PlacedNote& chop) {
  const auto chops = entries_named(bank(), "chop");
  for (int slot = 0; slot < 4; ++slot) {
    // The modulo wraps an order value past the number of chops. The first match wins, so the four
    // values must stay distinct after wrapping, or a later slot would be reported as an earlier
    // one.
    if (chops[plan.chop_order[std::size_t(slot)] % chops.size()] == chop.entry) return slot;
  }
  // No slot of the order holds this entry; -1 differs from the slots the tests expect, so the
  // comparison fails rather than passing by accident.
  return -1;
}

// Pins the plan fields that the expected numbers are worked out from: key offset, chop order and
// chop gate. Changing a default here changes the semitones and slots in the tables further down.
StageBench voice_bench(Style style, std::int32_t key_offset = 2, float chop_gate = 0.7f) {
  StageBench bench(bank(), style);
  bench.plan.key_offset = key_offset;
  bench.plan.chop_order = {2, 3, 4, 5};  // distinct entries of the nine
  bench.plan.chop_gate = chop_gate;
  return bench;
}

TEST(VoiceStage, DrawsNothingAndWritesOnlyTheVoiceStem) {
  for (std::size_t s = 0; s < kStyleCount; ++s) {
    StageBench bench = voice_bench(kStyleProfiles[s].style);
    for (std::uint64_t bar = 0; bar < kBarsPerLoop; ++bar) {
      SCOPED_TRACE(std::string(kStyleProfiles[s].style_key) + " bar " + std::to_string(bar));
      // A copy, taken before the run, because the stage works on the bench's own generator. The
      // loop below runs the stage once, before its first pass, and the state is compared after the
      // last note.
      const BeatRng before = bench.comp.voice_rng;
      for (const PlacedNote& n : bench.run(compose_voice, bar, bench.harmony_for(bar))) {
        EXPECT_EQ(n.stem, kVoiceStem);
        EXPECT_TRUE(n.voice == "chop" || n.voice == "ooh") << n.voice;
      }
      EXPECT_EQ(bench.comp.voice_rng.state, before.state);
    }
  }
}

TEST(ChoirChord, TwelveDetunedNotesSpreadWiderForHigherTones) {
  StageBench bench = voice_bench(Style::gospel);
  const Voicing voicing{60.0f, 63.0f, 67.0f};
  const std::uint64_t bar = 5;
  // The choir function is called directly here instead of through bench.run, so the event list is
  // emptied by hand and flattened by hand afterwards.
  bench.events.clear();
  render_ooh_chord(bench.comp, voicing, bar, 0.5f, 0.3f, 12.0f, 0.45f);
  std::vector<PlacedNote> notes;
  for (const VoiceEvent& e : bench.events) notes.push_back(test::flatten(e));
  ASSERT_EQ(notes.size(), 12u);

  // The cast drops the fraction: step 0 becomes 106666 and step 8 becomes 117333. The one-frame
  // tolerance on the starts below absorbs whichever way the renderer rounds.
  const std::uint64_t step0 = std::uint64_t(grid(bar, 0, 90.0, 8000.0));
  const std::uint64_t step8 = std::uint64_t(grid(bar, 8, 90.0, 8000.0));
  const float pans[] = {0.35f, 0.525f, 0.7f};
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t voice = 0; voice < 2; ++voice) {
      SCOPED_TRACE("tone " + std::to_string(i) + " voice " + std::to_string(voice));
      // Notes come tone by tone, then left voice before right, then first half of the bar before
      // second. Tone 2's right voice is therefore at 2 * 4 + 1 * 2 = 10 for step 0 and at 11 for
      // step 8.
      const PlacedNote& first = notes[i * 4 + voice * 2];
      const PlacedNote& second = notes[i * 4 + voice * 2 + 1];
      const float detune = voice == 0 ? -0.07f : 0.06f;
      const float side = voice == 0 ? -1.0f : 1.0f;
      for (const PlacedNote* n : {&first, &second}) {
        // The lowest tone's left voice should sound at 60 + 12 - 0.07 = 71.93. The two voices are
        // detuned by unequal amounts, -0.07 and +0.06.
        EXPECT_NEAR(n->pitch, voicing[i] + 12.0f + detune, 1e-4f);
        EXPECT_NEAR(n->pan, side * pans[i], 1e-6f);
        EXPECT_EQ(n->gain, 0.3f);
        EXPECT_EQ(n->send, 0.45f);
        EXPECT_EQ(n->cutoff, 7000.0f);
        // Twice the 0.5 passed in the call above. Two beats at the bench's 90 BPM would be 1.333
        // s, so the hold does not come from the bench's tempo, although the starts do.
        EXPECT_EQ(n->seconds, 1.0f);  // two beats of hold
      }
      // Each higher tone enters 130 frames later, in both halves of the bar, so the top tone's
      // first note is expected near 106666 + 260.
      EXPECT_NEAR(double(first.start), double(step0 + 130 * i), 1.0);
      EXPECT_NEAR(double(second.start), double(step8 + 130 * i), 1.0);
    }
  }
  // The bottom tone enters 260 frames before the top one.
  EXPECT_EQ(notes[8].start - notes[0].start, 260u);
}

TEST(SoulVoice, ALowChopGateSilencesTheEvenVerseBars) {
  // The two gates sit on either side of the threshold: 0.39 silences and 0.4 already plays, so the
  // limit itself counts as open.
  StageBench gated = voice_bench(Style::soul, 5, 0.39f);
  StageBench open = voice_bench(Style::soul, 5, 0.4f);
  for (std::uint64_t bar = 0; bar < kBarsPerLoop; ++bar) {
    SCOPED_TRACE("bar " + std::to_string(bar));
    // Bars 4, 6, 8 and 10. The comparison below works both ways: a silent bar outside this set
    // fails just as a note inside it does.
    const bool silenced = bar >= 4 && bar <= 10 && bar % 2 == 0;
    const auto g = gated.run(compose_voice, bar, gated.harmony_for(bar));
    EXPECT_EQ(g.empty(), silenced);
    const auto o = open.run(compose_voice, bar, open.harmony_for(bar));
    EXPECT_GE(o.size(), 2u);
    // Two chops in a plain bar; bars 3, 7, 11 and so on add the three stutter hits.
    EXPECT_EQ(o.size(), bar % 4 == 3 ? 5u : 2u);
  }
}

TEST(SoulVoice, EveryFourthBarEndsInAStutterOfTheSecondChop) {
  StageBench bench = voice_bench(Style::soul, 5);
  for (const std::uint64_t bar : {3u, 7u, 11u, 15u, 19u, 23u}) {
    SCOPED_TRACE("bar " + std::to_string(bar));
    const auto chops = bench.run(compose_voice, bar, bench.harmony_for(bar));
    ASSERT_EQ(chops.size(), 5u);
    // In these bars bar % 4 is 3, so the first chop takes slot 3 and the second wraps round to
    // slot 0.
    EXPECT_EQ(order_slot(bench.plan, chops[0]), int(bar % 4));
    EXPECT_EQ(order_slot(bench.plan, chops[1]), int((bar + 1) % 4));
    // Only the odd step swings. A swing of 0.57 delays step 13 by (0.57 - 0.5) * 2 = 0.14 of a
    // step, about 187 frames, which is far outside the one-frame tolerance.
    const double steps[] = {12.0, 13.0 + (0.57 - 0.5) * 2.0, 14.0};
    for (std::size_t h = 0; h < 3; ++h) {
      EXPECT_EQ(chops[2 + h].entry, chops[1].entry);
      EXPECT_NEAR(double(chops[2 + h].start), grid(double(bar), steps[h], 90.0, 8000.0), 1.0);
      EXPECT_EQ(chops[2 + h].semitones, 5.0f);
    }
  }
}

TEST(GospelVoice, ChorusBarsSingTheChordTwiceWithAQuieterOctave) {
  StageBench bench = voice_bench(Style::gospel);
  const auto notes = bench.run(compose_voice, 13, bench.harmony_for(13));
  const auto oohs = only(notes, "ooh");
  // Two choir calls of twelve notes: the chord as voiced and its octave copy.
  ASSERT_EQ(oohs.size(), 24u);
  std::size_t low = 0, high = 0;
  for (const PlacedNote& n : oohs) {
    // Rounding removes the detune before the split at 72. An octave tone at 72 with its left voice
    // at 71.93 would otherwise be counted among the low notes.
    const float nearest = std::round(n.pitch);
    if (nearest < 72.0f) {
      ++low;
      EXPECT_EQ(n.gain, 0.22f);
    } else {
      ++high;
      EXPECT_EQ(n.gain, 0.1f);
    }
  }
  EXPECT_EQ(low, 12u);
  EXPECT_EQ(high, 12u);
  EXPECT_TRUE(only(notes, "chop").empty());  // odd bar
}

TEST(GospelVoice, EvenBarsHoldOneChopQuieterInTheVerse) {
  StageBench bench = voice_bench(Style::gospel);
  for (const std::uint64_t bar : {2u, 6u, 12u}) {
    SCOPED_TRACE("bar " + std::to_string(bar));
    const auto chops = only(bench.run(compose_voice, bar, bench.harmony_for(bar)), "chop");
    ASSERT_EQ(chops.size(), 1u);
    // The order advances once per two bars: bars 2, 6 and 12 give slots 1, 3 and 2.
    EXPECT_EQ(order_slot(bench.plan, chops[0]), int((bar / 2) % 4));
    EXPECT_EQ(chops[0].gain, section_flags(bar).verse ? 0.45f : 0.7f);
  }
}

TEST(StadiumVoice, OutsideTheChorusOnlyBarsTwoSixTenAndTwentyTwoSingTheFirstChop) {
  StageBench bench = voice_bench(Style::stadium, 3);
  for (std::uint64_t bar = 0; bar < kBarsPerLoop; ++bar) {
    SCOPED_TRACE("bar " + std::to_string(bar));
    const auto notes = bench.run(compose_voice, bar, bench.harmony_for(bar));
    if (section_flags(bar).chorus) {
      ASSERT_EQ(notes.size(), 2u);
      // The key offset is 3, so the first chop sounds an octave up at 3 + 12 and the second in the
      // key itself.
      EXPECT_EQ(notes[0].semitones, 15.0f);
      EXPECT_EQ(notes[1].semitones, 3.0f);
      EXPECT_EQ(order_slot(bench.plan, notes[0]), int(bar % 4));
    } else if (bar == 2 || bar == 6 || bar == 10 || bar == 22) {
      ASSERT_EQ(notes.size(), 1u);
      EXPECT_EQ(order_slot(bench.plan, notes[0]), 0);
      EXPECT_NEAR(double(notes[0].start), grid(double(bar), 8, 90.0, 8000.0), 1.0);
    } else {
      EXPECT_TRUE(notes.empty());
    }
  }
}

TEST(IndustrialVoice, TheFigureRepeatsOneChopAndDropsTheLastHitAnOctave) {
  StageBench bench = voice_bench(Style::industrial, -2);
  for (const std::uint64_t bar : {0u, 3u, 12u, 19u}) {
    SCOPED_TRACE("bar " + std::to_string(bar));
    const auto chops = bench.run(compose_voice, bar, bench.harmony_for(bar));
    ASSERT_EQ(chops.size(), 4u);
    for (const PlacedNote& c : chops) {
      // Integer division makes neighbouring bars share a chop: bars 0, 3, 12 and 19 give slots 0,
      // 1, 2 and 1.
      EXPECT_EQ(order_slot(bench.plan, c), int((bar / 2) % 4));
    }
    EXPECT_EQ(chops[0].semitones, -2.0f);
    EXPECT_EQ(chops[1].semitones, -2.0f);
    EXPECT_EQ(chops[2].semitones, -2.0f);
    EXPECT_EQ(chops[3].semitones, -14.0f);
  }
  for (const std::uint64_t bar : {7u, 11u, 23u}) {
    SCOPED_TRACE("bar " + std::to_string(bar));
    const auto chops = bench.run(compose_voice, bar, bench.harmony_for(bar));
    ASSERT_EQ(chops.size(), 1u);
    // Slot 1 is fixed in these bars. The bar / 2 rule of the figure would give slots 3, 1 and 3
    // instead.
    EXPECT_EQ(order_slot(bench.plan, chops[0]), 1);
    EXPECT_EQ(chops[0].semitones, -14.0f);
  }
  EXPECT_TRUE(bench.run(compose_voice, 5, bench.harmony_for(5)).empty());
}

struct VoiceCountCase {
  Style style;
  std::uint64_t bar;
  std::size_t chops, oohs;
};

TEST(VoiceStage, ChopAndChoirCountsPerStyleAndSection) {
  // Choir counts are multiples of twelve, one dozen per call, so 24 means two calls in the bar.
  const VoiceCountCase cases[] = {
      {Style::orchestra, 0, 1, 12},  {Style::orchestra, 1, 0, 12}, {Style::orchestra, 6, 0, 0},
      {Style::orchestra, 14, 1, 12}, {Style::orchestra, 21, 0, 0}, {Style::cold, 0, 1, 12},
      {Style::cold, 6, 0, 12},       {Style::cold, 12, 1, 12},     {Style::cold, 21, 0, 12},
      {Style::maximal, 2, 0, 24},    {Style::maximal, 5, 1, 0},    {Style::maximal, 6, 0, 0},
      {Style::maximal, 15, 0, 24},   {Style::maximal, 21, 0, 0},   {Style::gospel, 3, 0, 12},
  };
  for (const VoiceCountCase& c : cases) {
    SCOPED_TRACE(std::string(profile_of(c.style).style_key) + " bar " + std::to_string(c.bar));
    // A fresh bench per case, so nothing carries over from the bars of an earlier row.
    StageBench bench = voice_bench(c.style);
    const auto notes = bench.run(compose_voice, c.bar, bench.harmony_for(c.bar));
    EXPECT_EQ(only(notes, "chop").size(), c.chops);
    EXPECT_EQ(only(notes, "ooh").size(), c.oohs);
  }
}

// One chop of a recipe as its table gives it: key offset 2, chop order
// 2, 3, 4, 5, chop gate 0.7, the bench's 90 BPM at 8000 Hz.
struct ChopRow {
  Style style;
  std::uint64_t bar;
  // Counts choir notes too, which also pins the order of writing: the orchestra chop of bar 14 is
  // at 0, before its choir, while the cold chop of bar 20 is at 12, after it.
  std::size_t index;  // position among the bar's Voice events
  std::uint32_t step;
  int slot;  // element of the chop order
  float semitones;
  float length_beats;
  float gain, pan, send, cutoff;
};

TEST(VoiceStage, EveryChopPassesItsTableArguments) {
  const ChopRow rows[] = {
      {Style::soul, 7, 0, 0, 3, 2, 2.3f, 0.85f, 0.0f, 0.12f, 6500},
      {Style::soul, 7, 1, 10, 0, 2, 1.4f, 0.75f, 0.1f, 0.12f, 6500},
      {Style::soul, 7, 3, 13, 0, 2, 0.22f, 0.7f, -0.1f, 0.1f, 6500},
      {Style::orchestra, 14, 0, 0, 3, 2, 3.6f, 0.8f, 0.0f, 0.2f, 9000},
      {Style::stadium, 13, 0, 0, 1, 14, 1.5f, 0.55f, 0.0f, 0.25f, 9000},
      {Style::stadium, 13, 1, 8, 1, 2, 2.0f, 0.6f, 0.0f, 0.2f, 9000},
      {Style::stadium, 6, 0, 8, 0, 2, 2.0f, 0.5f, 0.0f, 0.4f, 5000},
      {Style::cold, 20, 12, 0, 2, 2, 4.0f, 0.6f, 0.0f, 0.5f, 6000},
      {Style::maximal, 9, 0, 8, 0, 2, 2.0f, 0.6f, 0.1f, 0.4f, 4500},
      {Style::industrial, 13, 0, 0, 2, 2, 0.5f, 0.8f, -0.3f, 0.05f, 12000},
      {Style::industrial, 13, 1, 3, 2, 2, 0.5f, 0.8f, 0.3f, 0.05f, 12000},
      {Style::industrial, 13, 2, 6, 2, 2, 0.5f, 0.8f, -0.3f, 0.05f, 12000},
      {Style::industrial, 13, 3, 12, 2, -10, 0.5f, 0.8f, 0.3f, 0.05f, 12000},
      {Style::industrial, 11, 0, 8, 1, -10, 2.0f, 0.8f, 0.0f, 0.3f, 5000},
      {Style::gospel, 8, 12, 0, 0, 2, 3.8f, 0.45f, 0.0f, 0.3f, 9000},
      {Style::gospel, 20, 12, 0, 2, 2, 3.8f, 0.7f, 0.0f, 0.3f, 9000},
  };
  for (const ChopRow& r : rows) {
    SCOPED_TRACE(std::string(profile_of(r.style).style_key) + " bar " + std::to_string(r.bar) +
                 " event " + std::to_string(r.index));
    StageBench bench = voice_bench(r.style);
    const auto notes = bench.run(compose_voice, r.bar, bench.harmony_for(r.bar));
    // Stops this test before the index below could run past the bar's events.
    ASSERT_LT(r.index, notes.size());
    const PlacedNote& c = notes[r.index];
    EXPECT_EQ(c.voice, "chop");
    // The last argument is true for odd steps, here 3 and 13, the ones that swing. The match is
    // exact because the same helper gives the expected frame; the tests using grid() check
    // positions independently.
    EXPECT_EQ(c.start, step_frame(bench.comp.timing, r.bar, float(r.step), r.step % 2 == 1));
    EXPECT_EQ(order_slot(bench.plan, c), r.slot);
    EXPECT_EQ(c.semitones, r.semitones);
    // Lengths are products of floats, hence the tolerant comparison: 2.3 beats at 90 BPM is about
    // 1.533 s. The neighbouring values are plain table constants and must match exactly.
    EXPECT_FLOAT_EQ(c.seconds, r.length_beats * bench.comp.timing.seconds_per_beat);
    EXPECT_EQ(c.gain, r.gain);
    EXPECT_EQ(c.pan, r.pan);
    EXPECT_EQ(c.send, r.send);
    EXPECT_EQ(c.cutoff, r.cutoff);
  }
}

// The first note of one choir call in a recipe: the lowest tone's left voice.
struct ChoirRow {
  Style style;
  std::uint64_t bar;
  // Start of the call's twelve notes among the bar's events: 1 when a chop comes first, 12 for a
  // second call.
  std::size_t index;
  float gain, transpose, send;
};

TEST(VoiceStage, EveryChoirCallPassesItsTableArguments) {
  const ChoirRow rows[] = {
      {Style::orchestra, 14, 1, 0.1f, 0, 0.3f}, {Style::orchestra, 1, 0, 0.1f, 0, 0.3f},
      {Style::cold, 12, 0, 0.17f, 0, 0.6f},     {Style::cold, 5, 0, 0.07f, 0, 0.6f},
      {Style::maximal, 0, 0, 0.2f, 0, 0.4f},    {Style::maximal, 0, 12, 0.1f, 12, 0.4f},
      {Style::gospel, 12, 0, 0.22f, 0, 0.45f},  {Style::gospel, 12, 12, 0.1f, 12, 0.45f},
      {Style::gospel, 3, 0, 0.1f, 0, 0.45f},
  };
  for (const ChoirRow& r : rows) {
    SCOPED_TRACE(std::string(profile_of(r.style).style_key) + " bar " + std::to_string(r.bar) +
                 " event " + std::to_string(r.index));
    StageBench bench = voice_bench(r.style);
    const auto notes = bench.run(compose_voice, r.bar, bench.harmony_for(r.bar));
    ASSERT_LE(r.index + 12, notes.size());
    // Gain and send are shared by the whole call; pitch, pan and start differ between notes, so
    // they are checked on the first one only.
    for (std::size_t n = r.index; n < r.index + 12; ++n) {
      EXPECT_EQ(notes[n].voice, "ooh");
      EXPECT_EQ(notes[n].gain, r.gain);
      EXPECT_EQ(notes[n].send, r.send);
    }
    const PlacedNote& first = notes[r.index];
    EXPECT_EQ(first.start, step_frame(bench.comp.timing, r.bar, 0.0f, false));
    // The expected chord is the initial voicing, so the harmony the bench supplies must keep its
    // lowest tone for the bars listed. An octave call adds 12, and the left voice's detune takes
    // off 0.07.
    EXPECT_NEAR(first.pitch, kInitialVoicing[0] + r.transpose - 0.07f, 1e-4f);
    EXPECT_NEAR(first.pan, -0.35f, 1e-6f);
    EXPECT_FLOAT_EQ(first.seconds, 2.0f * bench.comp.timing.seconds_per_beat);
  }
}

TEST(VoiceStage, ChopsPlayInTheBeatsKey) {
  // Every chop is recorded at E4, so its transposition is the key offset
  // (or an octave either side).
  for (std::size_t s = 0; s < kStyleCount; ++s) {
    StageBench bench = voice_bench(kStyleProfiles[s].style, 6);
    for (std::uint64_t bar = 0; bar < kBarsPerLoop; ++bar) {
      SCOPED_TRACE(std::string(kStyleProfiles[s].style_key) + " bar " + std::to_string(bar));
      for (const PlacedNote& c : only(bench.run(compose_voice, bar, bench.harmony_for(bar)), "chop")) {
        // With an offset of 6 the octave above is 18 and the octave below is -6.
        EXPECT_TRUE(c.semitones == 6.0f || c.semitones == 18.0f || c.semitones == -6.0f)
            << c.semitones;
      }
    }
  }
}

}  // namespace
}  // namespace tarvoku
