// The Music stage: what each style's recipe places in a bar, and how many
// draws it takes from the beat's stream (the draw count is part of what a
// beat number means, so a recipe that draws once too often changes every
// later bar).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "compose/beat_stages.h"
#include "stage_events.h"
#include "test_bank.h"

namespace tarvoku {
namespace {

using test::only;
using test::PlacedNote;
using test::StageBench;

// The bench and the entries_named() expectations both read from here, because checks on a note's
// entry compare against the bank the stage was given. The last test builds its own bank instead.
const SampleBank& bank() { return test::short_synthetic_bank(); }


// Rounds to thousandths so that a pitch that picked up float error, such as 82.99998, still equals
// the literal 83. Order and count are kept, so comparing the result with a list also checks how
// many notes there are and in what sequence.
std::vector<float> pitches(const std::vector<PlacedNote>& notes) {
  std::vector<float> out;
  for (const PlacedNote& n : notes) out.push_back(std::round(n.pitch * 1000.0f) / 1000.0f);
  return out;
}

// Frame of a position on the plain grid, computed independently of the code
// under test (double precision; the engine's float chain may differ by one).
double grid(double bar, double step, double tempo, double rate) {
  // Sixteen steps to a bar and four to a beat, with no swing. At 60 BPM and 48000 Hz a step is
  // 12000 frames, so bar 12, step 3 lands on (192 + 3) * 12000 = 2340000.
  return (bar * 16.0 + step) * (60.0 / tempo) * 0.25 * rate;
}

// One bar of one style and the exact number of values the stage may take from voice_rng there.
struct DrawCase {
  Style style;
  std::uint64_t bar;
  int draws;
};

class MusicDraws : public ::testing::TestWithParam<DrawCase> {};

// The generator is copied before the run, since the stage advances the one inside the bench; the
// count is the distance between the two states.
TEST_P(MusicDraws, TakeExactlyTheRecipesDrawsPerBar) {
  const DrawCase c = GetParam();
  StageBench bench(bank(), c.style);
  const BeatRng before = bench.comp.voice_rng;
  bench.run(compose_music, c.bar, bench.harmony_for(c.bar));
  EXPECT_EQ(StageBench::draws_between(before, bench.comp.voice_rng), c.draws);
}

// The counts add up from one draw per jittered sample note and five start phases per saw. Stadium
// has 18 stabs, so 90 draws, and the four lead notes bring it to 110. Cold has three pads and one
// pick, 15 + 1 = 16. Maximal takes 4 for its pianos and 5 more for the chorus drone. Industrial
// takes none while only the anvil sounds, then 5 * 5 = 25 for the riff.
INSTANTIATE_TEST_SUITE_P(
    EveryStyleAndSection, MusicDraws,
    ::testing::Values(
        DrawCase{Style::soul, 0, 9}, DrawCase{Style::soul, 5, 9}, DrawCase{Style::soul, 12, 9},
        DrawCase{Style::orchestra, 0, 8}, DrawCase{Style::orchestra, 7, 8},
        DrawCase{Style::orchestra, 16, 8}, DrawCase{Style::gospel, 2, 6},
        DrawCase{Style::gospel, 14, 6}, DrawCase{Style::stadium, 0, 110},
        DrawCase{Style::stadium, 3, 110}, DrawCase{Style::stadium, 4, 90},
        DrawCase{Style::stadium, 12, 110}, DrawCase{Style::stadium, 19, 110},
        DrawCase{Style::stadium, 20, 90}, DrawCase{Style::stadium, 23, 90},
        DrawCase{Style::cold, 0, 16}, DrawCase{Style::cold, 13, 16},
        DrawCase{Style::maximal, 2, 4}, DrawCase{Style::maximal, 10, 4},
        DrawCase{Style::maximal, 12, 9}, DrawCase{Style::maximal, 22, 4},
        DrawCase{Style::industrial, 0, 0}, DrawCase{Style::industrial, 3, 0},
        DrawCase{Style::industrial, 4, 25}, DrawCase{Style::industrial, 15, 25},
        DrawCase{Style::industrial, 23, 25}));

// Runs each style through the whole loop, so a voice that appears in only a few bars is still
// checked for its stem.
TEST(MusicStage, WritesOnlyTheMusicStemExceptTheTimpani) {
  for (std::size_t s = 0; s < kStyleCount; ++s) {
    const Style style = kStyleProfiles[s].style;
    StageBench bench(bank(), style);
    for (std::uint64_t bar = 0; bar < kBarsPerLoop; ++bar) {
      SCOPED_TRACE(std::string(kStyleProfiles[s].style_key) + " bar " + std::to_string(bar));
      for (const PlacedNote& n : bench.run(compose_music, bar, bench.harmony_for(bar))) {
        if (n.voice == "timp") {
          EXPECT_EQ(n.stem, kDrumsStem);
        } else {
          EXPECT_EQ(n.stem, kMusicStem) << n.voice;
        }
      }
    }
  }
}

// Expected note counts per voice in one soul bar.
struct SoulBarCase {
  std::uint64_t bar;
  std::size_t pianos, violins, harps;
};

TEST(SoulMusic, VerseBarsHoldNinePianoNotesAndTheOpeningAndChorusAddStrings) {
  // The bars sit on the section edges: 0 and 3, 4 and 11, 12 and 19, 20 and 23. A section that
  // starts or ends one bar off therefore fails here.
  const SoulBarCase cases[] = {{0, 9, 3, 0}, {3, 9, 3, 0}, {4, 9, 0, 0}, {11, 9, 0, 0},
                               {12, 9, 3, 1}, {19, 9, 3, 1}, {20, 9, 0, 0}, {23, 9, 0, 0}};
  for (const SoulBarCase& c : cases) {
    SCOPED_TRACE("bar " + std::to_string(c.bar));
    StageBench bench(bank(), Style::soul);
    const auto notes = bench.run(compose_music, c.bar, bench.harmony_for(c.bar));
    EXPECT_EQ(only(notes, "piano").size(), c.pianos);
    EXPECT_EQ(only(notes, "vln").size(), c.violins);
    EXPECT_EQ(only(notes, "harp").size(), c.harps);
    // The total must equal the three counts, which rules out notes of any other voice.
    EXPECT_EQ(notes.size(), c.pianos + c.violins + c.harps);
  }
}

// Uses a bar without strings, at 44100 Hz and 87 BPM, where a step is about 7603.45 frames and so
// not a whole number.
TEST(SoulMusic, PianoStrumsEachHitNinetyFramesApartAndAccentsTheDownbeat) {
  StageBench bench(bank(), Style::soul, 44100.0f, 87.0f);
  const std::uint64_t bar = 5;
  const auto pianos = only(bench.run(compose_music, bar, bench.harmony_for(bar)), "piano");
  ASSERT_EQ(pianos.size(), 9u);
  const std::uint64_t steps[] = {0, 6, 10};
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t h = 0; h < 3; ++h) {
      // Notes come grouped by voicing note, with the three hits inside each group, so index 5 is
      // voicing note 1 on step 10.
      const PlacedNote& n = pianos[i * 3 + h];
      SCOPED_TRACE("voicing note " + std::to_string(i) + " hit " + std::to_string(h));
      EXPECT_FLOAT_EQ(n.pitch, kInitialVoicing[i]);
      // Steps 0, 6, 10 are even: no swing even at soul's 0.57.
      EXPECT_NEAR(static_cast<double>(n.start),
                  std::floor(grid(bar, steps[h], 87.0, 44100.0)) + 90.0 * i, 1.0);
      // j lies in [0.94, 1.06].
      const float base = h == 0 ? 0.5f : 0.3f;
      // The jitter ranges do not meet: the downbeat lies in 0.47 to 0.53 and the later hits in
      // 0.282 to 0.318, so a misplaced accent cannot pass as jitter.
      EXPECT_GE(n.gain, base * 0.94f);
      EXPECT_LE(n.gain, base * 1.06f);
      // The pan moves from -0.25 for the lowest note through -0.05 to 0.15 for the highest.
      EXPECT_FLOAT_EQ(n.pan, 0.2f * static_cast<float>(i) - 0.25f);
    }
  }
}

TEST(SoulMusic, ViolinPadDoublesTheTopNoteAnOctaveUp) {
  StageBench bench(bank(), Style::soul);
  const auto violins = only(bench.run(compose_music, 0, bench.harmony_for(0)), "vln");
  // Only the top note moves, 71 + 12 = 83; the two lower notes keep their place in the voicing.
  EXPECT_EQ(pitches(violins), (std::vector<float>{64.0f, 67.0f, 83.0f}));
}

// Bar 0 shows the harp alone, and bar 4 shows both voices, which must then agree note for note.
TEST(OrchestraMusic, ArpeggioWalksTheVoicingAndDoublesVspFromBarFour) {
  StageBench bench(bank(), Style::orchestra);
  const auto opening = bench.run(compose_music, 0, bench.harmony_for(0));
  EXPECT_TRUE(only(opening, "vsp").empty());
  const auto harps = only(opening, "harp");
  // With the voicing 64, 67, 71 this is V0, V1, V2, V1, V0 an octave up, V2, V1, V2. The fifth
  // note is 64 + 12 = 76.
  EXPECT_EQ(pitches(harps), (std::vector<float>{64, 67, 71, 67, 76, 71, 67, 71}));

  const auto verse = bench.run(compose_music, 4, bench.harmony_for(4));
  const auto verse_harps = only(verse, "harp");
  const auto vsps = only(verse, "vsp");
  ASSERT_EQ(verse_harps.size(), 8u);
  ASSERT_EQ(vsps.size(), 8u);
  for (std::size_t k = 0; k < 8; ++k) {
    SCOPED_TRACE("arpeggio note " + std::to_string(k));
    EXPECT_EQ(verse_harps[k].start, vsps[k].start);
    EXPECT_FLOAT_EQ(verse_harps[k].pitch, vsps[k].pitch);
    // Exact equality holds only if both voices share one jittered gain. A separate draw for the
    // harp would break this and would also raise the bar's eight draws.
    EXPECT_EQ(verse_harps[k].gain, 0.6f * vsps[k].gain);
    // Accents on the first and fifth eighth.
    const float base = (k == 0 || k == 4) ? 0.5f : 0.34f;
    EXPECT_GE(vsps[k].gain, base * 0.94f);
    EXPECT_LE(vsps[k].gain, base * 1.06f);
  }
}

// Expected counts in one orchestra bar; the cello is left out because it has three notes in every
// case.
struct OrchestraSectionCase {
  std::uint64_t bar;
  std::size_t violins, trumpets, trombones, timpani;
};

TEST(OrchestraMusic, StringsBrassAndTimpaniFollowTheSections) {
  // Nine brass notes are three voicing notes on three steps each. Bars 12 and 16 have the timpani
  // and bar 14 does not, so the drum does not simply follow the brass. Bar 8 shows that the
  // violins pause in the verse, and bar 20 that they outlast the brass.
  const OrchestraSectionCase cases[] = {{0, 3, 0, 0, 0},  {8, 0, 0, 0, 0},  {12, 3, 9, 9, 1},
                                        {14, 3, 9, 9, 0}, {16, 3, 9, 9, 1}, {20, 3, 0, 0, 0}};
  for (const OrchestraSectionCase& c : cases) {
    SCOPED_TRACE("bar " + std::to_string(c.bar));
    StageBench bench(bank(), Style::orchestra);
    const auto notes = bench.run(compose_music, c.bar, bench.harmony_for(c.bar));
    EXPECT_EQ(only(notes, "cel").size(), 3u);
    EXPECT_EQ(only(notes, "vln").size(), c.violins);
    EXPECT_EQ(only(notes, "tpt").size(), c.trumpets);
    EXPECT_EQ(only(notes, "tbn").size(), c.trombones);
    const auto timpani = only(notes, "timp");
    ASSERT_EQ(timpani.size(), c.timpani);
    for (const PlacedNote& t : timpani) {
      EXPECT_EQ(t.stem, kDrumsStem);
      // The hit falls exactly on the bar's first frame, with no strum offset or tolerance.
      EXPECT_EQ(t.start, bench.harmony_for(c.bar).bar_start_frame);
      EXPECT_EQ(t.entry, entries_named(bank(), "timp").front());
      EXPECT_EQ(t.semitones, 0.0f);
      EXPECT_EQ(t.seconds, 1.2f);
      EXPECT_EQ(t.gain, 0.5f);
      EXPECT_EQ(t.send, 0.2f);
      // Only a floor is checked here, so a value above 15000 also passes.
      EXPECT_GE(t.cutoff, 15000.0f);
    }
  }
}

// Step 3 is the odd step of the brass figure, so it is the one that swing can move.
TEST(OrchestraMusic, BrassOnStepThreeSwingsWithTheStyle) {
  struct SwingCase {
    float swing;
    double late_steps;
  };
  // The delay in steps is 2 * (swing - 0.5): a swing of 0.5 leaves the step on the grid, and 0.6
  // pushes it 0.2 of a step late.
  for (const SwingCase c : {SwingCase{0.5f, 0.0}, SwingCase{0.6f, 0.2}}) {
    SCOPED_TRACE("swing " + std::to_string(c.swing));
    StageBench bench(bank(), Style::orchestra, 48000.0f, 60.0f);
    bench.comp.timing.swing = c.swing;
    const auto notes = bench.run(compose_music, 12, bench.harmony_for(12));
    // For a swing of 0.6 the step becomes 3.2, and (192 + 3.2) * 12000 = 2342400, which is 2400
    // frames after the straight position. The one-frame tolerance below cannot hide a missing
    // swing.
    const double expected = grid(12, 3.0 + c.late_steps, 60.0, 48000.0);
    for (const char* brass : {"tpt", "tbn"}) {
      const auto hits = only(notes, brass);
      ASSERT_EQ(hits.size(), 9u);
      // Per voicing note: steps 0, 3, 6.
      for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(double(hits[i * 3 + 1].start), expected, 1.0);
    }
  }
}

TEST(GospelMusic, PianosEnter160FramesApartWhateverTheRate) {
  for (const float rate : {8000.0f, 44100.0f}) {
    SCOPED_TRACE("rate " + std::to_string(rate));
    StageBench bench(bank(), Style::gospel, rate, 80.0f);
    const BarHarmony h = bench.harmony_for(6);
    const auto pianos = only(bench.run(compose_music, 6, h), "piano");
    ASSERT_EQ(pianos.size(), 6u);
    // The notes alternate between step 0 and step 10 for each voicing note, so index 1 is the
    // first piano on step 10. Its position is checked against the grid with a tolerance, and the
    // others are then measured from it exactly.
    const std::uint64_t step10 = pianos[1].start;
    EXPECT_NEAR(double(step10), grid(6, 10, 80.0, rate), 1.0);
    for (std::uint64_t i = 0; i < 3; ++i) {
      EXPECT_EQ(pianos[2 * i].start, h.bar_start_frame + 160 * i);
      EXPECT_EQ(pianos[2 * i + 1].start, step10 + 160 * i);
    }
  }
}

TEST(GospelMusic, OrganHoldsTheChordAndABassTwoOctavesUp) {
  StageBench bench(bank(), Style::gospel);
  // A bass of 30 replaces the default so that the expected 30 + 24 = 54 can only come from the
  // note passed in.
  const auto notes = bench.run(compose_music, 13, bench.harmony_for(13, kInitialVoicing, 30.0f));
  const auto organs = only(notes, "organ");
  EXPECT_EQ(pitches(organs), (std::vector<float>{64, 67, 71, 54}));
  // The bass is the last organ note and has a much lower cutoff than the chord notes, which use
  // 5000.
  EXPECT_EQ(organs.back().cutoff, 900.0f);
  EXPECT_EQ(only(notes, "vln").size(), 3u);
}

// Eighteen stabs are three voicing notes on six steps. With the three violins that makes 21
// events, so the total also proves that no lead note slipped in.
TEST(StadiumMusic, OutsideTheChorusEighteenDarkStabsAndQuietStrings) {
  StageBench bench(bank(), Style::stadium);
  const auto notes = bench.run(compose_music, 8, bench.harmony_for(8));
  const auto saws = only(notes, "saw");
  ASSERT_EQ(saws.size(), 18u);
  for (const PlacedNote& s : saws) EXPECT_EQ(s.cutoff, 800.0f);
  const auto violins = only(notes, "vln");
  ASSERT_EQ(violins.size(), 3u);
  for (const PlacedNote& v : violins) EXPECT_EQ(v.gain, 0.14f);
  EXPECT_EQ(notes.size(), 21u);
}

// Stabs and lead are both saws, so the test tells them apart by cutoff: 1500 for a stab and 2600
// for the lead.
TEST(StadiumMusic, ChorusAddsTheLeadAndOpensTheStabs) {
  StageBench bench(bank(), Style::stadium);
  const auto saws = only(bench.run(compose_music, 12, bench.harmony_for(12)), "saw");
  ASSERT_EQ(saws.size(), 22u);
  std::size_t stabs = 0;
  std::vector<PlacedNote> lead;
  for (const PlacedNote& s : saws) {
    if (s.cutoff == 1500.0f) ++stabs;
    if (s.cutoff == 2600.0f) lead.push_back(s);
  }
  EXPECT_EQ(stabs, 18u);
  // The lead takes the voicing from the top down, an octave up: 71, 71, 67, 64 become 83, 83, 79,
  // 76.
  EXPECT_EQ(pitches(lead), (std::vector<float>{83, 83, 79, 76}));
  const double steps[] = {0, 6, 10, 12};
  for (std::size_t n = 0; n < 4; ++n) {
    EXPECT_NEAR(double(lead[n].start), grid(12, steps[n], 90.0, 8000.0), 1.0);
  }
}

TEST(ColdMusic, EveryBarHasOneHighPianoOnStepEightFromTheVoicing) {
  // One bench serves the whole loop, so the voice stream runs on from bar to bar and the pick can
  // change. A new bench per bar would not test that.
  StageBench bench(bank(), Style::cold);
  // The three notes differ from one another and from the default voicing, so each possible pick,
  // 74, 77 or 81, points back to one slot.
  const Voicing voicing{62.0f, 65.0f, 69.0f};
  std::vector<bool> seen(3, false);
  for (std::uint64_t bar = 0; bar < kBarsPerLoop; ++bar) {
    SCOPED_TRACE("bar " + std::to_string(bar));
    const auto notes = bench.run(compose_music, bar, bench.harmony_for(bar, voicing));
    const double step8 = grid(double(bar), 8, 90.0, 8000.0);
    std::vector<PlacedNote> high;
    for (const PlacedNote& n : only(notes, "piano")) {
      // Each bar also has chord pianos on step 0; the position is what separates the high note
      // from them.
      if (std::fabs(double(n.start) - step8) <= 1.0) high.push_back(n);
    }
    ASSERT_EQ(high.size(), 1u);
    const auto at = std::find_if(voicing.begin(), voicing.end(), [&](float v) {
      return std::fabs(v + 12.0f - high[0].pitch) < 1e-3f;
    });
    // This has to stop the test, because a failed search would give index 3 below, one past the
    // end of seen.
    ASSERT_NE(at, voicing.end()) << high[0].pitch;
    seen[std::size_t(at - voicing.begin())] = true;
    EXPECT_EQ(only(notes, "cel").size(), section_flags(bar).chorus ? 3u : 0u);
  }
  // 24 draws over three choices: each comes up.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 3);
}

// The bass of 31 makes the drone 31 + 24 = 55, which is not a pitch of the voicing.
TEST(MaximalMusic, TimpaniOnEveryEvenBarFromFourAndADroneInTheChorus) {
  StageBench bench(bank(), Style::maximal);
  for (std::uint64_t bar = 0; bar < kBarsPerLoop; ++bar) {
    SCOPED_TRACE("bar " + std::to_string(bar));
    const auto notes = bench.run(compose_music, bar, bench.harmony_for(bar, kInitialVoicing, 31));
    // Both conditions matter: bars 0 and 2 are even but stay silent, and the first hit is in bar
    // 4.
    EXPECT_EQ(only(notes, "timp").size(), (bar >= 4 && bar % 2 == 0) ? 1u : 0u);
    const auto saws = only(notes, "saw");
    if (section_flags(bar).chorus) {
      ASSERT_EQ(saws.size(), 1u);
      EXPECT_EQ(saws[0].pitch, 55.0f);
      EXPECT_EQ(only(notes, "tbn").size(), 3u);
    } else {
      EXPECT_TRUE(saws.empty());
      EXPECT_TRUE(only(notes, "tpt").empty());
    }
    // The four pianos repeat the top voicing note an octave up, 71 + 12 = 83, in every bar, chorus
    // or not.
    EXPECT_EQ(pitches(only(notes, "piano")), (std::vector<float>{83, 83, 83, 83}));
  }
}

// The bars cover the first riff bar, a chorus bar and the end of the loop, where 22 and 23 differ
// only in the anvil.
TEST(IndustrialMusic, RiffOnTheBassNoteFromBarFour) {
  StageBench bench(bank(), Style::industrial);
  for (const std::uint64_t bar : {4u, 12u, 22u, 23u}) {
    SCOPED_TRACE("bar " + std::to_string(bar));
    const auto notes = bench.run(compose_music, bar, bench.harmony_for(bar, kInitialVoicing, 28));
    const auto riff = only(notes, "saw");
    // Relative to the bass of 28 the riff is +12, +12, +15, +12, +10.
    EXPECT_EQ(pitches(riff), (std::vector<float>{40, 40, 43, 40, 38}));
    const double steps[] = {0, 3, 6, 10, 11};
    for (std::size_t n = 0; n < riff.size(); ++n) {
      EXPECT_NEAR(double(riff[n].start), grid(double(bar), steps[n], 90.0, 8000.0), 1.0);
      EXPECT_EQ(riff[n].cutoff, section_flags(bar).chorus ? 2600.0f : 1100.0f);
    }
    EXPECT_EQ(only(notes, "anvil").size(), bar % 4 == 3 ? 1u : 0u);
  }
}

// The anvil must be the only event in these bars, which fits the zero draws expected for them
// above.
TEST(IndustrialMusic, OpeningBarsHoldOneAnvilStrikeEach) {
  StageBench bench(bank(), Style::industrial);
  for (std::uint64_t bar = 0; bar < 4; ++bar) {
    SCOPED_TRACE("bar " + std::to_string(bar));
    const BarHarmony h = bench.harmony_for(bar);
    const auto notes = bench.run(compose_music, bar, h);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].voice, "anvil");
    EXPECT_EQ(notes[0].start, h.bar_start_frame);
    EXPECT_EQ(notes[0].semitones, -7.0f);
    EXPECT_EQ(notes[0].seconds, 0.8f);
  }
}

// One event of a recipe, as its table gives it, for the voicing 64, 67, 71,
// bass note 28 and the bench's 90 BPM at 8000 Hz.
struct EventRow {
  Style style;
  std::uint64_t bar;
  std::size_t index;  // position among the events the bar generates
  const char* voice;  // sample name, or "saw"
  std::uint32_t step;
  // A strum offset in frames, added after the step has been turned into a frame. It is 180 for
  // soul's third note (2 * 90) and 320 for gospel's (2 * 160).
  std::uint64_t extra_frames;
  float pitch;  // semitones for "timp" and "anvil" (variant 0)
  float length;
  // True when length is in beats, which the test multiplies by the seconds per beat; false when it
  // is already in seconds.
  bool in_beats;
  float gain;      // a multiple of j when jitter_draw >= 0
  int jitter_draw;  // which draw of the bar gives j, or -1
  float pan;        // samples only
  float send;
  float cutoff;
  float env = 0.0f;     // saw only
  float spread = 0.0f;  // saw only
  int phase_draw = -1;  // saw: the first of its five draws
  int pitch_draw = -1;  // cold: the draw that picks Vn, pitch then Vn + 12
};

// The bar's draws, replayed from the state the stage started with.
std::vector<float> draws_from(BeatRng rng, int count) {
  // The generator arrives by value, so this replay leaves the caller's copy where it was.
  std::vector<float> out;
  for (int n = 0; n < count; ++n) out.push_back(rng.next_f32());
  return out;
}

// Checks single events field by field, so that two swapped arguments of the same type, such as
// send and pan, show up even where the note counts are right.
TEST(MusicStage, EveryTableRowPassesItsArgumentsInOrder) {
  constexpr float kBass = 28.0f;
  // An index follows from the order in which a recipe emits its events. In orchestra bar 12,
  // eighth k puts vsp at 2k and harp at 2k + 1, filling 0 to 15. Each voicing note then adds eight
  // events: cello, violin and three trumpet and trombone pairs. The last trombone row is 16 + 2 *
  // 8 + 5 = 37, and the timpani follow at 40. Changing the emission order means renumbering these
  // rows.
  const EventRow rows[] = {
      // soul, chorus bar: per voicing note pianos on steps 0, 6, 10, then the violin.
      {Style::soul, 12, 8, "piano", 0, 180, 71, 1.6f, true, 0.5f, 6, 0.15f, 0.12f, 4200},
      {Style::soul, 12, 9, "piano", 6, 180, 71, 1.6f, true, 0.3f, 7, 0.15f, 0.12f, 4200},
      {Style::soul, 12, 7, "vln", 0, 0, 67, 4.0f, true, 0.28f, -1, 0.05f, 0.25f, 5000},
      {Style::soul, 12, 11, "vln", 0, 0, 83, 4.0f, true, 0.28f, -1, -0.25f, 0.25f, 5000},
      {Style::soul, 12, 12, "harp", 0, 0, 83, 1.6f, false, 0.3f, -1, 0.4f, 0.3f, 9000},
      // orchestra, chorus bar 12: vsp and harp per eighth, then cello, violin, brass.
      {Style::orchestra, 12, 8, "vsp", 8, 0, 76, 0.45f, false, 0.5f, 4, 0.35f, 0.22f, 12000},
      {Style::orchestra, 12, 7, "harp", 6, 0, 67, 0.9f, false, 0.204f, 3, -0.4f, 0.25f, 9000},
      {Style::orchestra, 12, 32, "cel", 0, 0, 59, 4.0f, true, 0.34f, -1, 0.1f, 0.2f, 5000},
      {Style::orchestra, 12, 25, "vln", 0, 0, 79, 4.0f, true, 0.26f, -1, 0.2f, 0.3f, 9000},
      {Style::orchestra, 12, 20, "tpt", 3, 0, 64, 0.5f, true, 0.26f, -1, 0.25f, 0.2f, 9000},
      {Style::orchestra, 12, 37, "tbn", 3, 0, 59, 0.5f, true, 0.3f, -1, -0.25f, 0.2f, 6000},
      {Style::orchestra, 12, 40, "timp", 0, 0, 0, 1.2f, false, 0.5f, -1, 0.0f, 0.2f, 15000},
      // gospel, chorus bar: organ, two jittered pianos, violin per note; organ bass.
      {Style::gospel, 12, 8, "organ", 0, 0, 71, 3.92f, true, 0.42f, -1, 0.2f, 0.2f, 5000},
      {Style::gospel, 12, 5, "piano", 0, 160, 67, 1.8f, true, 0.4f, 2, 0.2f, 0.25f, 7000},
      {Style::gospel, 12, 10, "piano", 10, 320, 71, 1.8f, true, 0.4f, 5, 0.2f, 0.25f, 7000},
      {Style::gospel, 12, 7, "vln", 0, 0, 79, 4.0f, true, 0.24f, -1, 0.5f, 0.3f, 9000},
      {Style::gospel, 12, 12, "organ", 0, 0, 52, 3.92f, true, 0.35f, -1, 0.0f, 0.1f, 900},
      // stadium: stabs step by step, lead, violins.
      {Style::stadium, 12, 5, "saw", 3, 0, 71, 0.5f, true, 0.34f, -1, 0, 0.18f, 1500, 2.4f, 0.9f,
       25},
      {Style::stadium, 8, 17, "saw", 14, 0, 71, 0.5f, true, 0.34f, -1, 0, 0.18f, 800, 2.4f, 0.9f,
       85},
      {Style::stadium, 12, 20, "saw", 10, 0, 79, 0.9f, true, 0.42f, -1, 0, 0.35f, 2600, 0.8f, 0.6f,
       100},
      {Style::stadium, 12, 23, "vln", 0, 0, 79, 4.0f, true, 0.3f, -1, 0.3f, 0.3f, 8000},
      {Style::stadium, 8, 18, "vln", 0, 0, 76, 4.0f, true, 0.14f, -1, 0.3f, 0.3f, 8000},
      // cold: piano, pad (and cello in the chorus) per note, then the drawn high piano.
      {Style::cold, 12, 3, "piano", 0, 0, 67, 4.0f, true, 0.42f, -1, 0.1f, 0.5f, 3000},
      {Style::cold, 12, 7, "saw", 0, 0, 71, 4.0f, true, 0.2f, -1, 0, 0.4f, 600, 0.3f, 1.0f, 10},
      {Style::cold, 4, 1, "saw", 0, 0, 64, 4.0f, true, 0.11f, -1, 0, 0.4f, 600, 0.3f, 1.0f, 0},
      {Style::cold, 12, 8, "cel", 0, 0, 59, 4.0f, true, 0.4f, -1, 0.4f, 0.4f, 4000},
      {Style::cold, 12, 9, "piano", 8, 0, 0, 2.0f, true, 0.34f, -1, 0.3f, 0.6f, 5000, 0, 0, -1,
       15},
      {Style::cold, 4, 6, "piano", 8, 0, 0, 2.0f, true, 0.34f, -1, 0.3f, 0.6f, 5000, 0, 0, -1, 15},
      // maximal, chorus bar: pianos, then cello, trombone, trumpet, violin per note.
      {Style::maximal, 12, 2, "piano", 8, 0, 83, 1.0f, true, 0.5f, 2, 0.0f, 0.35f, 8000},
      {Style::maximal, 12, 12, "cel", 0, 0, 59, 4.0f, true, 0.5f, -1, 0.1f, 0.2f, 3500},
      {Style::maximal, 12, 9, "tbn", 0, 0, 55, 2.0f, true, 0.42f, -1, -0.4f, 0.25f, 6000},
      {Style::maximal, 12, 10, "tpt", 0, 0, 67, 2.0f, true, 0.34f, -1, 0.4f, 0.25f, 9000},
      {Style::maximal, 12, 11, "vln", 0, 0, 79, 4.0f, true, 0.36f, -1, 0.2f, 0.3f, 10000},
      {Style::maximal, 12, 16, "saw", 0, 0, 52, 4.0f, true, 0.5f, -1, 0, 0.1f, 700, 0.6f, 0.8f, 4},
      {Style::maximal, 12, 17, "timp", 0, 0, 0, 1.2f, false, 0.5f, -1, 0.0f, 0.2f, 15000},
      // industrial: the riff, then the anvil in bars with bar mod 4 = 3.
      {Style::industrial, 15, 4, "saw", 11, 0, 38, 0.55f, true, 1.0f, -1, 0, 0.03f, 2600, 3.0f,
       0.5f, 20},
      {Style::industrial, 7, 2, "saw", 6, 0, 43, 0.55f, true, 1.0f, -1, 0, 0.03f, 1100, 3.0f, 0.5f,
       10},
      {Style::industrial, 15, 5, "anvil", 0, 0, -7, 0.8f, false, 0.5f, -1, 0.2f, 0.5f, 9000},
      {Style::industrial, 1, 0, "anvil", 0, 0, -7, 0.8f, false, 0.5f, -1, 0.2f, 0.5f, 9000},
  };
  for (const EventRow& r : rows) {
    SCOPED_TRACE(std::string(profile_of(r.style).style_key) + " bar " + std::to_string(r.bar) +
                 " event " + std::to_string(r.index) + " " + r.voice);
    // Each row gets a new bench, so draw 0 is the first draw of the row's own bar.
    StageBench bench(bank(), r.style);
    const BeatRng before = bench.comp.voice_rng;
    const BarHarmony h = bench.harmony_for(r.bar, kInitialVoicing, kBass);
    const auto notes = bench.run(compose_music, r.bar, h);
    // Stops before the lookup below if the bar produced too few events.
    ASSERT_LT(r.index, notes.size());
    const PlacedNote& n = notes[r.index];
    // 120 values cover the longest bar, which takes 110; the highest index a row reads is 104, the
    // last phase of the stadium lead.
    const std::vector<float> u = draws_from(before, 120);
    // These two voices are compared by bank entry and semitone shift instead of by sounding pitch.
    const bool named = std::string(r.voice) == "timp" || std::string(r.voice) == "anvil";

    EXPECT_EQ(n.voice, r.voice);
    EXPECT_EQ(n.stem, std::string(r.voice) == "timp" ? kDrumsStem : kMusicStem);
    // Uses step_frame with the bench's own timing, so equality can be exact, unlike the checks
    // against grid(). Only odd steps ask for swing.
    EXPECT_EQ(n.start, step_frame(bench.comp.timing, r.bar, float(r.step), r.step % 2 == 1) +
                           r.extra_frames);
    if (named) {
      EXPECT_EQ(n.entry, entries_named(bank(), r.voice).front());
      EXPECT_EQ(n.semitones, r.pitch);
    } else if (r.pitch_draw >= 0) {
      // Turns a draw into a voicing slot: 0.7 * 3 = 2.1 gives slot 2, so the pitch is 71 + 12 =
      // 83. The modulo folds a product that reaches 3 back to slot 0. The pitch column of these
      // rows is not read.
      const auto slot = std::size_t(u[std::size_t(r.pitch_draw)] * 3.0f) % 3;
      EXPECT_NEAR(n.pitch, kInitialVoicing[slot] + 12.0f, 1e-3f);
    } else {
      EXPECT_NEAR(n.pitch, r.pitch, 1e-3f);
    }
    // At 90 BPM a beat is two thirds of a second, so a length of 0.5 beats gives about 0.333 s.
    EXPECT_FLOAT_EQ(n.seconds, r.in_beats ? r.length * bench.comp.timing.seconds_per_beat : r.length);
    if (r.jitter_draw >= 0) {
      // A draw of 0.5 leaves the gain alone, and the ends give 0.94 and 1.06. A draw of 0.75 gives
      // 1.03, which turns a base of 0.5 into 0.515.
      const float j = 1.0f + (u[std::size_t(r.jitter_draw)] - 0.5f) * 0.12f;
      EXPECT_FLOAT_EQ(n.gain, r.gain * j);
    } else {
      EXPECT_FLOAT_EQ(n.gain, r.gain);
    }
    EXPECT_NEAR(n.send, r.send, 1e-6f);
    if (r.cutoff >= 15000.0f) {
      EXPECT_GE(n.cutoff, 15000.0f);
    } else {
      EXPECT_EQ(n.cutoff, r.cutoff);
    }
    if (std::string(r.voice) == "saw") {
      // The bench's raw events must line up with the notes by index. If the event at this index is
      // not a supersaw, std::get throws and the test fails.
      const auto& saw = std::get<SupersawEvent>(bench.events[r.index]);
      EXPECT_EQ(saw.note.env_amount, r.env);
      EXPECT_EQ(saw.note.spread, r.spread);
      for (std::size_t m = 0; m < 5; ++m) {
        // The five phases must be consecutive draws in order, so a row with phase_draw 25 reads
        // draws 25 to 29. An extra or missing draw earlier in the bar shifts them all.
        EXPECT_EQ(saw.start_phases[m], u[std::size_t(r.phase_draw) + m]) << "phase " << m;
      }
    } else {
      EXPECT_NEAR(n.pan, r.pan, 1e-6f);
    }
  }
}

// Draws must not depend on what the bank contains, or the same beat would go differently with
// another set of samples.
TEST(MusicStage, AMissingInstrumentSilencesItsNotesButKeepsTheDraws) {
  // A bank without pianos: the soul recipe still takes its nine draws.
  const SampleBank strings_only = test::make_bank({{"vln", 64.0f, std::vector<float>(64, 0.1f)}});
  StageBench bench(strings_only, Style::soul);
  const BeatRng before = bench.comp.voice_rng;
  const auto notes = bench.run(compose_music, 0, bench.harmony_for(0));
  EXPECT_EQ(StageBench::draws_between(before, bench.comp.voice_rng), 9);
  EXPECT_TRUE(only(notes, "piano").empty());
  // The opening bar's strings still sound, so a missing voice drops only its own notes and does
  // not end the recipe early.
  EXPECT_EQ(only(notes, "vln").size(), 3u);
}

}  // namespace
}  // namespace tarvoku
