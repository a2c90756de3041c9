// Sample voices: what one note writes, its front ends by name and by pitch,
// deferred recording, and the replay of recorded notes over frame ranges.
#include "tarvoku/stem_buffers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "runtime/frame_progress.h"
#include "tarvoku/voice_replay.h"
#include "compose/composition.h"
#include "immediate_voices.h"
#include "test_bank.h"

namespace tarvoku {
namespace {

using test::render_named_sample;
using test::render_pitched_sample;
using test::render_sample;

using test::make_bank;
using test::TestRegion;

// Checks the floats that notes leave in the stems and the send. Small banks are built from made-up
// regions, and a note is either rendered at once or placed in a composition as an event and
// replayed later by render_voice_events. The early tests compare single notes with values worked
// out by hand; the later ones demand the same bits from the replay as from rendering at once, for
// several thread counts. Since notes are added to what a buffer holds, the order of the notes
// matters to the rounding, and both routes must be given the same order.
std::vector<float> constant(std::size_t n, float v) { return std::vector<float>(n, v); }

// Values that tell every sample apart, on a 1/1024 grid.
std::vector<float> distinct(std::size_t n) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    // 37 and 101 share no factor, so the first 101 samples all differ and then the pattern
    // repeats. The numerators run from -50 to 50; dividing by a power of two is exact, which lets
    // tests compare with equality.
    v[i] = static_cast<float>(static_cast<int>((i * 37) % 101) - 50) / 1024.0f;
  }
  return v;
}

std::vector<float> ramp(std::size_t n, float slope) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i) * slope;
  return v;
}

StemBuffers buffers_for(const SampleBank& bank, std::uint64_t loop_frames, float rate) {
  return make_stem_buffers(bank, loop_frames, rate);
}

// Stems are interleaved: frame f has its left float at 2f and its right one at 2f + 1, so a loop
// of 100 frames takes 200 floats.
float left(const StemBuffers& b, std::uint32_t stem, std::uint64_t f) { return b.stems[stem][2 * f]; }
float right(const StemBuffers& b, std::uint32_t stem, std::uint64_t f) {
  return b.stems[stem][2 * f + 1];
}

// Negative zero passes as zero here, while a NaN counts as sound because it compares unequal to 0.
// Use same_bytes where the sign of a zero matters.
bool all_zero(const std::vector<float>& v) {
  for (float x : v) {
    if (x != 0.0f) return false;
  }
  return true;
}

// A note with just a time and a gain set; pan, send and cutoff keep the defaults of SampleNote.
// The default 100 seconds is longer than any region given to it here lasts, so the region or the
// loop end stops the note instead.
SampleNote plain(float gain, float max_seconds = 100.0f) {
  SampleNote note;
  note.max_seconds = max_seconds;
  note.gain = gain;
  return note;
}

TEST(StemBuffers, StartZeroedWithTheGivenValues) {
  const SampleBank bank = make_bank({{"x", 0.0f, constant(8, 0.5f)}});
  const StemBuffers b = make_stem_buffers(bank, 100, 44100.0f);
  for (const auto& stem : b.stems) {
    EXPECT_EQ(stem.size(), 200u);
    EXPECT_TRUE(all_zero(stem));
  }
  EXPECT_EQ(b.send.size(), 200u);
  EXPECT_TRUE(all_zero(b.send));
  EXPECT_TRUE(b.kick_frames.empty());
  // The buffers point at the caller's bank rather than holding a copy, so a bank has to outlive
  // the buffers made from it.
  EXPECT_EQ(b.bank, &bank);
  EXPECT_EQ(b.loop_frames, 100u);
  EXPECT_EQ(b.sample_rate, 44100.0f);
}

// At 32000 with no transposition the step is exactly 1, so each read falls on a sample and the
// cubic returns that sample unchanged. That is why the part before the fade can be compared with
// equality.
TEST(SampleVoice, AtTheBankRateCopiesTheRecordingThenFades) {
  const std::vector<float> rec = distinct(64);
  const SampleBank bank = make_bank({{"x", 0.0f, rec}});
  StemBuffers b = buffers_for(bank, 200, 32000.0f);
  render_sample(b, kMusicStem, 0, 64, 10, 0.0f, plain(0.5f));
  // n = 62 frames; F = min(640, 31) = 31: full level for frames 0..30.
  for (std::uint64_t j = 0; j < 31; ++j) {
    SCOPED_TRACE(j);
    EXPECT_EQ(left(b, kMusicStem, 10 + j), 0.5f * rec[j]);
    EXPECT_EQ(right(b, kMusicStem, 10 + j), 0.5f * rec[j]);
  }
  for (std::uint64_t j = 31; j < 62; ++j) {
    SCOPED_TRACE(j);
    // The fade runs from 31/31 at frame 31 down to 1/31 at frame 61, so even the last frame still
    // sounds. The product is rounded on the way, hence the tolerance below.
    const float e = static_cast<float>(62 - j) / 31.0f;
    EXPECT_NEAR(left(b, kMusicStem, 10 + j), 0.5f * e * rec[j], 1e-7f);
  }
  for (std::uint64_t f = 0; f < 200; ++f) {
    if (f >= 10 && f < 72) continue;
    EXPECT_EQ(left(b, kMusicStem, f), 0.0f) << f;
  }
  for (std::uint32_t s : {kDrumsStem, kBassStem, kVoiceStem}) EXPECT_TRUE(all_zero(b.stems[s]));
  EXPECT_TRUE(all_zero(b.send));
}

// The step is 2^(semitones / 12) * 32000 / rate: an octave up at 48000 gives 2 * 2/3 = 4/3 samples
// a frame, and 200 / (4/3) = 150 frames.
struct StepCase {
  float rate;
  float semitones;
  double step;
  std::uint64_t frames;  // floor(200 / step)
};

class SampleVoiceStep : public ::testing::TestWithParam<StepCase> {};

// Catmull-Rom reproduces a straight line exactly, so a ramp shows where the
// read position is at every frame.
TEST_P(SampleVoiceStep, ReadsTheRecordingAtItsStep) {
  const StepCase c = GetParam();
  const SampleBank bank = make_bank({{"ramp", 0.0f, ramp(202, 1.0f / 256.0f)}});
  StemBuffers b = buffers_for(bank, 1000, c.rate);
  render_sample(b, kDrumsStem, 0, 202, 0, c.semitones, plain(1.0f));
  std::uint64_t sounded = 0;
  for (std::uint64_t f = 0; f < 1000; ++f) {
    // Keeps the position after the last nonzero frame instead of counting nonzero ones: frame 0
    // reads the ramp's first sample, which is 0, and a plain count would come out one short.
    if (left(b, kDrumsStem, f) != 0.0f) sounded = f + 1;
  }
  EXPECT_EQ(sounded, c.frames);
  // Away from the region's first sample and before the fade.
  const std::uint64_t fade = static_cast<std::uint64_t>(std::min(0.02 * c.rate, c.frames / 2.0));
  for (std::uint64_t j = 3; j + fade + 2 < c.frames; ++j) {
    SCOPED_TRACE(j);
    EXPECT_NEAR(left(b, kDrumsStem, j), static_cast<double>(j) * c.step / 256.0, 2e-5);
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, SampleVoiceStep,
                         ::testing::Values(StepCase{48000.0f, 0.0f, 2.0 / 3.0, 300},
                                           StepCase{48000.0f, 12.0f, 4.0 / 3.0, 150},
                                           StepCase{32000.0f, 0.0f, 1.0, 200},
                                           StepCase{16000.0f, -12.0f, 1.0, 200},
                                           StepCase{32000.0f, 7.0f, 1.4983071, 133}));

// The note alone would last 998 frames and begin to fade at frame 499. The loop end cuts it after
// ten, and the fade is not moved forward to meet the cut, so all ten stay at full level.
TEST(SampleVoice, ANoteTenFramesBeforeTheLoopEndWritesTenFramesWithoutFade) {
  const SampleBank bank = make_bank({{"flat", 0.0f, constant(1000, 0.5f)}});
  StemBuffers b = buffers_for(bank, 100, 32000.0f);
  render_sample(b, kBassStem, 0, 1000, 90, 0.0f, plain(1.0f));
  for (std::uint64_t f = 0; f < 90; ++f) EXPECT_EQ(left(b, kBassStem, f), 0.0f) << f;
  for (std::uint64_t f = 90; f < 100; ++f) {
    EXPECT_EQ(left(b, kBassStem, f), 0.5f) << f;
    EXPECT_EQ(right(b, kBassStem, f), 0.5f) << f;
  }
}

TEST(SampleVoice, FiltersBelowCutoff15000Only) {
  const SampleBank bank = make_bank({{"flat", 0.0f, constant(400, 0.5f)}});
  auto first_frame = [&](float cutoff) {
    // Fresh buffers for every cutoff, because notes add up and an earlier one would raise the
    // frame that is read.
    StemBuffers b = buffers_for(bank, 400, 32000.0f);
    SampleNote note = plain(1.0f);
    note.cutoff = cutoff;
    render_sample(b, kMusicStem, 0, 400, 0, 0.0f, note);
    return left(b, kMusicStem, 0);
  };
  EXPECT_EQ(first_frame(15000.0f), 0.5f);
  EXPECT_EQ(first_frame(20000.0f), 0.5f);
  // Two one-poles in series start a step at c^2 of its height.
  const float at_14999 = first_frame(14999.0f);
  EXPECT_LT(at_14999, 0.5f * 0.95f);
  EXPECT_GT(at_14999, 0.5f * 0.85f);
  EXPECT_LT(first_frame(100.0f), 0.5f * 0.001f);
}

TEST(SampleVoice, LowPassSettlesOnTheRecordingLevel) {
  const SampleBank bank = make_bank({{"flat", 0.0f, constant(4000, 0.5f)}});
  StemBuffers b = buffers_for(bank, 4000, 32000.0f);
  SampleNote note = plain(1.0f);
  note.cutoff = 2000.0f;
  render_sample(b, kMusicStem, 0, 4000, 0, 0.0f, note);
  // Frame 500 is late enough for both one-poles to have settled and well before the fade, which
  // begins 640 frames ahead of the note's end at 3998.
  EXPECT_NEAR(left(b, kMusicStem, 500), 0.5f, 1e-6f);
}

struct PanCase {
  float pan;
  float left_gain;
  float right_gain;
};

class SampleVoicePan : public ::testing::TestWithParam<PanCase> {};

TEST_P(SampleVoicePan, AttenuatesOnlyTheFarSide) {
  const PanCase c = GetParam();
  const SampleBank bank = make_bank({{"flat", 0.0f, constant(100, 0.5f)}});
  StemBuffers b = buffers_for(bank, 100, 32000.0f);
  // The same note without a pan is the yardstick, so the fade and the gain cancel out and just the
  // pan's two factors remain to be checked.
  render_sample(b, kVoiceStem, 0, 100, 0, 0.0f, plain(0.8f));
  StemBuffers panned = buffers_for(bank, 100, 32000.0f);
  SampleNote note = plain(0.8f);
  note.pan = c.pan;
  render_sample(panned, kVoiceStem, 0, 100, 0, 0.0f, note);
  for (std::uint64_t f = 0; f < 100; ++f) {
    SCOPED_TRACE(f);
    EXPECT_NEAR(left(panned, kVoiceStem, f), c.left_gain * left(b, kVoiceStem, f), 1e-7f);
    EXPECT_NEAR(right(panned, kVoiceStem, f), c.right_gain * right(b, kVoiceStem, f), 1e-7f);
  }
}

INSTANTIATE_TEST_SUITE_P(Pans, SampleVoicePan,
                         ::testing::Values(PanCase{0.0f, 1.0f, 1.0f}, PanCase{-0.4f, 1.0f, 0.6f},
                                           PanCase{0.4f, 0.6f, 1.0f}, PanCase{1.0f, 0.0f, 1.0f},
                                           PanCase{-1.0f, 1.0f, 0.0f}));

TEST(SampleVoice, SendsTheGivenShareOfThePannedNote) {
  const SampleBank bank = make_bank({{"x", 0.0f, distinct(300)}});
  StemBuffers dry = buffers_for(bank, 300, 48000.0f);
  SampleNote note = plain(0.7f);
  note.pan = 0.3f;
  render_sample(dry, kMusicStem, 0, 300, 5, 3.0f, note);
  EXPECT_TRUE(all_zero(dry.send));

  StemBuffers wet = buffers_for(bank, 300, 48000.0f);
  note.send = 0.3f;
  render_sample(wet, kMusicStem, 0, 300, 5, 3.0f, note);
  // Sending to the reverb bus or not must not change a single float of the stem.
  EXPECT_EQ(wet.stems[kMusicStem], dry.stems[kMusicStem]);
  bool any = false;
  for (std::size_t i = 0; i < wet.send.size(); ++i) {
    // The stem was zero before this one note, so its floats are the panned note itself and the
    // send must be exactly 0.3 times them. With a second note in the stem this equality need not
    // hold.
    EXPECT_EQ(wet.send[i], wet.stems[kMusicStem][i] * 0.3f) << i;
    any = any || wet.send[i] != 0.0f;
  }
  // Without this, a note that wrote nothing at all would pass the loop above.
  EXPECT_TRUE(any);
}

TEST(SampleVoice, AOneFrameNotePlaysAtFullLevel) {
  const SampleBank bank = make_bank({{"x", 0.0f, constant(50, 0.25f)}});
  StemBuffers b = buffers_for(bank, 10, 32000.0f);
  // 1.5 frames of time are cut down to one whole frame. The fade is at least one frame long, so
  // that frame has level 1 / 1 and the output is 2.0 * 0.25 = 0.5.
  render_sample(b, kDrumsStem, 0, 50, 3, 0.0f, plain(2.0f, 1.5f / 32000.0f));
  EXPECT_EQ(left(b, kDrumsStem, 3), 0.5f);
  EXPECT_EQ(right(b, kDrumsStem, 3), 0.5f);
  EXPECT_EQ(left(b, kDrumsStem, 4), 0.0f);
}

TEST(SampleVoice, AddsToWhatIsThere) {
  const SampleBank bank = make_bank({{"x", 0.0f, constant(50, 0.25f)}});
  StemBuffers b = buffers_for(bank, 100, 32000.0f);
  render_sample(b, kDrumsStem, 0, 50, 0, 0.0f, plain(1.0f));
  render_sample(b, kDrumsStem, 0, 50, 0, 0.0f, plain(1.0f));
  // 0.25 twice makes 0.5; a voice that overwrote the stem would leave 0.25.
  EXPECT_EQ(left(b, kDrumsStem, 0), 0.5f);
}

// Ways for a note to have no frame. A transposition of 120 semitones gives a step of 2^10 = 1024,
// and the 98 readable samples do not last one frame at that step; half a frame of time is likewise
// cut down to zero.
struct SilentCase {
  const char* what;
  std::uint64_t length;
  std::uint64_t start;
  float max_seconds;
  float semitones;
};

class SampleVoiceSilent : public ::testing::TestWithParam<SilentCase> {};

TEST_P(SampleVoiceSilent, PlaysNothing) {
  const SilentCase c = GetParam();
  const SampleBank bank = make_bank({{"x", 0.0f, constant(100, 0.5f)}});
  StemBuffers b = buffers_for(bank, 50, 32000.0f);
  render_sample(b, kDrumsStem, 0, c.length, c.start, c.semitones, plain(1.0f, c.max_seconds));
  for (const auto& stem : b.stems) EXPECT_TRUE(all_zero(stem));
  EXPECT_TRUE(all_zero(b.send));

  // Recorded, the note sounds no frame, so no beat keeps it.
  Composition comp = test::composing_for(b);
  place_sample(comp, kDrumsStem, 0, c.length, c.start, c.semitones, plain(1.0f, c.max_seconds));
  // Placing records the note although it is silent. Taking such notes out is a separate step, done
  // by drop_silent_notes on the recorded list.
  ASSERT_EQ(comp.events.size(), 1u);
  EXPECT_EQ(sounded_frames(b, comp.events[0]), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SampleVoiceSilent,
    ::testing::Values(SilentCase{"start at the loop end", 100, 50, 1.0f, 0.0f},
                      SilentCase{"start past the loop end", 100, 70, 1.0f, 0.0f},
                      SilentCase{"no time", 100, 0, 0.0f, 0.0f},
                      SilentCase{"negative time", 100, 0, -1.0f, 0.0f},
                      SilentCase{"too short for one frame", 100, 0, 0.5f / 32000.0f, 0.0f},
                      SilentCase{"region of two samples", 2, 0, 1.0f, 0.0f},
                      SilentCase{"region outside the bank", 101, 0, 1.0f, 0.0f},
                      SilentCase{"step past the region", 100, 0, 1.0f, 120.0f}),
    [](const auto& info) {
      // GoogleTest allows letters, digits and underscores in the name of a parameterised case, so
      // the spaces of the description have to go. The descriptions must also stay different from
      // each other.
      std::string name = info.param.what;
      for (char& ch : name) {
        if (ch == ' ') ch = '_';
      }
      return name;
    });

// Two samples fewer than the region's length can be read, so three samples are the shortest region
// that sounds at this step: 3 - 2 = 1 frame.
TEST(SampleVoice, RegionOfThreeSamplesPlaysOneFrame) {
  const SampleBank bank = make_bank({{"x", 0.0f, {0.5f, 0.25f, 0.0f}}});
  StemBuffers b = buffers_for(bank, 10, 32000.0f);
  render_sample(b, kDrumsStem, 0, 3, 0, 0.0f, plain(1.0f));
  EXPECT_EQ(left(b, kDrumsStem, 0), 0.5f);
  EXPECT_EQ(left(b, kDrumsStem, 1), 0.0f);
}

// Two entries for each name, interleaved on purpose: variant 1 of \"two\" is the bank's third
// entry, so a lookup that counted entries of other names would pick the wrong level.
SampleBank named_bank() {
  return make_bank({{"two", 0.0f, constant(40, 0.1f)},
                    {"bass", 28.0f, constant(400, 0.3f)},
                    {"two", 0.0f, constant(40, 0.2f)},
                    {"bass", 31.0f, constant(400, 0.4f)}});
}

TEST(NamedSample, TakesTheVariantModuloTheEntries) {
  const SampleBank bank = named_bank();
  // 4 and 5 lie beyond the two entries and wrap round to 0 and 1.
  for (std::uint64_t variant : {0u, 1u, 4u, 5u}) {
    SCOPED_TRACE(variant);
    StemBuffers b = buffers_for(bank, 100, 32000.0f);
    render_named_sample(b, kDrumsStem, "two", variant, 0, 0.0f, plain(1.0f));
    EXPECT_EQ(left(b, kDrumsStem, 0), variant % 2 == 0 ? 0.1f : 0.2f);
  }
}

TEST(NamedSample, AnUnknownNamePlaysNothing) {
  const SampleBank bank = named_bank();
  StemBuffers b = buffers_for(bank, 100, 32000.0f);
  // \"tw\" is the beginning of a name in the bank and \"Bass\" differs from one in its capital
  // alone: a name has to match whole and with its case.
  render_named_sample(b, kDrumsStem, "tw", 0, 0, 0.0f, plain(1.0f));
  render_pitched_sample(b, kDrumsStem, "Bass", 0, 30.0f, plain(1.0f));
  for (const auto& stem : b.stems) EXPECT_TRUE(all_zero(stem));
}

struct PitchCase {
  float pitch;
  float root;
  float value;
};

class PitchedSample : public ::testing::TestWithParam<PitchCase> {};

TEST_P(PitchedSample, PlaysTheNearestRootTransposed) {
  const PitchCase c = GetParam();
  const SampleBank bank = named_bank();
  StemBuffers b = buffers_for(bank, 1000, 32000.0f);
  Composition comp = test::composing_for(b);
  place_pitched_sample(comp, kBassStem, "bass", 7, c.pitch, plain(1.0f));
  const std::vector<VoiceEvent>& events = comp.events;
  ASSERT_EQ(events.size(), 1u);
  const auto& e = std::get<SampleVoiceEvent>(events[0]);
  ASSERT_NE(e.entry, nullptr);
  EXPECT_EQ(e.entry->root_pitch, c.root);
  EXPECT_EQ(e.semitones, c.pitch - c.root);
  EXPECT_EQ(e.start_frame, 7u);
  EXPECT_EQ(e.stem, kBassStem);
  // Placing just records the event; the stems stay silent until something renders it.
  for (const auto& stem : b.stems) EXPECT_TRUE(all_zero(stem));

  // Played at once, the note has the entry's level and the transposed length.
  test::render_pitched_sample(b, kBassStem, "bass", 7, c.pitch, plain(1.0f));
  EXPECT_NEAR(left(b, kBassStem, 7 + 10), c.value, 1e-6f);
  const double step = std::exp2((c.pitch - c.root) / 12.0);
  // 398 is the region's 400 samples less two. Pitch 30 on root 31 steps about 0.944 samples a
  // frame, which gives 421 frames. The last of them is not zero because the fade ends above zero.
  const auto n = static_cast<std::uint64_t>(398.0 / step);
  EXPECT_NE(left(b, kBassStem, 7 + n - 1), 0.0f);
  EXPECT_EQ(left(b, kBassStem, 7 + n), 0.0f);
  EXPECT_EQ(sounded_frames(b, events[0]), n);
}

INSTANTIATE_TEST_SUITE_P(Pitches, PitchedSample,
                         ::testing::Values(PitchCase{30.0f, 31.0f, 0.4f},
                                           PitchCase{29.5f, 28.0f, 0.3f},
                                           PitchCase{29.6f, 31.0f, 0.4f},
                                           PitchCase{20.0f, 28.0f, 0.3f}));

TEST(PlacedNotes, RecordEveryVoiceInCallOrder) {
  const SampleBank bank = named_bank();
  Composition comp;
  comp.bank = &bank;
  comp.voice_rng = BeatRng{12345u};
  SampleNote note = plain(0.5f);
  note.pan = 0.2f;
  note.send = 0.1f;
  note.cutoff = 900.0f;
  place_named_sample(comp, kVoiceStem, "two", 3, 20, 2.0f, note);
  place_sample(comp, kDrumsStem, bank.entries[1].offset, 100, 30, -1.0f, note);
  // The generator's state after the two sample notes and before the saw. Start phases are drawn
  // when the saw is placed, so drawing from this copy must give the same phases.
  const BeatRng before = comp.voice_rng;
  place_supersaw(comp, kMusicStem, 40, 60.0f, SawNote{0.1f, 0.5f, 800.0f, 0.5f, 0.3f, 0.2f});
  place_sine_bass(comp, 50, 36.0f, SineBassNote{0.2f, 0.7f, 1.3f});
  const std::vector<VoiceEvent>& events = comp.events;
  ASSERT_EQ(events.size(), 4u);

  const auto& named = std::get<SampleVoiceEvent>(events[0]);
  // Variant 3 of two entries is 3 % 2 = 1, the second \"two\", which stands at index 2 of the
  // bank.
  EXPECT_EQ(named.entry, &bank.entries[2]);
  EXPECT_EQ(named.sample_offset, bank.entries[2].offset);
  EXPECT_EQ(named.sample_length, bank.entries[2].length);
  EXPECT_EQ(named.semitones, 2.0f);
  EXPECT_EQ(named.note.cutoff, 900.0f);
  const auto& raw = std::get<SampleVoiceEvent>(events[1]);
  // A note placed by offset and length belongs to no entry, so code that reads the entry has to
  // allow for null.
  EXPECT_EQ(raw.entry, nullptr);
  EXPECT_EQ(raw.sample_length, 100u);

  const auto& saw = std::get<SupersawEvent>(events[2]);
  BeatRng expect = before;
  for (float phase : saw.start_phases) EXPECT_EQ(phase, expect.next_f32());
  // Equal states mean the saw drew one value for each start phase and no more, and that the sine
  // bass placed after it drew none.
  EXPECT_EQ(comp.voice_rng.state, expect.state);
  EXPECT_EQ(saw.start_frame, 40u);
  const auto& sine = std::get<SineBassEvent>(events[3]);
  EXPECT_EQ(sine.pitch, 36.0f);
  EXPECT_EQ(sine.note.drive, 1.3f);
}

TEST(SoundedFrames, CountsWhatTheNoteReallyWrites) {
  const SampleBank bank = make_bank({{"x", 0.0f, constant(1002, 0.5f)}});
  StemBuffers b = buffers_for(bank, 2000, 32000.0f);
  auto sample_at = [&](std::uint64_t start, float max_seconds) {
    return VoiceEvent{SampleVoiceEvent{kDrumsStem, nullptr, 0, 1002, start, 0.0f,
                                       plain(1.0f, max_seconds)}};
  };
  EXPECT_EQ(sounded_frames(b, sample_at(0, 1.0f)), 1000u);           // the region
  EXPECT_EQ(sounded_frames(b, sample_at(0, 0.01f)), 320u);           // max seconds
  EXPECT_EQ(sounded_frames(b, sample_at(1900, 1.0f)), 100u);         // the loop end
  EXPECT_EQ(sounded_frames(b, sample_at(2000, 1.0f)), 0u);
  // The loop end decides here: 2000 - 1500 = 500 frames are left.
  EXPECT_EQ(sounded_frames(b, VoiceEvent{SupersawEvent{kMusicStem, 1500, 60.0f,
                                                       SawNote{1.0f, 1.0f, 500.0f}, {}}}),
            500u);
  EXPECT_EQ(sounded_frames(b, VoiceEvent{SineBassEvent{100, 40.0f, SineBassNote{0.01f, 1.0f}}}),
            320u);
}

// Places a mixed load of notes for every voice, with every option, many of
// them long enough to cross the boundaries of the replay's frame ranges, and
// some past the loop end.
Composition random_notes(const SampleBank& bank, std::uint64_t loop, std::size_t count,
                         std::uint32_t seed) {
  // This generator chooses the notes, while the composition's own one supplies the saws' start
  // phases. Both start from fixed seeds, so the same arguments give the same notes again; record
  // and render_at_once depend on that.
  BeatRng rng{seed};
  Composition comp;
  comp.bank = &bank;
  comp.voice_rng = BeatRng{12345u};
  for (std::size_t k = 0; k < count; ++k) {
    // For a loop of 96000 frames the starts run up to 100799, so roughly one note in twenty begins
    // at or past the loop end and sounds nothing.
    const std::uint64_t start = rng.next_index(loop + loop / 20);
    const auto stem = static_cast<std::uint32_t>(rng.next_index(4));
    // One draw picks the voice and the front end: below 0.3 a named sample, below 0.5 a pitched
    // one, below 0.7 a raw region, below 0.9 a saw, and a sine bass for the rest.
    const float kind = rng.next_f32();
    if (kind < 0.7f) {
      SampleNote note;
      note.max_seconds = 0.05f + 3.0f * rng.next_f32();
      note.gain = rng.next_f32();
      note.pan = 2.0f * rng.next_f32() - 1.0f;
      note.send = rng.next_f32() < 0.5f ? 0.0f : rng.next_f32();
      // About half the notes get 15000, where the filter is off, and the others a cutoff between
      // 200 and 8200.
      note.cutoff = rng.next_f32() < 0.5f ? 15000.0f : 200.0f + 8000.0f * rng.next_f32();
      const float semitones = -24.0f + 36.0f * rng.next_f32();
      const SampleEntry& entry = bank.entries[rng.next_index(bank.entries.size())];
      if (kind < 0.3f) {
        place_named_sample(comp, stem, entry.name, rng.next_index(5), start, semitones, note);
      } else if (kind < 0.5f) {
        place_pitched_sample(comp, stem, entry.name, start, entry.root_pitch + semitones, note);
      } else {
        place_sample(comp, stem, entry.offset, entry.length, start, semitones, note);
      }
    } else if (kind < 0.9f) {
      // Values inside braces are worked out from left to right, so the draws reach the same fields
      // with every compiler. As arguments of a function call their order would be open.
      const SawNote note{0.1f + 2.5f * rng.next_f32(), rng.next_f32(),
                         300.0f + 4000.0f * rng.next_f32(), rng.next_f32(), rng.next_f32(),
                         0.5f * rng.next_f32()};
      place_supersaw(comp, stem, start, 36.0f + 48.0f * rng.next_f32(), note);
    } else {
      const SineBassNote note{0.1f + 2.0f * rng.next_f32(), rng.next_f32(),
                              0.5f + 4.0f * rng.next_f32()};
      place_sine_bass(comp, start, 28.0f + 20.0f * rng.next_f32(), note);
    }
  }
  return comp;
}

// Compares bits, so 0.0 and -0.0 differ and equal NaNs match, unlike with ==. The sizes are
// compared first, which keeps memcmp from reading past the shorter vector.
bool same_bytes(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Regions up to two seconds long: pitched down, their notes cross several ranges.
SampleBank replay_bank() {
  std::vector<TestRegion> regions;
  const char* names[] = {"kick", "pno", "pno", "vln", "chop", "pno"};
  for (std::size_t k = 0; k < 6; ++k) {
    // At 8000 frames a second an untransposed note steps 4 samples a frame. Two octaves down it
    // steps 1, and the longest region, 64000 samples, could then run for about 8 seconds; the
    // note's own time limit ends it sooner.
    std::vector<float> v(4000 + 12000 * k);
    BeatRng noise{static_cast<std::uint32_t>(k + 1)};
    for (std::size_t i = 0; i < v.size(); ++i) {
      const float fall = 1.0f - static_cast<float>(i) / static_cast<float>(v.size());
      v[i] = (noise.next_f32() - 0.5f) * fall;
    }
    regions.push_back({names[k], 40.0f + 7.0f * static_cast<float>(k), v});
  }
  return make_bank(regions);
}

class VoiceReplayThreaded : public ::testing::Test {
 protected:
  static constexpr float kRate = 8000.0f;
  static constexpr std::uint64_t kLoop = 12 * 8000;  // twelve ranges of a second
  // The recorded events and the buffers point into this bank. As a member it outlives whatever a
  // test makes from it.
  SampleBank bank = replay_bank();

  // The notes as a beat keeps them: only those that sound.
  std::vector<VoiceEvent> record(std::size_t count, std::uint32_t seed) {
    // These buffers are not rendered into; drop_silent_notes needs them for the loop length and
    // the rate, which decide whether a note sounds.
    const StemBuffers b = buffers_for(bank, kLoop, kRate);
    std::vector<VoiceEvent> events = random_notes(bank, kLoop, count, seed).events;
    drop_silent_notes(b, events);
    return events;
  }

  // The plain reference: every note placed rendered at once, in order.
  StemBuffers render_at_once(std::size_t count, std::uint32_t seed) {
    StemBuffers b = buffers_for(bank, kLoop, kRate);
    // Silent notes are still in this list, unlike in the one from record. Equal results therefore
    // also show that dropping them changes nothing. Both must be called with the same count and
    // seed.
    Composition comp = random_notes(bank, kLoop, count, seed);
    test::render_placed(b, comp);
    return b;
  }
};

TEST_F(VoiceReplayThreaded, EqualsRenderingAtOnceForAnyThreadCount) {
  const StemBuffers direct = render_at_once(400, 99u);
  const std::vector<VoiceEvent> events = record(400, 99u);

  // Two silent renderings would compare equal, so the reference has to hold sound in the stems and
  // the send before the comparison means anything.
  bool any = false;
  for (const auto& stem : direct.stems) any = any || !all_zero(stem);
  ASSERT_TRUE(any);
  ASSERT_FALSE(all_zero(direct.send));

  // 16 is more than the loop's twelve ranges. Float sums depend on their order, so equal bits
  // require the notes that overlap in a frame to be added in list order, whichever thread voices
  // the frame.
  for (unsigned threads : {1u, 2u, 3u, 5u, 16u, 0u}) {
    SCOPED_TRACE(threads);
    // Buffers zeroed on the same number of threads.
    StemBuffers replay = make_stem_buffers(bank, kLoop, kRate, threads);
    for (const auto& stem : replay.stems) ASSERT_TRUE(all_zero(stem) && stem.size() == 2 * kLoop);
    ASSERT_TRUE(all_zero(replay.send) && replay.send.size() == 2 * kLoop);
    render_voice_events(replay, events, threads);
    for (std::uint32_t s = 0; s < kStemCount; ++s) {
      EXPECT_TRUE(same_bytes(replay.stems[s], direct.stems[s])) << "stem " << s;
    }
    EXPECT_TRUE(same_bytes(replay.send, direct.send));
  }
}

// A follower (the mixdown) may read every frame below what the replay has
// published: those frames are final. Under ThreadSanitizer an early
// publication also shows as a race.
TEST_F(VoiceReplayThreaded, PublishesOnlyFramesThatAreDone) {
  const std::vector<VoiceEvent> events = record(120, 9u);
  StemBuffers direct = buffers_for(bank, kLoop, kRate);
  render_voice_events(direct, events, 1);
  // The empty list matters too: with no notes to voice, the progress must still reach the loop
  // end, or the follower would wait for ever and the join below would not return.
  for (const std::vector<VoiceEvent>& list : {events, std::vector<VoiceEvent>{}}) {
    StemBuffers replay = buffers_for(bank, kLoop, kRate);
    detail::Progress voiced;
    // Written by the follower alone and read after the join, so it needs no lock. The follower
    // collects its findings here and the test thread does the reporting.
    std::vector<std::size_t> wrong;
    std::thread follower([&] {
      // Steps of 6000 frames against ranges of 8000: most of the prefixes end inside a range, not
      // at its edge.
      for (std::size_t f = kLoop / 16; f <= kLoop; f += kLoop / 16) {
        voiced.await(f);
        for (std::uint32_t s = 0; s < kStemCount; ++s) {
          const std::vector<float>& want = list.empty() ? std::vector<float>(2 * kLoop, 0.0f)
                                                        : direct.stems[s];
          // Reads no further than the first f frames, since other threads may still be writing
          // beyond them.
          if (!std::equal(replay.stems[s].begin(), replay.stems[s].begin() + 2 * f, want.begin())) {
            wrong.push_back(f);
          }
        }
      }
      voiced.await(kLoop);  // reached however the replay ends
    });
    render_voice_events(replay, list, 6, &voiced);
    follower.join();
    EXPECT_TRUE(wrong.empty()) << "first wrong prefix " << (wrong.empty() ? 0 : wrong.front());
  }
}

// A follower runs once, as the last task, even on one thread and with no
// notes, and finds every frame voiced; one that stops the render while
// ranges still run is let go by them instead of waiting for frames that no
// range will voice (else the call never returns).
TEST_F(VoiceReplayThreaded, RunsAFollowerLastAndLetsItGo) {
  const std::vector<VoiceEvent> events = record(120, 9u);
  StemBuffers direct = buffers_for(bank, kLoop, kRate);
  render_voice_events(direct, events, 1);
  for (const std::vector<VoiceEvent>& list : {events, std::vector<VoiceEvent>{}}) {
    for (const unsigned threads : {1u, 6u}) {
      SCOPED_TRACE(testing::Message() << list.size() << " notes, " << threads << " threads");
      StemBuffers replay = buffers_for(bank, kLoop, kRate);
      detail::Progress voiced;
      // Plain variables suffice for the follower's findings, because they are read after the
      // render call has returned.
      int runs = 0;
      bool whole = false;
      render_voice_events(replay, list, threads, &voiced, [&] {
        ++runs;
        // On one thread this wait can end only because the ranges have been voiced before the
        // follower starts.
        voiced.await(kLoop);
        whole = list.empty() ? all_zero(replay.stems[kMusicStem])
                             : same_bytes(replay.stems[kMusicStem], direct.stems[kMusicStem]);
      });
      EXPECT_EQ(runs, 1);
      EXPECT_TRUE(whole);
    }
  }
  // Atomic because the follower sets it while ranges run on other threads. The buffers hold a
  // pointer to it, so it must live until the render has returned.
  std::atomic<bool> stop{false};
  StemBuffers stopped = buffers_for(bank, kLoop, kRate);
  stopped.stop = &stop;
  detail::Progress voiced;
  // Ends, stopped or (when every range was done first) not.
  try {
    render_voice_events(stopped, events, 6, &voiced, [&] {
      stop = true;
      voiced.await(kLoop);
    });
  } catch (const RenderStopped&) {
  }
}

// A render leaves its saw coefficient and pitch sweep tables in the buffers;
// a later one reads a kept table only where it is the same table (the
// cutoff, env amount and rate bit for bit) and covers its notes. Kept
// tables of wrong values show which were read.
TEST_F(VoiceReplayThreaded, ReadsKeptTablesOnlyWhereTheyMatch) {
  const SupersawEvent saw{kMusicStem, 1000, 60.0f, {1.5f, 0.4f, 900.0f, 0.5f, 0.2f, 0.1f}, {}};
  const SineBassEvent sine{2000, 36.0f, {1.0f, 0.5f, 1.5f}};
  const std::vector<VoiceEvent> events{saw, sine};
  StemBuffers fresh = buffers_for(bank, kLoop, kRate);
  render_voice_events(fresh, events, 4);
  // One table for the saw's coefficients and one for the sine's pitch sweep, in this order; the
  // indices below depend on it.
  ASSERT_EQ(fresh.voice_tables.size(), 2u);
  const VoiceTable& saw_table = fresh.voice_tables[0];
  const VoiceTable& sweep_table = fresh.voice_tables[1];
  EXPECT_FALSE(saw_table.sweep);
  EXPECT_EQ(saw_table.cutoff, 900.0f);
  EXPECT_EQ(saw_table.env_amount, 0.5f);
  EXPECT_TRUE(sweep_table.sweep);
  const std::size_t saw_frames = saw_table.values.size();
  // A table holds one value for each frame its note sounds, which is what decides whether a kept
  // table is long enough.
  ASSERT_EQ(saw_frames, sounded_frames(fresh, events[0]));
  ASSERT_EQ(sweep_table.values.size(), sounded_frames(fresh, events[1]));

  // Takes the table by value, so the cutoff, env amount and rate stay those of the original and
  // the values alone are wrong. If such a table is read, the stems change.
  auto wrong = [](VoiceTable t, std::size_t frames) {
    t.values.assign(frames, 0.3f);
    return t;
  };
  VoiceTable other_cutoff = wrong(saw_table, saw_frames);
  // The next float above 900: the smallest difference there can be must already keep the table
  // from being read.
  other_cutoff.cutoff = std::nextafter(900.0f, 1000.0f);
  VoiceTable other_rate = wrong(saw_table, saw_frames);
  other_rate.sample_rate = 2 * kRate;
  struct Case {
    const char* what;
    std::vector<VoiceTable> kept;
    bool read;
  };
  const Case cases[] = {
      {"the tables it made", fresh.voice_tables, false},
      {"a saw table of other values", {wrong(saw_table, saw_frames)}, true},
      {"a longer one", {wrong(saw_table, saw_frames + 500)}, true},
      {"a sweep of other values", {wrong(sweep_table, sweep_table.values.size())}, true},
      {"one frame short", {wrong(saw_table, saw_frames - 1)}, false},
      {"another cutoff", {other_cutoff}, false},
      {"another rate", {other_rate}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StemBuffers again = buffers_for(bank, kLoop, kRate);
    again.voice_tables = c.kept;
    render_voice_events(again, events, 4);
    EXPECT_EQ(!same_bytes(again.stems[kMusicStem], fresh.stems[kMusicStem]) ||
                  !same_bytes(again.stems[kBassStem], fresh.stems[kBassStem]),
              c.read);
    // Two tables again, whatever was handed in: one that was lacking has been made, and one that
    // fits no note is not kept beside it.
    EXPECT_EQ(again.voice_tables.size(), 2u);
  }
}

TEST_F(VoiceReplayThreaded, AddsToWhatTheStemsHold) {
  const std::vector<VoiceEvent> first = record(60, 5u);
  const std::vector<VoiceEvent> second = record(60, 6u);
  StemBuffers once = buffers_for(bank, kLoop, kRate);
  std::vector<VoiceEvent> all = first;
  // The joined list must have the first notes before the second ones, as the two renders below add
  // them in that order and rounding depends on it.
  all.insert(all.end(), second.begin(), second.end());
  render_voice_events(once, all, 1);
  StemBuffers twice = buffers_for(bank, kLoop, kRate);
  render_voice_events(twice, first, 4);
  render_voice_events(twice, second, 7);
  for (std::uint32_t s = 0; s < kStemCount; ++s) EXPECT_TRUE(same_bytes(once.stems[s], twice.stems[s]));
  EXPECT_TRUE(same_bytes(once.send, twice.send));
}

// Buffers holding an earlier render's floats (the replay zeroes them, just
// ahead of the notes): whatever no note of a range reaches, in any stem or
// the send, must end zero too. Few notes leave stems and stretches untouched;
// many cover most frames several times.
TEST_F(VoiceReplayThreaded, ZeroesWhatAnEarlierRenderLeft) {
  for (const std::size_t count : {std::size_t{0}, std::size_t{3}, std::size_t{40}, std::size_t{300}}) {
    const std::vector<VoiceEvent> events = record(count, 21u + static_cast<std::uint32_t>(count));
    StemBuffers fresh = buffers_for(bank, kLoop, kRate);
    render_voice_events(fresh, events, 1);
    for (const unsigned threads : {1u, 3u, 16u}) {
      SCOPED_TRACE(testing::Message() << count << " notes on " << threads << " threads");
      StemBuffers stale = buffers_for(bank, kLoop, kRate);
      // Adding a note to a NaN gives a NaN, so a frame that is not zeroed before its notes shows
      // up in the comparison, with or without a note on it.
      for (auto& stem : stale.stems) std::fill(stem.begin(), stem.end(), std::nanf(""));
      std::fill(stale.send.begin(), stale.send.end(), -1.0f);
      // With this set the replay clears the buffers itself. Left alone, as in the test before, it
      // adds to what they hold.
      stale.zero_in_replay = true;
      render_voice_events(stale, events, threads);
      for (std::uint32_t s = 0; s < kStemCount; ++s) {
        EXPECT_TRUE(same_bytes(stale.stems[s], fresh.stems[s])) << "stem " << s;
      }
      EXPECT_TRUE(same_bytes(stale.send, fresh.send));
    }
  }
}

// The replay's blocks go from range to range and, with the buffers' scratch,
// to the next render, holding the rows that voiced other notes: none of it
// may reach a stem. A kept block is taken before a fresh one is made, and no
// more than kKept stay.
TEST_F(VoiceReplayThreaded, KeptScratchChangesNoStemAndIsReused) {
  const std::vector<VoiceEvent> events = record(300, 77u);
  StemBuffers fresh = buffers_for(bank, kLoop, kRate);
  render_voice_events(fresh, events, 1);
  for (const unsigned threads : {1u, 3u, 16u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    StemBuffers earlier = buffers_for(bank, kLoop, kRate);
    render_voice_events(earlier, record(300, 78u), threads);
    ASSERT_TRUE(earlier.replay_scratch);
    // Taking until nothing comes back empties the scratch, so that the blocks can be counted and
    // their addresses noted. They are owned here until they are given back.
    std::vector<std::unique_ptr<float[]>> kept;
    while (std::unique_ptr<float[]> block = earlier.replay_scratch->take()) kept.push_back(std::move(block));
    ASSERT_FALSE(kept.empty());
    EXPECT_LE(kept.size(), ReplayScratch::kKept);
    std::vector<const float*> given;
    for (std::unique_ptr<float[]>& block : kept) {
      // The bare address is kept just to recognise the block later; ownership goes back to the
      // scratch on the next line.
      given.push_back(block.get());
      earlier.replay_scratch->give_back(std::move(block));
    }

    StemBuffers warm = buffers_for(bank, kLoop, kRate);
    // Moves the scratch on to the next render; the earlier buffers have none from here on.
    warm.replay_scratch = std::move(earlier.replay_scratch);
    render_voice_events(warm, events, threads);
    for (std::uint32_t s = 0; s < kStemCount; ++s) {
      EXPECT_TRUE(same_bytes(warm.stems[s], fresh.stems[s])) << "stem " << s;
    }
    EXPECT_TRUE(same_bytes(warm.send, fresh.send));
    std::size_t reused = 0;
    std::size_t left = 0;
    while (std::unique_ptr<float[]> block = warm.replay_scratch->take()) {
      ++left;
      // Counts a block as reused if its address is among those handed in. Any others were made by
      // this render.
      reused += std::count(given.begin(), given.end(), block.get()) != 0 ? 1 : 0;
    }
    EXPECT_LE(left, ReplayScratch::kKept);
    // One range at a time: every range takes the one block there is, and
    // none is made.
    if (threads == 1) {
      // Together the two counts say that the blocks left are exactly the ones handed in: none was
      // lost and none added.
      EXPECT_EQ(reused, given.size());
      EXPECT_EQ(left, given.size());
    }
  }
}

// ---------------------------------------------------------------------------
// A plain rendering of one sampled note, written the way the voice is
// described: one float operation at a time, every frame worked out on the
// spot, nothing planned ahead. The voices must match it bit for bit.

std::uint64_t whole_frames(float x) {
  // Written as a negated comparison so that a NaN, for which x > 0 is false, also gives 0 frames.
  if (!(x > 0.0f)) return 0;
  // The number is 2^64. Converting a float that large to a 64-bit integer is undefined in C++, so
  // it is capped first. Smaller values lose their fraction: 1.5 becomes 1.
  if (x >= 18446744073709551616.0f) return UINT64_MAX;
  return static_cast<std::uint64_t>(x);
}

// Adds one note to the stem and, if it has a send, to the send. The region must lie inside the
// bank, as offset and length are not checked against it. The order of the float operations is part
// of the reference: regrouping them can change the last bit and break the comparisons.
void plain_sample(StemBuffers& b, std::uint32_t stem, std::uint64_t offset, std::uint64_t length,
                  std::uint64_t start, float semitones, const SampleNote& note) {
  // Shorter regions have to leave here, because length - 2 below is unsigned and would wrap round
  // for a length of 0 or 1.
  if (length < 3 || start >= b.loop_frames) return;
  const float* s = b.bank->samples.data() + offset;
  const float rate = b.sample_rate;
  const float step = std::exp2(semitones / 12.0f) * 32000.0f / rate;
  const float c = 1.0f - std::exp(-2.0f * 3.14159265f * note.cutoff / rate);
  // The length of the note as if the loop did not end. The fade is placed by this n, so a note
  // that the loop cuts off keeps its level up to the cut.
  const std::uint64_t n = std::min(whole_frames(static_cast<float>(length - 2) / step),
                                   whole_frames(note.max_seconds * rate));
  // At least 1: a note of one frame would otherwise get a fade of half a frame. For n = 62 at
  // 32000 it is min(640, 31) = 31.
  const float fade = std::max(std::min(0.02f * rate, static_cast<float>(n) / 2.0f), 1.0f);
  const float gl = std::min(1.0f - note.pan, 1.0f) * note.gain;
  const float gr = std::min(1.0f + note.pan, 1.0f) * note.gain;
  const std::uint64_t room = b.loop_frames - start;
  // The position is a double while the step is a float: the rounded step is added up with little
  // further error, and a float position would drift away over a long note.
  double p = 0.0;
  float s1 = 0.0f;
  float s2 = 0.0f;
  for (std::uint64_t j = 0; j < n; ++j) {
    const auto i = static_cast<std::uint64_t>(std::floor(p));
    const auto t = static_cast<float>(p - static_cast<double>(i));
    // Stops at the loop end, and also where the summed position leaves no sample after the one
    // being read, so that s[i + 1] stays inside the region.
    if (j >= room || i + 1 >= length) break;
    const float ym1 = i == 0 ? 0.0f : s[i - 1];
    const float y0 = s[i];
    const float y1 = s[i + 1];
    // On the region's last pair i + 2 would lie one past the end, so the last sample is used
    // again: for length 3 and i = 1 the index is min(3, 2) = 2.
    const float y2 = s[std::min(i + 2, length - 1)];
    float v = y0 + 0.5f * t *
                       ((y1 - ym1) + t * ((2.0f * ym1 - 5.0f * y0 + 4.0f * y1 - y2) +
                                          t * (3.0f * (y0 - y1) + y2 - ym1)));
    // Two one-poles in series, both starting from zero. At 15000 and above the cubic's value goes
    // through untouched and the states are not used.
    if (note.cutoff < 15000.0f) {
      s1 += (v - s1) * c;
      s2 += (s1 - s2) * c;
      v = s2;
    }
    const float e = std::min(static_cast<float>(n - j) / fade, 1.0f);
    const float vl = gl * e * v;
    const float vr = gr * e * v;
    b.stems[stem][2 * (start + j)] += vl;
    b.stems[stem][2 * (start + j) + 1] += vr;
    if (note.send > 0.0f) {
      // Takes the already rounded stem value times the send, not a product worked out anew from
      // gain and level, which could differ in the last bit.
      b.send[2 * (start + j)] += vl * note.send;
      b.send[2 * (start + j) + 1] += vr * note.send;
    }
    p += step;
  }
}

// One note of the comparison. The entry is an index into the bank, from which the test looks up
// the offset and length for all three renderings.
struct PlainSampleNote {
  std::uint32_t stem;
  std::size_t entry;
  std::uint64_t start;
  float semitones;
  SampleNote note;
};

// Regions from the shortest that sounds to ones that, pitched down, run
// for seconds and cross the replay's range starts and the loop end.
SampleBank plain_bank() {
  std::vector<TestRegion> regions;
  for (std::size_t length : {3u, 4u, 7u, 64u, 1500u, 9000u, 40000u, 90000u}) {
    std::vector<float> v(length);
    BeatRng noise{static_cast<std::uint32_t>(length)};
    for (float& x : v) x = noise.next_f32() - 0.5f;
    // All regions may share a name because the notes reach them by index.
    regions.push_back({"r", 0.0f, v});
  }
  return make_bank(regions);
}

// Fixed notes at the edges, then a random spread of every option.
std::vector<PlainSampleNote> plain_notes(const SampleBank& bank, std::uint64_t loop, float rate,
                                         std::uint32_t seed) {
  std::vector<PlainSampleNote> notes;
  const std::size_t last = bank.entries.size() - 1;
  // Floats near 15000 are 1/1024 apart, so 14999.999 and 15000.001 become the direct neighbours of
  // 15000. The lower one is filtered, 15000 and the upper one are not.
  for (float cutoff : {14999.0f, 14999.999f, 15000.0f, 15000.001f, 12000.0f, 40.0f}) {
    notes.push_back({kMusicStem, last, 17, 0.5f, {0.4f, 0.8f, -0.4f, 0.3f, cutoff}});
  }
  // Long notes that begin 1, 10 and 2000 frames before the loop end, so the loop cuts them in the
  // middle of their region.
  for (std::uint64_t before_end : {1u, 10u, 2000u}) {
    notes.push_back({kDrumsStem, last, loop - before_end, -7.0f, {3.0f, 0.9f, 0.2f, 0.0f, 15000.0f}});
    notes.push_back({kVoiceStem, 6, loop - before_end, 12.0f, {3.0f, 0.5f, 1.0f, 0.5f, 3000.0f}});
  }
  // Starts exactly at the loop end and must write nothing.
  notes.push_back({kBassStem, 5, loop, 0.0f, {1.0f, 1.0f, 0.0f, 0.2f, 15000.0f}});
  // The region of three samples has one to read: at 32000 that lasts one frame, at 96000 three,
  // and at 8000, with a step of 4, none.
  notes.push_back({kBassStem, 0, 3, 0.0f, {1.0f, 1.0f, 0.0f, 0.2f, 15000.0f}});
  notes.push_back({kBassStem, 1, 5, -0.3f, {1.0f, 1.0f, -1.0f, 0.2f, 900.0f}});
  notes.push_back({kBassStem, 4, 9, 0.0f, {1.5f / rate, 1.0f, 0.0f, 0.0f, 15000.0f}});
  BeatRng rng{seed};
  for (int k = 0; k < 120; ++k) {
    PlainSampleNote n{};
    n.stem = static_cast<std::uint32_t>(rng.next_index(kStemCount));
    n.entry = rng.next_index(bank.entries.size());
    n.start = rng.next_index(loop);
    n.semitones = rng.next_f32() < 0.2f ? 0.0f : -30.0f + 48.0f * rng.next_f32();
    n.note.max_seconds = rng.next_f32() < 0.1f ? 0.0f : 2.5f * rng.next_f32();
    n.note.gain = rng.next_f32();
    n.note.pan = rng.next_f32() < 0.3f ? 0.0f : 2.0f * rng.next_f32() - 1.0f;
    n.note.send = rng.next_f32() < 0.4f ? 0.0f : rng.next_f32();
    n.note.cutoff = rng.next_f32() < 0.4f ? 15000.0f : 14000.0f + 2000.0f * rng.next_f32();
    // Overrides the cutoff for about three notes in ten with one that is clearly heard. The others
    // stay at 15000 or spread from 14000 to 16000, on both sides of the switch.
    if (rng.next_f32() < 0.3f) n.note.cutoff = 100.0f + 5000.0f * rng.next_f32();
    notes.push_back(n);
  }
  return notes;
}

class SampleVoicePlainThreaded : public ::testing::TestWithParam<float> {};

TEST_P(SampleVoicePlainThreaded, EveryFloatEqualsThePlainRendering) {
  const float rate = GetParam();
  const SampleBank bank = plain_bank();
  const auto loop = static_cast<std::uint64_t>(3.0f * rate);
  const std::vector<PlainSampleNote> notes = plain_notes(bank, loop, rate, 7u);

  StemBuffers expect = buffers_for(bank, loop, rate);
  StemBuffers direct = buffers_for(bank, loop, rate);
  Composition comp = test::composing_for(direct);
  // Each note goes to the plain reference, to the voice rendered at once and to the recording in
  // the same turn, so all three add the notes in the same order.
  for (const PlainSampleNote& n : notes) {
    const SampleEntry& e = bank.entries[n.entry];
    plain_sample(expect, n.stem, e.offset, e.length, n.start, n.semitones, n.note);
    render_sample(direct, n.stem, e.offset, e.length, n.start, n.semitones, n.note);
    place_sample(comp, n.stem, e.offset, e.length, n.start, n.semitones, n.note);
  }
  std::vector<VoiceEvent> events = std::move(comp.events);
  drop_silent_notes(direct, events);
  ASSERT_FALSE(all_zero(expect.send));
  for (std::uint32_t s = 0; s < kStemCount; ++s) {
    // A stem without sound would compare equal trivially, so every stem must have received
    // something.
    ASSERT_FALSE(all_zero(expect.stems[s])) << s;
    EXPECT_TRUE(same_bytes(direct.stems[s], expect.stems[s])) << "stem " << s;
  }
  EXPECT_TRUE(same_bytes(direct.send, expect.send));
  for (unsigned threads : {1u, 4u, 7u}) {
    SCOPED_TRACE(threads);
    StemBuffers replay = buffers_for(bank, loop, rate);
    render_voice_events(replay, events, threads);
    for (std::uint32_t s = 0; s < kStemCount; ++s) {
      EXPECT_TRUE(same_bytes(replay.stems[s], expect.stems[s])) << "stem " << s;
    }
    EXPECT_TRUE(same_bytes(replay.send, expect.send));
  }
}

// The rates give untransposed steps of 4, 1, about 0.73, 2/3 and 1/3 samples a frame, so reads
// skip samples, fall on them and lie between them.
INSTANTIATE_TEST_SUITE_P(Rates, SampleVoicePlainThreaded,
                         ::testing::Values(8000.0f, 32000.0f, 44100.0f, 48000.0f, 96000.0f));

}  // namespace
}  // namespace tarvoku
