// The drum stage, observed through the notes it records and the draws it makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <variant>

#include "bar_events.h"
#include "compose/beat_stages.h"
#include "test_bank.h"

namespace tarvoku {
namespace {

using test::BarBench;
using test::PlacedSample;
using test::samples_named;
using test::samples_of;

// Runs compose_drums on a BarBench and checks the recorded hits, the sine basses that cold and
// industrial add, the kick times and the generator state. Tests pin the plan fields that pick
// patterns, variants, ghosts and hats, compose a bar, and sort the events by recording name. Hits
// that share a name are told apart by length, gain or send. Kick times, events and generator state
// build up across calls on one bench, so bar-by-bar tests clear the events while the kick times
// keep growing.
const SampleBank& full_bank() { return test::short_synthetic_bank(); }

// std::span has no equality operator, so values are compared as vectors.
std::vector<float> to_vector(std::span<const float> s) { return {s.begin(), s.end()}; }

// Selector for a style (styles repeat every seven selectors).
std::uint64_t selector_of(Style s) { return style_index(s); }

TEST(DrumParts, NothingOutsideTheDrumBars) {
  for (std::size_t s = 0; s < kStyleCount; ++s) {
    BarBench bench(full_bank(), s, 3, 8000.0f);
    // The bars before 4 and from 22 on have no drums. A draw made in them would shift the random
    // choices of every bar that follows.
    for (std::uint64_t bar : {0u, 1u, 2u, 3u, 22u, 23u}) {
      const BeatRng before = bench.comp.voice_rng;
      compose_drums(bar, bench.plan, bench.harmony(bar), bench.comp);
      EXPECT_TRUE(bench.events.empty()) << "style " << s << " bar " << bar;
      EXPECT_EQ(bench.comp.voice_rng.state, before.state);
    }
    EXPECT_TRUE(bench.comp.kick_frames.empty());
  }
}

TEST(DrumParts, StadiumFourOnTheFloorKicksEveryBeat) {
  BarBench bench(full_bank(), selector_of(Style::stadium), 5, 8000.0f);
  bench.plan.kick_pattern = kick_patterns(Style::stadium)[0];
  for (std::uint64_t bar = 0; bar < 24; ++bar) {
    // The kick list is never cleared here, so this bar's kicks are the entries added after this
    // count.
    const std::size_t kicks_before = bench.comp.kick_frames.size();
    bench.events.clear();
    compose_drums(bar, bench.plan, bench.harmony(bar), bench.comp);
    if (!section_flags(bar).drums_on) continue;
    SCOPED_TRACE(bar);
    ASSERT_EQ(bench.comp.kick_frames.size(), kicks_before + 4);
    const auto kicks = samples_named(bench.events, kDrumsStem, "kick");
    ASSERT_EQ(kicks.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
      const std::uint64_t expected = bench.frame(bar, 4.0f * static_cast<float>(k), false);
      EXPECT_EQ(kicks[k].start, expected);
      EXPECT_EQ(bench.comp.kick_frames[kicks_before + k], expected);
      // The humanised gain varies by up to 6 percent either way, so the test checks a range and
      // not a value.
      EXPECT_GE(kicks[k].note.gain, 0.94f);
      EXPECT_LE(kicks[k].note.gain, 1.06f);
    }
  }
  // Bars 4 to 21 have drums: 18 bars of four kicks. The total also catches kicks in the silent
  // bars, which the loop skips without looking.
  EXPECT_EQ(bench.comp.kick_frames.size(), 72u);
  // The list stays in time order across bar borders, not just within one bar.
  EXPECT_TRUE(std::is_sorted(bench.comp.kick_frames.begin(), bench.comp.kick_frames.end()));
}

// Bar 5 is odd, so it plays positions 16, 22 and 25 as steps 0, 6 and 9. The kick on the first
// step draws a gain alone and keeps the bass note. The two later ones draw a gain and then an
// interval.
TEST(DrumParts, ColdOffbeatKicksDrawTheirBassInterval) {
  BarBench bench(full_bank(), selector_of(Style::cold), 2, 8000.0f);
  bench.plan.kick_pattern = kick_patterns(Style::cold)[1];  // 0, 6, 16, 22, 25
  const std::uint64_t bar = 5;
  const BarHarmony h = bench.harmony(bar);
  const BeatRng start = bench.comp.voice_rng;
  compose_drums(bar, bench.plan, h, bench.comp);

  // Draws, in order: gain, gain + interval, gain + interval, two snare gains.
  BeatRng replay = start;
  const float g0 = humanize_gain(replay);
  const float g1 = humanize_gain(replay);
  const std::uint64_t i1 = replay.next_index(3);
  humanize_gain(replay);
  const std::uint64_t i2 = replay.next_index(3);
  humanize_gain(replay);
  humanize_gain(replay);
  EXPECT_EQ(bench.comp.voice_rng.state, replay.state);

  // Maps the interval draw to semitones: two of the three results keep the bass note and the third
  // plays a fifth above it.
  const float offsets[] = {0.0f, 0.0f, 7.0f};
  const auto basses = test::events_of<SineBassEvent>(bench.events);
  ASSERT_EQ(basses.size(), 3u);
  const float steps[] = {0.0f, 6.0f, 9.0f};
  const float pitches[] = {h.bass_note, h.bass_note + offsets[i1], h.bass_note + offsets[i2]};
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(basses[k].start_frame, bench.frame(bar, steps[k], true));
    EXPECT_EQ(basses[k].pitch, pitches[k]);
    EXPECT_FLOAT_EQ(basses[k].note.seconds, 1.6f * bench.plan.seconds_per_beat);
    EXPECT_EQ(basses[k].note.gain, 0.8f);
    EXPECT_EQ(basses[k].note.drive, 1.3f);
  }
  const auto booms = samples_named(bench.events, kDrumsStem, "boom");
  ASSERT_EQ(booms.size(), 3u);
  EXPECT_EQ(booms[0].semitones, -2.0f);
  // The boom reuses the gain drawn for its kick, so a boom adds no draw of its own.
  EXPECT_EQ(booms[0].note.gain, 0.5f * g0);
  EXPECT_EQ(booms[1].note.gain, 0.5f * g1);
  EXPECT_EQ(booms[1].note.cutoff, 900.0f);
  // In the cold style the boom takes the place of the kick recording.
  EXPECT_TRUE(samples_named(bench.events, kDrumsStem, "kick").empty());

  // The odd-bar timpani figure stands in for the hats and draws nothing.
  const auto timps = samples_named(bench.events, kDrumsStem, "timp");
  ASSERT_EQ(timps.size(), 4u);
  EXPECT_EQ(timps[2].start, bench.frame(bar, 11.0f, true));
  EXPECT_EQ(timps[3].note.pan, 0.5f);
  EXPECT_TRUE(samples_named(bench.events, kDrumsStem, "hat").empty());
}

// Repeats the draws on a copy in the order kicks, backbeat snares, hats. Each recorded gain must
// equal the next humanised gain times the level of its part, so swapping two parts, or adding a
// draw between them, makes the comparison fail from that point on.
TEST(DrumParts, DrawsRunKicksThenBackbeatThenHats) {
  BarBench bench(full_bank(), selector_of(Style::soul), 1);
  bench.plan.kick_pattern = kick_patterns(Style::soul)[0];  // even bars: 0, 7, 10
  const std::uint64_t bar = 14;                             // chorus: eight hats
  BeatRng replay = bench.comp.voice_rng;
  compose_drums(bar, bench.plan, bench.harmony(bar), bench.comp);

  const auto kicks = samples_named(bench.events, kDrumsStem, "kick");
  ASSERT_EQ(kicks.size(), 3u);
  // EXPECT_EQ evaluates its arguments once, so each hit moves the replay on by exactly one gain.
  for (const auto& kick : kicks) EXPECT_EQ(kick.note.gain, humanize_gain(replay));
  std::vector<float> backbeat_gains;
  for (const auto& s : samples_named(bench.events, kDrumsStem, "snare")) {
    // Ghost and fill snares share the recording name but last 0.2 s, so the length picks out the
    // backbeat.
    if (s.note.max_seconds == 0.45f) backbeat_gains.push_back(s.note.gain);
  }
  ASSERT_EQ(backbeat_gains.size(), 2u);
  for (const float gain : backbeat_gains) EXPECT_EQ(gain, 0.85f * humanize_gain(replay));
  const auto hats = samples_named(bench.events, kDrumsStem, "hat");
  ASSERT_EQ(hats.size(), 8u);
  for (std::size_t i = 0; i < hats.size(); ++i) {
    // Even indices fall on the beat and are louder, at 0.34. Odd ones fall between beats, at 0.22.
    EXPECT_EQ(hats[i].note.gain, humanize_gain(replay) * (i % 2 == 0 ? 0.34f : 0.22f)) << i;
  }
  // Shakers and ghost notes have fixed gains, so whichever of them sound in this bar must leave
  // the generator alone.
  EXPECT_EQ(bench.comp.voice_rng.state, replay.state);  // and nothing else draws
}

TEST(DrumParts, IndustrialKickStartsASineBassOnTheBassNote) {
  BarBench bench(full_bank(), selector_of(Style::industrial), 4, 8000.0f);
  // Both bars are in the chorus, one even and one odd, because the brake depends on the parity and
  // the hats do not.
  for (std::uint64_t bar : {12u, 13u}) {
    bench.events.clear();
    const BarHarmony h = bench.harmony(bar);
    compose_drums(bar, bench.plan, h, bench.comp);
    const auto kicks = samples_named(bench.events, kDrumsStem, "kick");
    const auto basses = test::events_of<SineBassEvent>(bench.events);
    ASSERT_EQ(kicks.size(), basses.size());
    for (std::size_t k = 0; k < kicks.size(); ++k) {
      // Kicks and basses are recorded in the same order, so equal indices belong to the same hit.
      EXPECT_EQ(basses[k].start_frame, kicks[k].start);
      EXPECT_EQ(basses[k].pitch, h.bass_note);
      EXPECT_EQ(basses[k].note.drive, 5.0f);
    }
    // Chorus hats: eight straight eighths, no draws; the brake only in odd bars.
    const auto hats = samples_named(bench.events, kDrumsStem, "hat");
    ASSERT_EQ(hats.size(), 8u);
    // Eighths are two steps apart, so hat 3 is on step 6.
    EXPECT_EQ(hats[3].start, bench.frame(bar, 6.0f, false));
    EXPECT_EQ(hats[3].semitones, -3.0f);
    EXPECT_EQ(samples_named(bench.events, kDrumsStem, "brake").size(), bar % 2 == 1 ? 2u : 0u);
  }
  // Bar 5 has drums but lies outside the chorus, so the industrial hats stay out.
  bench.events.clear();
  compose_drums(5, bench.plan, bench.harmony(5), bench.comp);
  EXPECT_TRUE(samples_named(bench.events, kDrumsStem, "hat").empty());
}

// One bar's expected hats. The hat draw decides between quarters and eighths outside the chorus,
// while the chorus has eighths with either draw. The steps include the open hat where there is
// one.
struct HatCase {
  float hat_draw;
  std::uint64_t bar;
  std::vector<float> steps;
  bool open_hat_last;
  std::size_t shakers;
};

std::ostream& operator<<(std::ostream& os, const HatCase& c) {
  return os << "hat_draw " << c.hat_draw << " bar " << c.bar;
}

class SoulHats : public ::testing::TestWithParam<HatCase> {};

TEST_P(SoulHats, StrideAndOpenHatFollowTheSection) {
  const HatCase& c = GetParam();
  BarBench bench(full_bank(), selector_of(Style::soul), 1, 8000.0f);
  bench.plan.hat_draw = c.hat_draw;
  compose_drums(c.bar, bench.plan, bench.harmony(c.bar), bench.comp);
  auto hats = samples_named(bench.events, kDrumsStem, "hat");
  const auto open = samples_named(bench.events, kDrumsStem, "ohat");
  ASSERT_EQ(open.size(), c.open_hat_last ? 1u : 0u);
  // The open hat has its own recording name but takes the last eighth of the bar, so adding it at
  // the end restores the order in time.
  if (c.open_hat_last) hats.push_back(open[0]);
  ASSERT_EQ(hats.size(), c.steps.size());
  for (std::size_t k = 0; k < hats.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(hats[k].start, bench.frame(c.bar, c.steps[k], false));
    // Steps 2, 6, 10 and 14 lie between beats and leave a remainder of 2. Quarter hats fall on
    // multiples of 4, so all of them are loud.
    const bool odd_eighth = static_cast<int>(c.steps[k]) % 4 == 2;
    const float factor = odd_eighth ? 0.22f : 0.34f;
    EXPECT_GE(hats[k].note.gain, 0.94f * factor);
    EXPECT_LE(hats[k].note.gain, 1.06f * factor);
  }
  const auto shakers = samples_named(bench.events, kDrumsStem, "shk");
  ASSERT_EQ(shakers.size(), c.shakers);
  if (c.shakers > 0) {
    // The shakers fill the odd sixteenths between the eighth hats, so the first one is on step 1
    // and is swung.
    EXPECT_EQ(shakers[0].start, bench.frame(c.bar, 1.0f, true));
  }
}

const std::vector<float> kQuarters{0, 4, 8, 12};
const std::vector<float> kEighths{0, 2, 4, 6, 8, 10, 12, 14};

INSTANTIATE_TEST_SUITE_P(
    Sections, SoulHats,
    ::testing::Values(HatCase{0.7f, 5, kQuarters, false, 0}, HatCase{0.7f, 20, kQuarters, false, 0},
                      HatCase{0.7f, 12, kEighths, false, 8}, HatCase{0.7f, 13, kEighths, true, 8},
                      HatCase{0.3f, 5, kEighths, true, 0}, HatCase{0.3f, 4, kEighths, false, 0}));

// The delay is 4 ms in whole frames: 44100 * 0.004 = 176.4 becomes 176, 48000 gives 192 and 8000
// gives 32.
struct DelayCase {
  float sample_rate;
  std::uint64_t delay;
};

std::ostream& operator<<(std::ostream& os, const DelayCase& c) {
  return os << c.sample_rate << " Hz";
}

class SnareDelay : public ::testing::TestWithParam<DelayCase> {};

TEST_P(SnareDelay, BackbeatIsFourMillisecondsLate) {
  BarBench bench(full_bank(), selector_of(Style::orchestra), 7, GetParam().sample_rate);
  compose_drums(6, bench.plan, bench.harmony(6), bench.comp);
  const auto snares = samples_named(bench.events, kDrumsStem, "snare");
  std::vector<std::uint64_t> backbeats;
  for (const auto& s : snares) {
    if (s.note.max_seconds == 0.45f) backbeats.push_back(s.start);
  }
  ASSERT_EQ(backbeats.size(), 2u);
  // The delay is added after the step has been turned into a frame, so the grid itself does not
  // move.
  EXPECT_EQ(backbeats[0], bench.frame(6, 4.0f, false) + GetParam().delay);
  EXPECT_EQ(backbeats[1], bench.frame(6, 12.0f, false) + GetParam().delay);
}

INSTANTIATE_TEST_SUITE_P(Rates, SnareDelay,
                         ::testing::Values(DelayCase{44100.0f, 176}, DelayCase{48000.0f, 192},
                                           DelayCase{8000.0f, 32}));

TEST(DrumParts, GospelClapsReplaceTheSnareOutsideTheChorus) {
  BarBench bench(full_bank(), selector_of(Style::gospel), 9, 8000.0f);
  const std::uint64_t delay = 32;
  // Bar 6 lies outside the chorus and has claps; bar 14 is in the chorus and has the snare.
  for (std::uint64_t bar : {6u, 14u}) {
    SCOPED_TRACE(bar);
    bench.events.clear();
    compose_drums(bar, bench.plan, bench.harmony(bar), bench.comp);
    const auto tambs = samples_named(bench.events, kDrumsStem, "tamb");
    std::size_t backbeat_snares = 0;
    for (const auto& s : samples_named(bench.events, kDrumsStem, "snare")) {
      backbeat_snares += s.note.max_seconds == 0.45f ? 1 : 0;
    }
    const std::uint64_t beat2 = bench.frame(bar, 4.0f, false) + delay;
    if (bar == 6) {
      EXPECT_EQ(backbeat_snares, 0u);
      ASSERT_EQ(tambs.size(), 6u);  // two claps and the layer, twice
      EXPECT_EQ(tambs[0].start, beat2);
      EXPECT_EQ(tambs[0].semitones, -5.0f);
      EXPECT_EQ(tambs[0].note.pan, -0.4f);
      // Each clap is a pair: a second hit 260 frames after the first, on the other side. Both have
      // the same gain, so a pair sounds like one clap spread across the stereo field.
      EXPECT_EQ(tambs[1].start, beat2 + 260);
      EXPECT_EQ(tambs[1].note.pan, 0.4f);
      EXPECT_EQ(tambs[1].note.gain, tambs[0].note.gain);
      // The tambourine layer comes after the pair in the list but starts together with the first
      // clap. It is recognised by its pitch of -3, against -5 for the claps.
      EXPECT_EQ(tambs[2].start, beat2);
      EXPECT_EQ(tambs[2].semitones, -3.0f);
    } else {
      EXPECT_EQ(backbeat_snares, 2u);
      // In the chorus the claps are gone and the layer remains, once for each backbeat.
      ASSERT_EQ(tambs.size(), 2u);
      EXPECT_EQ(tambs[0].semitones, -3.0f);
    }
  }
}

struct SnareColourCase {
  Style style;
  float pitch;
  float send;
};

std::ostream& operator<<(std::ostream& os, const SnareColourCase& c) {
  return os << profile_of(c.style).style_key;
}

class SnareColour : public ::testing::TestWithParam<SnareColourCase> {};

TEST_P(SnareColour, PitchAndSendFollowTheStyle) {
  const SnareColourCase& c = GetParam();
  BarBench bench(full_bank(), selector_of(c.style), 3, 8000.0f);
  // A chorus bar is needed here, because gospel plays no backbeat snare outside it.
  compose_drums(14, bench.plan, bench.harmony(14), bench.comp);
  std::size_t seen = 0;
  for (const auto& s : samples_named(bench.events, kDrumsStem, "snare")) {
    if (s.note.max_seconds != 0.45f) continue;
    ++seen;
    EXPECT_EQ(s.semitones, c.pitch);
    EXPECT_EQ(s.note.send, c.send);
    EXPECT_EQ(s.note.cutoff, 16000.0f);
  }
  // Without this count the test would pass with no backbeat found, since the loop checks only the
  // snares that match.
  EXPECT_EQ(seen, 2u);
}

INSTANTIATE_TEST_SUITE_P(Styles, SnareColour,
                         ::testing::Values(SnareColourCase{Style::soul, 1.0f, 0.12f},
                                           SnareColourCase{Style::orchestra, 0.0f, 0.12f},
                                           SnareColourCase{Style::stadium, 0.0f, 0.12f},
                                           SnareColourCase{Style::cold, -4.0f, 0.55f},
                                           SnareColourCase{Style::maximal, 0.0f, 0.35f},
                                           SnareColourCase{Style::industrial, 0.0f, 0.05f},
                                           SnareColourCase{Style::gospel, 0.0f, 0.30f}));

// One hit of a bar and every argument it is rendered with.
struct DrumHitCase {
  const char* what;
  Style style;
  std::uint64_t bar;
  const char* name;
  std::size_t index;  // among this bar's hits of that recording name
  // Counted in sixteenths from the start of the bar, 0 to 15.
  float step;
  bool swing;
  bool behind_backbeat;   // starts the 4 ms snare delay late
  std::uint64_t variant;  // the plan asks for kick and snare variant 1
  float semitones;
  float max_seconds;
  // For a humanised hit this is the level before the random factor, so the recorded gain may lie 6
  // percent to either side.
  float gain;  // times the humanised gain when `humanized`
  bool humanized;
  float pan;
  float send;
  float cutoff;
};

std::ostream& operator<<(std::ostream& os, const DrumHitCase& c) { return os << c.what; }

class DrumHit : public ::testing::TestWithParam<DrumHitCase> {};

// Composes one bar with the optional parts switched on and picks out a single hit by name and
// order. The exact recording is compared as well as the numbers, so a hit with the right settings
// but the wrong variant fails.
TEST_P(DrumHit, IsRenderedWithItsOwnArguments) {
  const DrumHitCase& c = GetParam();
  BarBench bench(full_bank(), selector_of(c.style), 3, 8000.0f);
  bench.plan.ghost_draw = 0.0f;  // ghost notes on
  bench.plan.hat_draw = 0.0f;    // eighth-note hats everywhere
  bench.plan.kick_variant = 1;
  bench.plan.snare_variant = 1;
  compose_drums(c.bar, bench.plan, bench.harmony(c.bar), bench.comp);

  // These pointers lead into bench.events, so nothing may be composed or cleared after this until
  // the checks are done.
  std::vector<const SampleVoiceEvent*> hits;
  for (const VoiceEvent& e : bench.events) {
    const auto* s = std::get_if<SampleVoiceEvent>(&e);
    if (s != nullptr && s->stem == kDrumsStem && s->entry != nullptr && s->entry->name == c.name) {
      hits.push_back(s);
    }
  }
  // Has to stop the test, because the next line indexes the list with the same number.
  ASSERT_LT(c.index, hits.size());
  const SampleVoiceEvent& hit = *hits[c.index];
  const auto named = entries_named(full_bank(), c.name);
  ASSERT_FALSE(named.empty());
  // Variants wrap round the recordings that share the name, so variant 1 falls back to entry 0
  // when the bank has just one.
  EXPECT_EQ(hit.entry, named[c.variant % named.size()]);
  const std::uint64_t delay = c.behind_backbeat ? 32 : 0;  // 4 ms at 8000 Hz
  EXPECT_EQ(hit.start_frame, bench.frame(c.bar, c.step, c.swing) + delay);
  EXPECT_EQ(hit.semitones, c.semitones);
  EXPECT_EQ(hit.note.max_seconds, c.max_seconds);
  if (c.humanized) {
    EXPECT_GE(hit.note.gain, 0.94f * c.gain);
    EXPECT_LE(hit.note.gain, 1.06f * c.gain);
  } else {
    EXPECT_EQ(hit.note.gain, c.gain);
  }
  EXPECT_EQ(hit.note.pan, c.pan);
  EXPECT_EQ(hit.note.send, c.send);
  EXPECT_EQ(hit.note.cutoff, c.cutoff);
}

using S = Style;
// clang-format off
const DrumHitCase kDrumHits[] = {
    // what, style, bar, name, index, step, swing, behind backbeat, variant,
    //  semitones, max seconds, gain, humanized, pan, send, cutoff
    {"kick", S::orchestra, 6, "kick", 0, 0, false, false, 1,
     0, 1.0f, 1.0f, true, 0, 0, 20000},
    {"industrial kick", S::industrial, 7, "kick", 0, 0, false, false, 1,
     0, 1.0f, 1.0f, true, 0, 0, 20000},
    {"cold boom", S::cold, 6, "boom", 0, 0, false, false, 0,
     -2, 0.5f, 0.5f, true, 0, 0, 900},
    {"backbeat snare", S::soul, 6, "snare", 1, 12, false, true, 1,
     1, 0.45f, 0.85f, true, 0, 0.12f, 16000},
    {"stadium tambourine", S::stadium, 6, "tamb", 1, 12, false, true, 0,
     -3, 0.2f, 0.3f, true, 0.2f, 0.15f, 12000},
    {"gospel clap", S::gospel, 6, "tamb", 0, 4, false, true, 0,
     -5, 0.2f, 0.35f, true, -0.4f, 0.3f, 9000},
    {"industrial brake", S::industrial, 13, "brake", 1, 12, false, true, 0,
     0, 0.4f, 0.5f, false, -0.2f, 0.1f, 12000},
    {"ghost snare", S::maximal, 6, "snare", 2, 7, true, false, 1,
     1, 0.2f, 0.16f, false, 0.05f, 0, 6000},
    {"closed hat", S::soul, 5, "hat", 1, 2, false, false, 0,
     0, 0.4f, 0.22f, true, 0.15f, 0.02f, 15000},
    {"open hat", S::gospel, 13, "ohat", 0, 14, false, false, 0,
     0, 0.4f, 0.22f, true, 0.15f, 0.02f, 15000},
    {"shaker", S::soul, 12, "shk", 1, 3, true, false, 0,
     0, 0.2f, 0.12f, false, -0.35f, 0.05f, 12000},
    {"industrial hat", S::industrial, 12, "hat", 2, 4, false, false, 0,
     -3, 0.1f, 0.3f, false, 0.1f, 0, 14000},
    {"cold timpani", S::cold, 5, "timp", 3, 14, false, false, 3,
     12, 0.4f, 0.28f, false, 0.5f, 0.5f, 4000},
    {"fill", S::maximal, 7, "snare", 3, 13, true, false, 1,
     0, 0.2f, 0.3f, false, 0, 0.1f, 14000},
    {"crash", S::gospel, 12, "crash", 0, 0, false, false, 0,
     0, 2.2f, 0.4f, false, -0.2f, 0.2f, 14000},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Hits, DrumHit, ::testing::ValuesIn(kDrumHits));

// The ghost draw belongs to the plan and not to a bar, so either every drum bar has the ghost note
// or none has. The two values lie on either side of the 0.6 limit. Stadium has no ghosts with
// either of them.
TEST(DrumParts, GhostSnareIsAllOrNothingPerBeat) {
  for (const float ghost : {0.5f, 0.7f}) {
    for (const Style style : {Style::soul, Style::stadium}) {
      BarBench bench(full_bank(), selector_of(style), 1, 8000.0f);
      bench.plan.ghost_draw = ghost;
      const bool expected = ghost < 0.6f && style == Style::soul;
      for (std::uint64_t bar = 4; bar < 22; ++bar) {
        bench.events.clear();
        compose_drums(bar, bench.plan, bench.harmony(bar), bench.comp);
        std::size_t ghosts = 0;
        for (const auto& s : samples_named(bench.events, kDrumsStem, "snare")) {
          // The fixed gain of 0.16 sets ghosts apart from the other snares in the bar.
          if (s.note.gain == 0.16f) {
            ++ghosts;
            EXPECT_EQ(s.start, bench.frame(bar, 7.0f, true));
            EXPECT_EQ(s.semitones, 1.0f);
          }
        }
        EXPECT_EQ(ghosts, expected ? 1u : 0u) << ghost << " " << style_index(style) << " " << bar;
      }
    }
  }
}

// Maximal plays the fill and cold does not, while the crash comes in both styles.
TEST(DrumParts, FillsCloseBarsSevenAndFifteenAndCrashesOpenFourAndTwelve) {
  for (const Style style : {Style::maximal, Style::cold}) {
    BarBench bench(full_bank(), selector_of(style), 11, 8000.0f);
    for (std::uint64_t bar = 0; bar < 24; ++bar) {
      SCOPED_TRACE(::testing::Message() << "style " << style_index(style) << " bar " << bar);
      bench.events.clear();
      compose_drums(bar, bench.plan, bench.harmony(bar), bench.comp);
      std::vector<PlacedSample> fill;
      for (const auto& s : samples_named(bench.events, kDrumsStem, "snare")) {
        // Ghost snares are 0.2 s long too but have no send, so both values are needed to pick out
        // the fill.
        if (s.note.max_seconds == 0.2f && s.note.send == 0.1f) fill.push_back(s);
      }
      const bool wants_fill = (bar == 7 || bar == 15) && style != Style::cold;
      ASSERT_EQ(fill.size(), wants_fill ? 3u : 0u);
      if (wants_fill) {
        // Steps 13 and 15 are odd sixteenths and swing; step 14 stays on the grid.
        EXPECT_EQ(fill[0].start, bench.frame(bar, 13.0f, true));
        EXPECT_EQ(fill[1].start, bench.frame(bar, 14.0f, false));
        EXPECT_EQ(fill[2].start, bench.frame(bar, 15.0f, true));
        EXPECT_EQ(fill[2].semitones, -2.0f);
        EXPECT_EQ(fill[2].note.gain, 0.54f);
      }
      const auto crashes = samples_named(bench.events, kDrumsStem, "crash");
      // Here == binds tighter than ||, which binds tighter than ?:, so this reads as one crash in
      // bar 4 or 12 and none elsewhere.
      ASSERT_EQ(crashes.size(), bar == 4 || bar == 12 ? 1u : 0u);
      if (!crashes.empty()) {
        EXPECT_EQ(crashes[0].start, bench.frame(bar, 0.0f, false));
      }
    }
  }
}

// Plays the same bars with a full and an empty bank. A missing recording may silence a hit but
// must not skip its draw, or the rest of the beat would depend on which recordings the bank holds.
TEST(DrumParts, MissingRecordingsSilenceHitsButKeepEveryDraw) {
  const SampleBank empty = test::make_bank({});
  for (std::size_t s = 0; s < kStyleCount; ++s) {
    BarBench full(full_bank(), s, 21, 8000.0f);
    BarBench bare(empty, s, 21, 8000.0f);
    // The chop count enters the setup; start both from the same plan and state.
    bare.plan = full.plan;
    bare.comp.voice_rng = full.comp.voice_rng;
    for (std::uint64_t bar = 4; bar < 22; ++bar) {
      compose_drums(bar, full.plan, full.harmony(bar), full.comp);
      compose_drums(bar, bare.plan, bare.harmony(bar), bare.comp);
      ASSERT_EQ(full.comp.voice_rng.state, bare.comp.voice_rng.state) << s << " " << bar;
    }
    // Kick times are noted even when there is no kick recording to play.
    EXPECT_EQ(full.comp.kick_frames, bare.comp.kick_frames);
    EXPECT_FALSE(samples_of(full.events, kDrumsStem).empty());
    // Looks at sampled voices only, because sine basses are events of another type and are not
    // covered by this check.
    EXPECT_TRUE(samples_of(bare.events, kDrumsStem).empty());
  }
}

TEST(DrumParts, KickPatternPositionsSplitOverTwoBars) {
  BarBench bench(full_bank(), selector_of(Style::soul), 1, 8000.0f);
  bench.plan.kick_pattern = kick_patterns(Style::soul)[0];  // 0, 7, 10, 16, 26
  compose_drums(8, bench.plan, bench.harmony(8), bench.comp);
  compose_drums(9, bench.plan, bench.harmony(9), bench.comp);
  // Positions 0, 7 and 10 belong to the even bar. Positions 16 and 26 become steps 0 and 10 of the
  // odd bar. Step 7 is the one that swings.
  EXPECT_EQ(bench.comp.kick_frames,
            (std::vector<std::uint64_t>{bench.frame(8, 0, false), bench.frame(8, 7, true),
                                        bench.frame(8, 10, false), bench.frame(9, 0, false),
                                        bench.frame(9, 10, false)}));
  // Composing must leave the pattern in the plan as it was, since later bars read it again.
  EXPECT_EQ(to_vector(bench.plan.kick_pattern), (std::vector<float>{0, 7, 10, 16, 26}));
}

}  // namespace
}  // namespace tarvoku
