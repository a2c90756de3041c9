// The five-saw synthesiser and the sine bass: random-stream use, stereo
// spread, the filter envelope and its ceiling, level, pitch and drive.
#include "voices/synth_voices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "compose/composition.h"
#include "immediate_voices.h"
#include "lane_width.h"
#include "lanes/sine_lanes.h"
#include "lanes/tanh_lanes.h"
#include "maths/float_functions.h"
#include "tarvoku/voice_replay.h"
#include "voices/voice_kernels.h"
#include "test_bank.h"

namespace tarvoku {
namespace {

using test::render_sine_bass;

// Fixture for the single-note tests. The bank holds one silent eight-frame sample, enough for
// make_stem_buffers; both voices compute their sound and read no sample. The helper saw() renders
// one supersaw into buffers the test made, adding to what they hold, so two notes to be compared
// need a fresh set of buffers apiece.
class SynthVoice : public ::testing::Test {
 protected:
  SampleBank bank = test::make_bank({{"x", 0.0f, std::vector<float>(8, 0.0f)}});

  StemBuffers buffers(std::uint64_t loop_frames, float rate) {
    return make_stem_buffers(bank, loop_frames, rate);
  }

  // A saw note with start phases of our choosing.
  void saw(StemBuffers& b, std::uint64_t start, float pitch, const SawNote& note,
           std::array<float, 5> phases = {0.1f, 0.3f, 0.5f, 0.7f, 0.9f}) {
    // Building the event directly bypasses the random stream: the phases are the caller's, so two
    // renders differ only in what the test changes. The last argument is the thread count.
    render_voice_events(b, {SupersawEvent{kMusicStem, start, pitch, note, phases}}, 1);
  }
};

// Stems are interleaved stereo: frame f has its left float at 2f and its right at 2f + 1, so c is
// 0 or 1.
float channel(const StemBuffers& b, std::uint32_t stem, std::uint64_t f, int c) {
  return b.stems[stem][2 * f + c];
}

// Compares by value, so -0.0 passes as zero and NaN fails. An empty vector counts as all zero.
bool all_zero(const std::vector<float>& v) {
  return std::all_of(v.begin(), v.end(), [](float x) { return x == 0.0f; });
}

// Sign changes of one channel over frames [from, to).
int zero_crossings(const StemBuffers& b, std::uint32_t stem, std::uint64_t from, std::uint64_t to) {
  // Zero counts as positive here, so a sample landing exactly on 0 cannot be counted twice. A
  // steady tone crosses twice a cycle: 110 Hz over half a second gives about 110.
  int count = 0;
  for (std::uint64_t f = from + 1; f < to; ++f) {
    if ((channel(b, stem, f - 1, 0) < 0.0f) != (channel(b, stem, f, 0) < 0.0f)) ++count;
  }
  return count;
}

// The magnitude of one frequency in the left channel over frames [from, to),
// through a Hann window.
double magnitude_at(const StemBuffers& b, std::uint32_t stem, double hz, std::uint64_t from,
                    std::uint64_t to, double rate) {
  // Correlates the window with a cosine and a sine at hz; hypot drops the phase, so it does not
  // matter that w counts from frame 0 and not from the window's start. The sum is not normalised:
  // compare only magnitudes taken over windows of equal length.
  double re = 0.0;
  double im = 0.0;
  for (std::uint64_t f = from; f < to; ++f) {
    constexpr double kPi = 3.141592653589793;
    const double w = 2.0 * kPi * hz * static_cast<double>(f) / rate;
    const double hann =
        0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(f - from) / static_cast<double>(to - from));
    re += hann * channel(b, stem, f, 0) * std::cos(w);
    im += hann * channel(b, stem, f, 0) * std::sin(w);
  }
  return std::hypot(re, im);
}

// Twelve semitones double the frequency, and fractional pitches count: 69.5 gives 440 * 2^(0.5/12)
// = 452.893 Hz. The tolerance is relative, about 0.00044 Hz at 440 Hz.
TEST(PitchToHz, FollowsEqualTemperamentFromA440) {
  const std::pair<float, float> cases[] = {{69.0f, 440.0f}, {81.0f, 880.0f}, {57.0f, 220.0f},
                                           {60.0f, 261.62558f}, {33.0f, 55.0f}, {69.5f, 452.89297f}};
  for (const auto& [pitch, hz] : cases) {
    SCOPED_TRACE(pitch);
    EXPECT_NEAR(pitch_to_hz(pitch), hz, hz * 1e-6f);
  }
}

TEST_F(SynthVoice, SupersawDrawsFivePhasesEvenWhenSilent) {
  // Three ways to be silent: no length, a negative length, and a start on the loop end (frame 100
  // of 100). A voice that returned early without drawing would shift the phases of the notes after
  // it.
  for (const auto& [seconds, start] : {std::pair{0.0f, std::uint64_t{0}}, std::pair{-1.0f, std::uint64_t{5}},
                                       std::pair{1.0f, std::uint64_t{100}}}) {
    SCOPED_TRACE(seconds);
    StemBuffers b = buffers(100, 8000.0f);
    BeatRng rng{2024u};
    BeatRng expect = rng;
    BeatRng untouched = rng;
    test::render_supersaw(b, rng, kMusicStem, start, 60.0f,
                          SawNote{seconds, 1.0f, 1000.0f, 0.5f, 0.5f, 0.5f});
    // One u32 draw per oscillator is the contract; matching states prove neither more nor fewer
    // were taken.
    for (int k = 0; k < 5; ++k) expect.next_u32();
    EXPECT_EQ(rng.state, expect.state);
    // Guards the check above: it would also hold if drawing left the state alone, so the stream
    // must now give a different number from its untouched copy.
    EXPECT_NE(rng.next_u32(), untouched.next_u32());
    for (const auto& stem : b.stems) EXPECT_TRUE(all_zero(stem));
    EXPECT_TRUE(all_zero(b.send));

    // Placed, the silent note still takes its draws, and sounds no frame.
    Composition comp = test::composing_for(b, rng);
    const BeatRng before = comp.voice_rng;
    place_supersaw(comp, kMusicStem, start, 60.0f, SawNote{seconds, 1.0f, 1000.0f, 0.5f, 0.5f, 0.5f});
    ASSERT_EQ(comp.events.size(), 1u);
    // Placing a silent note still records its event; it is sounded_frames that reports nothing to
    // render.
    EXPECT_EQ(sounded_frames(b, comp.events[0]), 0u);
    EXPECT_NE(comp.voice_rng.state, before.state);
  }
}

TEST_F(SynthVoice, SupersawTakesItsPhasesFromTheStream) {
  StemBuffers direct = buffers(4000, 16000.0f);
  BeatRng stream{2024u};
  // The copy is taken before rendering, so both start from the same state. The five phases are
  // read in oscillator order, and the crafted note must then equal the drawn one float for float.
  BeatRng rng = stream;
  std::array<float, 5> phases{};
  for (float& p : phases) p = rng.next_f32();
  const SawNote note{0.2f, 0.8f, 1500.0f, 0.5f, 0.4f, 0.3f};
  test::render_supersaw(direct, stream, kMusicStem, 100, 50.0f, note);
  StemBuffers crafted = buffers(4000, 16000.0f);
  saw(crafted, 100, 50.0f, note, phases);
  EXPECT_EQ(direct.stems[kMusicStem], crafted.stems[kMusicStem]);
  EXPECT_EQ(direct.send, crafted.send);
  EXPECT_FALSE(all_zero(direct.stems[kMusicStem]));
}

TEST_F(SynthVoice, SupersawWithoutSpreadIsMono) {
  StemBuffers b = buffers(4000, 16000.0f);
  // With spread 0 the five weights are 1 on both sides, so left and right run the same arithmetic
  // and exact equality is fair.
  saw(b, 0, 55.0f, SawNote{0.2f, 1.0f, 3000.0f, 0.8f, 0.0f, 0.2f});
  for (std::uint64_t f = 0; f < 4000; ++f) {
    EXPECT_EQ(channel(b, kMusicStem, f, 0), channel(b, kMusicStem, f, 1)) << f;
  }
  StemBuffers spread = buffers(4000, 16000.0f);
  saw(spread, 0, 55.0f, SawNote{0.2f, 1.0f, 3000.0f, 0.8f, 0.5f, 0.2f});
  // Without this, a voice that ignored spread would pass the loop above.
  EXPECT_NE(spread.stems[kMusicStem], b.stems[kMusicStem]);
}

// With spread 1 the weight of A on the right and of E on the left is 0: the
// phase of A must not reach the right channel, nor E's the left.
TEST_F(SynthVoice, FullSpreadKeepsTheOuterOscillatorsToOneSide) {
  // Spread 1 gives the left weights 2, 1.5, 1, 0.5, 0 and the right ones the reverse.
  const SawNote note{0.2f, 1.0f, 3000.0f, 0.5f, 1.0f, 0.0f};
  const std::array<float, 5> base{0.1f, 0.3f, 0.5f, 0.7f, 0.9f};
  StemBuffers ref = buffers(4000, 16000.0f);
  saw(ref, 0, 48.0f, note, base);
  // Pairs of oscillator and the channel that must not change: oscillator 0 is absent from the
  // right (1), oscillator 4 from the left (0).
  for (const auto& [osc, side_unchanged] : {std::pair{0, 1}, std::pair{4, 0}}) {
    SCOPED_TRACE(osc);
    std::array<float, 5> moved = base;
    moved[osc] = 0.62f;
    StemBuffers b = buffers(4000, 16000.0f);
    saw(b, 0, 48.0f, note, moved);
    bool other_differs = false;
    for (std::uint64_t f = 0; f < 4000; ++f) {
      ASSERT_EQ(channel(b, kMusicStem, f, side_unchanged), channel(ref, kMusicStem, f, side_unchanged))
          << f;
      // The opposite channel has to change, or the test would also pass if the moved phase were
      // ignored altogether.
      other_differs = other_differs || channel(b, kMusicStem, f, 1 - side_unchanged) !=
                                           channel(ref, kMusicStem, f, 1 - side_unchanged);
    }
    EXPECT_TRUE(other_differs);
  }
}

// At 16000 Hz the cutoff may not pass 3200 Hz. 2600 Hz with env amount 0.8
// starts at 4680 Hz, so it sits on the ceiling until 2600 (1 + 0.8 e^(-t/0.18))
// falls to 3200, at t = 0.18 ln(0.8 * 2600 / 600) = 0.2238 s.
TEST_F(SynthVoice, SupersawCutoffStopsAtAFifthOfTheRateAndFallsWithItsEnvelope) {
  constexpr float kRate = 16000.0f;
  constexpr std::uint64_t kFrames = 5 * 16000;
  auto render = [&](float cutoff, float env) {
    StemBuffers b = buffers(kFrames, kRate);
    saw(b, 0, 45.0f, SawNote{5.0f, 1.0f, cutoff, env, 0.3f, 0.0f});
    return b.stems[kMusicStem];
  };
  // A note fixed at exactly 0.2 * 16000 = 3200 Hz is the reference: while another note sits on the
  // ceiling, its filter gets the same coefficient and its floats are identical.
  const std::vector<float> ceiling = render(3200.0f, 0.0f);
  EXPECT_EQ(render(100000.0f, 0.0f), ceiling);
  EXPECT_EQ(render(1000.0f, 10.0f).size(), ceiling.size());

  const std::vector<float> swept = render(2600.0f, 0.8f);
  // Indexes interleaved floats, hence the halving below to get a frame. The crossing is expected
  // near frame 0.2238 * 16000 = 3580.
  std::size_t first_diff = 0;
  while (first_diff < swept.size() && swept[first_diff] == ceiling[first_diff]) ++first_diff;
  const double crossing = 0.18 * std::log(0.8 * 2600.0 / 600.0) * kRate;
  EXPECT_NEAR(static_cast<double>(first_diff / 2), crossing, 3.0);

  // Seconds later the envelope has died away: the note sounds like a fixed 2600 Hz.
  const std::vector<float> settled = render(2600.0f, 0.0f);
  // The span is frames 64000 to 76000, from 4 s to 4.75 s. By 4 s the envelope term is 0.8
  // e^(-22.2), about 2e-10, too small to alter 1.0f, so both cutoffs are equal. The filters still
  // carry different rounding from earlier, hence a small tolerance and not equality.
  float worst = 0.0f;
  float level = 0.0f;
  for (std::size_t i = 2 * 64000; i < 2 * 76000; ++i) {
    worst = std::max(worst, std::fabs(swept[i] - settled[i]));
    level = std::max(level, std::fabs(settled[i]));
  }
  EXPECT_GT(level, 0.05f);
  EXPECT_LT(worst, level * 1e-5f);
}

TEST_F(SynthVoice, SupersawStartsSilentAndSendsItsShare) {
  StemBuffers b = buffers(2000, 16000.0f);
  saw(b, 300, 60.0f, SawNote{0.05f, 0.7f, 2000.0f, 0.5f, 0.6f, 0.25f});
  // The attack factor is t / 0.004, which is 0 on the note's first frame.
  EXPECT_EQ(channel(b, kMusicStem, 300, 0), 0.0f);
  EXPECT_EQ(channel(b, kMusicStem, 300, 1), 0.0f);
  EXPECT_NE(channel(b, kMusicStem, 303, 0), 0.0f);
  for (std::uint64_t f = 0; f < 300; ++f) EXPECT_EQ(channel(b, kMusicStem, f, 0), 0.0f);
  // 0.05 s at 16000 Hz is 800 frames, so the note covers 300 to 1099 and leaves nothing ringing
  // after it.
  for (std::uint64_t f = 300 + 800; f < 2000; ++f) EXPECT_EQ(channel(b, kMusicStem, f, 0), 0.0f);
  for (std::size_t i = 0; i < b.send.size(); ++i) {
    // Exact equality holds because one note was added to empty buffers; with several notes the two
    // sums would round separately.
    EXPECT_EQ(b.send[i], b.stems[kMusicStem][i] * 0.25f) << i;
  }
  StemBuffers dry = buffers(2000, 16000.0f);
  saw(dry, 300, 60.0f, SawNote{0.05f, 0.7f, 2000.0f, 0.5f, 0.6f, 0.0f});
  EXPECT_TRUE(all_zero(dry.send));
  // The send is a copy on top of the stem, not a part taken out of it: changing the share leaves
  // the stem alone.
  EXPECT_EQ(dry.stems[kMusicStem], b.stems[kMusicStem]);
}

TEST_F(SynthVoice, SupersawLevelFollowsGainAndEnvelope) {
  StemBuffers one = buffers(3200, 16000.0f);
  saw(one, 0, 52.0f, SawNote{0.2f, 0.5f, 2000.0f, 0.0f, 0.0f, 0.0f});
  StemBuffers two = buffers(3200, 16000.0f);
  saw(two, 0, 52.0f, SawNote{0.2f, 1.0f, 2000.0f, 0.0f, 0.0f, 0.0f});
  for (std::size_t i = 0; i < one.stems[kMusicStem].size(); ++i) {
    // Doubling the gain only raises the float exponent, so the ratio is exactly 2 with no
    // tolerance.
    EXPECT_EQ(two.stems[kMusicStem][i], 2.0f * one.stems[kMusicStem][i]) << i;
  }
  // The last frame is 1/480 of the 30 ms fade; the first 2 ms are below half level.
  auto peak = [&](std::uint64_t from, std::uint64_t to) {
    float p = 0.0f;
    for (std::uint64_t f = from; f < to; ++f) p = std::max(p, std::fabs(channel(one, kMusicStem, f, 0)));
    return p;
  };
  // Frames 800 to 2399 lie after the 64-frame attack and before the fade, which covers the last
  // 480 of the 3200 frames, so this is the level at full gain.
  const float body = peak(800, 2400);
  EXPECT_GT(body, 0.05f);
  EXPECT_LT(std::fabs(channel(one, kMusicStem, 3199, 0)), body / 200.0f);
  EXPECT_LT(peak(0, 32), body * 0.5f);
}

TEST_F(SynthVoice, SupersawSoundsAtItsPitch) {
  StemBuffers b = buffers(16000, 16000.0f);
  // Equal start phases let the detuned saws begin together.
  saw(b, 0, 45.0f, SawNote{1.0f, 1.0f, 2000.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f});
  // 110 Hz and its harmonics stand out from the semitones around them.
  for (double hz : {110.0, 220.0}) {
    SCOPED_TRACE(hz);
    // Half a second under a Hann window gives a main lobe about 4 Hz to either side. The nearest
    // semitones to 110 Hz are more than 6 Hz away, while the detuned oscillators stay within 1 Hz
    // of it, so the tone and its neighbours separate.
    const double at = magnitude_at(b, kMusicStem, hz, 1600, 9600, 16000.0);
    EXPECT_GT(at, 4.0 * magnitude_at(b, kMusicStem, hz * 0.9438743, 1600, 9600, 16000.0));
    EXPECT_GT(at, 4.0 * magnitude_at(b, kMusicStem, hz * 1.0594631, 1600, 9600, 16000.0));
  }
}

TEST_F(SynthVoice, NotesStopAtTheLoopEnd) {
  StemBuffers b = buffers(1000, 8000.0f);
  // One second is 8000 frames, but only 10 are left before the loop end. The zero checks on frames
  // before 990 would catch a tail wrapped round to the loop's start; the last frame must still
  // sound, so the cut may not come early.
  saw(b, 990, 60.0f, SawNote{1.0f, 1.0f, 1000.0f, 0.0f, 0.0f, 0.5f});
  render_sine_bass(b, 995, 40.0f, SineBassNote{1.0f, 1.0f, 1.0f});
  for (std::uint64_t f = 0; f < 990; ++f) {
    EXPECT_EQ(channel(b, kMusicStem, f, 0), 0.0f) << f;
    EXPECT_EQ(channel(b, kBassStem, f, 0), 0.0f) << f;
  }
  EXPECT_NE(channel(b, kMusicStem, 999, 0), 0.0f);
  EXPECT_NE(channel(b, kBassStem, 999, 0), 0.0f);
}

TEST_F(SynthVoice, SineBassWritesTheBassStemAloneAndAlikeOnBothSides) {
  StemBuffers b = buffers(8000, 16000.0f);
  render_sine_bass(b, 100, 36.0f, SineBassNote{0.4f, 0.9f, 2.0f});
  // The sine's phase has already advanced by one step here, so this zero comes from the attack
  // ramp and not from sin(0).
  EXPECT_EQ(channel(b, kBassStem, 100, 0), 0.0f);
  EXPECT_NE(channel(b, kBassStem, 101, 0), 0.0f);
  for (std::uint64_t f = 0; f < 8000; ++f) {
    EXPECT_EQ(channel(b, kBassStem, f, 0), channel(b, kBassStem, f, 1)) << f;
  }
  for (std::uint32_t s : {kDrumsStem, kMusicStem, kVoiceStem}) EXPECT_TRUE(all_zero(b.stems[s]));
  EXPECT_TRUE(all_zero(b.send));
}

// A tiny drive leaves tanh linear, so it shows the raw sine times its
// envelope; every other drive must be tanh(drive x) / min(drive, 1.6) of it.
TEST_F(SynthVoice, SineBassDriveSaturatesAndLevels) {
  constexpr std::uint64_t kFrames = 8000;
  auto render = [&](float drive) {
    StemBuffers b = buffers(kFrames, 16000.0f);
    render_sine_bass(b, 0, 40.0f, SineBassNote{0.5f, 0.8f, drive});
    return b.stems[kBassStem];
  };
  // For small drives tanh(drive x) / drive is x less about drive^2 x^3 / 3, here under 1e-6 for x
  // up to 1, well inside the tolerance used below.
  const std::vector<float> raw = render(1e-3f);
  for (float drive : {1.3f, 5.0f, 0.5f}) {
    SCOPED_TRACE(drive);
    const std::vector<float> driven = render(drive);
    // Below 1.6 the division undoes the drive for quiet signals; above it the divisor stays put.
    // At drive 5 a full-scale x gives tanh(5) / 1.6, about 0.625.
    const float norm = std::min(drive, 1.6f);
    // An odd step over interleaved floats visits left and right in turn.
    for (std::size_t i = 0; i < raw.size(); i += 7) {
      const float x = raw[i] / 0.8f;
      ASSERT_NEAR(driven[i], std::tanh(drive * x) / norm * 0.8f, 2e-5f) << i;
    }
  }
}

TEST_F(SynthVoice, SineBassFallsToItsPitchAndDecays) {
  StemBuffers b = buffers(16000, 16000.0f);
  render_sine_bass(b, 0, 45.0f, SineBassNote{1.0f, 1.0f, 0.01f});
  // 110 Hz once the sweep is over; about 3.2 times that at the very start.
  EXPECT_NEAR(zero_crossings(b, kBassStem, 4800, 12800), 2 * 110 * 0.5, 3.0);
  // The first 10 ms hold about 2.96 cycles with the sweep, which makes five crossings; a steady
  // 110 Hz would fit 1.1 cycles and make two.
  EXPECT_GE(zero_crossings(b, kBassStem, 0, 160), 5);
  // The windows are 200 frames, 12.5 ms, longer than one 9.1 ms cycle of 110 Hz, so each contains
  // a full crest to measure.
  auto peak = [&](std::uint64_t from, std::uint64_t to) {
    float p = 0.0f;
    for (std::uint64_t f = from; f < to; ++f) p = std::max(p, std::fabs(channel(b, kBassStem, f, 0)));
    return p;
  };
  // exp(-2t / seconds): a factor e^-1 from t = 0.1 s to t = 0.6 s.
  EXPECT_NEAR(peak(9600, 9800) / peak(1600, 1800), std::exp(-1.0f), 0.02f);
}


// ---------------------------------------------------------------------------
// Plain renderings of both voices, written the way they are described: one
// float operation at a time, every frame worked out on the spot with its own
// exponential and sine (the engine's own, which every system computes
// alike). The voices must match them bit for bit.

constexpr float kPlainPi = 3.14159265f;

// The negated test also sends NaN to 0, and keeps negative values away from the cast, which is
// undefined for them. Fractions are dropped: 7.9 gives 7 frames.
std::uint64_t whole_frames(float x) {
  if (!(x > 0.0f)) return 0;
  return static_cast<std::uint64_t>(x);
}

// Reference for the supersaw: five detuned saws with smoothed jumps, mixed by spread into two
// channels, each with its own two-state filter. Its floats are compared by their bytes, so the
// order of the operations is part of the definition; regrouping a sum or product can change the
// last bit.
void plain_supersaw(StemBuffers& b, std::uint32_t stem, std::uint64_t start, float pitch,
                    const SawNote& note, std::array<float, 5> phase) {
  const float rate = b.sample_rate;
  const float f = 440.0f * exp2_float((pitch - 69.0f) / 12.0f);
  const std::uint64_t n = whole_frames(note.seconds * rate);
  const float ratio[5] = {0.9936663f, 0.997116f, 1.0f, 1.0034717f, 1.0069555f};
  const float s = note.spread;
  // The two weights of an oscillator add up to 2, so spread moves it across the sides without
  // changing its total.
  const float wl[5] = {1.0f + s, 1.0f + 0.5f * s, 1.0f, 1.0f - 0.5f * s, 1.0f - s};
  const float wr[5] = {1.0f - s, 1.0f - 0.5f * s, 1.0f, 1.0f + 0.5f * s, 1.0f + s};
  float inc[5];
  for (int k = 0; k < 5; ++k) inc[k] = ratio[k] * f / rate;
  // Room limits what is written, while the fade below still counts from n: a note cut by the loop
  // end stops without fading.
  const std::uint64_t room = start < b.loop_frames ? b.loop_frames - start : 0;
  float low[2] = {0.0f, 0.0f};
  float band[2] = {0.0f, 0.0f};
  for (std::uint64_t j = 0; j < std::min(n, room); ++j) {
    float saw[5];
    for (int k = 0; k < 5; ++k) {
      // The phase moves before it is read, so the first frame is already one step past the start
      // phase. One subtraction is enough to wrap as long as the step is below 1.
      phase[k] += inc[k];
      if (phase[k] >= 1.0f) phase[k] -= 1.0f;
      saw[k] = 2.0f * phase[k] - 1.0f;
      // Rounds off the jump with a polynomial over one step on either side. Right after the wrap,
      // phase 0 gives a raw -1 and a correction of +1; just before it, the raw value near 1 loses
      // nearly 1. Both sides meet at 0.
      if (phase[k] < inc[k]) {
        const float tau = phase[k] / inc[k];
        saw[k] -= 2.0f * tau - tau * tau - 1.0f;
      } else if (phase[k] > 1.0f - inc[k]) {
        const float tau = (phase[k] - 1.0f) / inc[k];
        saw[k] -= tau * tau + 2.0f * tau + 1.0f;
      }
    }
    const float t = static_cast<float>(j) / rate;
    // The cap applies after the envelope, so a sweep can start on the ceiling and leave it later.
    // A negative env_amount starts below the cutoff and rises to it.
    const float fc = std::min(note.cutoff * (1.0f + note.env_amount * exp_float(-t / 0.18f)),
                              0.2f * rate);
    const float g = 2.0f * sin_float(kPlainPi * fc / rate);
    // The fade reaches 1/(0.03 * rate) on the last frame, not 0, since n - j is then 1. A note
    // shorter than 30 ms starts inside its fade and does not reach full gain.
    const float a = std::min(static_cast<float>(n - j) / (0.03f * rate), 1.0f) *
                    std::min(t / 0.004f, 1.0f) * note.gain * 0.2f;
    // The low state moves and is written out before this frame's saws enter the band state, so
    // input is heard one frame later. The band update then uses the new low and the old band;
    // swapping the two loops changes the sound.
    for (int c = 0; c < 2; ++c) {
      low[c] += g * band[c];
      b.stems[stem][2 * (start + j) + c] += a * low[c];
      b.send[2 * (start + j) + c] += a * low[c] * note.send;
    }
    for (int c = 0; c < 2; ++c) {
      const float* w = c == 0 ? wl : wr;
      const float input = w[0] * saw[0] + w[1] * saw[1] + w[2] * saw[2] + w[3] * saw[3] +
                          w[4] * saw[4];
      band[c] += g * (input - low[c] - 0.9f * band[c]);
    }
  }
}

// Reference for the bass: one swept sine under decay, attack and end fade, then tanh. The same y
// goes to both channels of the bass stem, and nothing goes to the send.
void plain_sine_bass(StemBuffers& b, std::uint64_t start, float pitch, const SineBassNote& note) {
  const float rate = b.sample_rate;
  const float f = 440.0f * exp2_float((pitch - 69.0f) / 12.0f);
  const std::uint64_t n = whole_frames(note.seconds * rate);
  const std::uint64_t room = start < b.loop_frames ? b.loop_frames - start : 0;
  float phase = 0.0f;
  for (std::uint64_t j = 0; j < std::min(n, room); ++j) {
    const float t = static_cast<float>(j) / rate;
    // The pitch factor starts at 3.2 and falls to 1 with a time constant of 18 ms.
    const float m = 1.0f + 2.2f * exp_float(-t / 0.018f);
    phase += m * f / rate;
    // Keeping the phase in [0, 1) holds its precision over long notes.
    phase -= std::floor(phase);
    // The decay is tied to the note's length, down to e^-2, about 0.135, at its end. Dividing by
    // seconds is fine here: a length of zero or less gives n = 0 and the loop does not run.
    const float a = exp_float(-2.0f * t / note.seconds) *
                    std::min(static_cast<float>(n - j) / (0.03f * rate), 1.0f) *
                    std::min(t / 0.002f, 1.0f);
    // The engine's fixed tanh (on glibc std::tanh to the bit).
    const float y = tanh_float(sin_float(2.0f * kPlainPi * phase) * a * note.drive) /
                    std::min(note.drive, 1.6f) * note.gain;
    b.stems[kBassStem][2 * (start + j)] += y;
    b.stems[kBassStem][2 * (start + j) + 1] += y;
  }
}

// Stricter than ==: 0.0 and -0.0 differ, and a NaN equals another of the same bits.
bool same_bytes(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

class SynthVoicePlainThreaded : public ::testing::TestWithParam<float> {};

// Cutoffs below, at and far above the fifth of the rate, with envelopes that
// push them past it or not at all; notes shorter than the attack, long ones
// crossing the replay's range starts and outlasting their filter envelope,
// and notes at the loop end.
TEST_P(SynthVoicePlainThreaded, EveryFloatEqualsThePlainRendering) {
  const float rate = GetParam();
  const auto loop = static_cast<std::uint64_t>(6.0f * rate);
  const SampleBank bank = test::make_bank({{"x", 0.0f, std::vector<float>(8, 0.0f)}});
  StemBuffers expect = make_stem_buffers(bank, loop, rate);
  StemBuffers direct = make_stem_buffers(bank, loop, rate);
  // Three streams from seed 99 feed the reference, the direct rendering and the recorded
  // composition. They agree only while a note takes five draws in the same order, the silent one
  // at the loop end included.
  BeatRng direct_phases{99u};
  Composition recorded = test::composing_for(direct, BeatRng{99u});

  struct Saw {
    std::uint64_t start;
    float pitch;
    SawNote note;
  };
  // Some rows by number: 0.003 s is 144 frames at 48000 Hz, less than the 192-frame attack; a
  // start of loop - 1 leaves a single frame; a start of loop leaves none. The cutoffs written as
  // 0.2 * rate sit on the ceiling at whichever rate is tested.
  std::vector<Saw> saws = {
      {0, 45.0f, {5.9f, 0.9f, 2600.0f, 0.8f, 0.5f, 0.3f}},
      {1, 57.0f, {5.5f, 0.5f, 900.0f, -0.6f, 0.2f, 0.0f}},
      {2, 64.0f, {4.0f, 0.5f, 1200.0f, 0.001f, 0.8f, 0.1f}},
      {7, 81.0f, {1.7f, 0.6f, 0.2f * rate, 0.0f, 1.0f, 0.0f}},
      {11, 30.0f, {2.5f, 0.7f, 0.2f * rate * 0.999f, 2.0f, 0.0f, 0.25f}},
      {50, 96.0f, {0.003f, 1.0f, 15000.0f, 5.0f, 0.3f, 0.1f}},
      {90, 60.0f, {0.02f, 1.0f, 500.0f, -0.5f, 0.7f, 0.1f}},
      {loop - 100, 52.0f, {1.0f, 1.0f, 3000.0f, 0.8f, 0.4f, 0.2f}},
      {loop - 1, 52.0f, {1.0f, 1.0f, 3000.0f, 0.8f, 0.4f, 0.2f}},
      {loop, 52.0f, {1.0f, 1.0f, 3000.0f, 0.8f, 0.4f, 0.2f}},
  };
  BeatRng rng{5u};
  // The draws are written inside braces, which fixes their order from left to right; as function
  // arguments their order could vary between compilers. Roughly three in ten notes get no send.
  for (int k = 0; k < 24; ++k) {
    saws.push_back({rng.next_index(loop), 30.0f + 70.0f * rng.next_f32(),
                    {2.0f * rng.next_f32(), rng.next_f32(), 200.0f + 16000.0f * rng.next_f32(),
                     4.0f * rng.next_f32(), rng.next_f32(), rng.next_f32() < 0.3f ? 0.0f : 0.5f * rng.next_f32()}});
  }
  struct Sine {
    std::uint64_t start;
    float pitch;
    SineBassNote note;
  };
  // At 8000 Hz the 0.001 s note lasts 8 frames, half of the 16-frame attack.
  std::vector<Sine> sines = {
      {0, 28.0f, {2.9f, 0.8f, 1.3f}}, {3, 40.0f, {0.001f, 1.0f, 5.0f}},
      {loop - 200, 33.0f, {1.0f, 1.0f, 2.0f}}, {loop, 33.0f, {1.0f, 1.0f, 2.0f}}};
  for (int k = 0; k < 12; ++k) {
    sines.push_back({rng.next_index(loop), 24.0f + 30.0f * rng.next_f32(),
                     {2.0f * rng.next_f32(), rng.next_f32(), 0.2f + 5.0f * rng.next_f32()}});
  }

  BeatRng phases{99u};
  for (std::size_t k = 0; k < saws.size(); ++k) {
    const Saw& s = saws[k];
    // Cycling through the stems makes notes overlap in each of them, the bass stem included, where
    // saws and sines mix.
    const std::uint32_t stem = static_cast<std::uint32_t>(k % kStemCount);
    std::array<float, 5> start_phases{};
    for (float& p : start_phases) p = phases.next_f32();
    plain_supersaw(expect, stem, s.start, s.pitch, s.note, start_phases);
    test::render_supersaw(direct, direct_phases, stem, s.start, s.pitch, s.note);
    place_supersaw(recorded, stem, s.start, s.pitch, s.note);
    // The three renderings take the saw first and then the sine. Float sums depend on their order,
    // so notes sharing the bass stem must be added in the same sequence everywhere.
    if (k < sines.size()) {
      plain_sine_bass(expect, sines[k].start, sines[k].pitch, sines[k].note);
      test::render_sine_bass(direct, sines[k].start, sines[k].pitch, sines[k].note);
      place_sine_bass(recorded, sines[k].start, sines[k].pitch, sines[k].note);
    }
  }
  std::vector<VoiceEvent> events = std::move(recorded.events);
  // Dropping the silent events must not change a float, as their phases were already drawn when
  // they were placed.
  drop_silent_notes(direct, events);
  // A silent reference would make the byte comparisons pass for voices that render nothing.
  ASSERT_FALSE(all_zero(expect.send));
  for (std::uint32_t s = 0; s < kStemCount; ++s) {
    ASSERT_FALSE(all_zero(expect.stems[s])) << s;
    EXPECT_TRUE(same_bytes(direct.stems[s], expect.stems[s])) << "stem " << s;
  }
  EXPECT_TRUE(same_bytes(direct.send, expect.send));
  for (unsigned threads : {1u, 4u, 7u}) {
    SCOPED_TRACE(threads);
    // Rendering adds to the buffers, so a new set is needed for each thread count.
    StemBuffers replay = make_stem_buffers(bank, loop, rate);
    render_voice_events(replay, events, threads);
    for (std::uint32_t s = 0; s < kStemCount; ++s) {
      EXPECT_TRUE(same_bytes(replay.stems[s], expect.stems[s])) << "stem " << s;
    }
    EXPECT_TRUE(same_bytes(replay.send, expect.send));
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, SynthVoicePlainThreaded,
                         ::testing::Values(8000.0f, 32000.0f, 44100.0f, 48000.0f));

// The sine bass goes in blocks of kSineBlock frames from the window's start,
// and a block wholly past the attack and before the end fade leaves out the
// ramp and attack. Windows opening a frame before, at and after the attack's end
// (frame 16 at 8 kHz), and notes whose fade (its last 239 frames) starts two
// frames before a block to a frame into it, in both lane widths: every
// float equals the plain rendering.
TEST(SineBassBlocks, AroundTheAttackEndAndTheFadeStartEqualThePlainRendering) {
  constexpr float kRate = 8000.0f;
  constexpr std::uint64_t kLoop = 4000;
  constexpr std::uint64_t kStart = 100;
  const SampleBank bank = test::make_bank({{"x", 0.0f, std::vector<float>(8, 0.0f)}});
  const std::vector<float> sweep = detail::sine_sweep_table(kRate, kLoop);
  for (const bool wide : {false, true}) {
    const test::LaneWidth width(wide);
    for (const std::uint64_t open : {0u, 15u, 16u, 17u}) {
      for (std::uint64_t d = 0; d < 4; ++d) {
        // The first faded frame is n - 239, that is open + 5 blocks - 2 + d: d = 0 puts it two
        // frames before a block's start, d = 2 on it and d = 3 one frame inside.
        const std::uint64_t n = open + 5 * detail::kSineBlock - 2 + d + 239;
        SCOPED_TRACE(testing::Message() << (wide ? "wide" : "four lanes") << ", window from note frame "
                                        << open << ", " << n << " frames");
        // The extra half frame keeps the length at n: seconds times rate is cut to a whole number,
        // and an exact n / rate could round to just below n and lose a frame.
        const SineBassEvent event{kStart, 33.0f, {(static_cast<float>(n) + 0.5f) / kRate, 0.9f, 1.3f}};
        StemBuffers expect = make_stem_buffers(bank, kLoop, kRate);
        plain_sine_bass(expect, kStart, event.pitch, event.note);
        // The reference is rendered from the note's start and then silenced before the window, so
        // the windowed voice must arrive at the phase it would have had after playing the skipped
        // frames.
        std::fill_n(expect.stems[kBassStem].begin(), 2 * (kStart + open), 0.0f);
        ASSERT_FALSE(all_zero(expect.stems[kBassStem]));
        StemBuffers lanes = make_stem_buffers(bank, kLoop, kRate);
        detail::render_sine_bass_event(lanes, event, {kStart + open, kLoop}, sweep.data());
        EXPECT_TRUE(same_bytes(lanes.stems[kBassStem], expect.stems[kBassStem]));
      }
    }
  }
}

}  // namespace
}  // namespace tarvoku
