// The playback engine driven block by block, with the quick stand-in render:
// every fake beat is 40 + beat-number frames long and its four-stem mix at
// unit gain is 10 + 64 f at frame f, so one output sample names its frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "fake_render.h"
#include "host_driver.h"
#include "instrument.h"
#include "instrument_params.h"
#include "stem_ramps.h"

namespace tarvoku {
namespace {

using namespace std::chrono_literals;
using test::fake_left;
using test::fake_mix_left;
using test::FakeRenders;
using test::HostDriver;
using test::Layout;
using test::note_off;
using test::note_on;

constexpr float kRate = 8000.0f;      // cool-down 2000 samples, fade 40, ramp 160
constexpr std::uint64_t kLoop1 = 41;  // the fake beat 1

// The frame a fully faded-in mix sample came from.
double frame_of(float mix_left) { return (static_cast<double>(mix_left) - 10.0) / 64.0; }

bool wait_for_renders(std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (FakeRenders::log().size() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

bool wait_for_gate(std::size_t held) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (FakeRenders::waiting() < held) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class PlaybackThreaded : public testing::Test {
 protected:
  void SetUp() override { FakeRenders::reset(); }
  void TearDown() override { FakeRenders::reset(); }

  void start_with_beat() {
    host.start();
    ASSERT_TRUE(host.run_until_current(16, 5s));
  }
  // Runs long enough for any cool-down to have run out.
  void pass_cooldown() {
    host.run(4000);
    ASSERT_EQ(instrument.playback_state().request_cooldown, 0u);
  }
  void set_beat(int beat) { instrument.params().set_plain(kBeatParam, beat); }

  Instrument instrument{&test::render_fake_beat};
  HostDriver host{instrument, kRate};
};

TEST_F(PlaybackThreaded, StoppedWithoutNotesIsSilentAndStandsStill) {
  start_with_beat();
  host.run(256);
  for (float v : host.left()) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(instrument.playback_state().position, 0u);
}

TEST_F(PlaybackThreaded, NoteOnRestartsLoopAndHeldNotesKeepItPlaying) {
  start_with_beat();
  // The offset inside the block is ignored: the note acts at the block start.
  const NoteEvent late_on{NoteEventKind::note_on, 30};
  host.run(100, {&late_on, 1});
  EXPECT_NEAR(host.left()[0], fake_mix_left(0) / 40.0f, 1e-5);  // first step of the 5 ms fade
  EXPECT_LT(host.left()[38], fake_mix_left(38));                // still fading in
  for (std::size_t i = 45; i < 100; ++i) {
    ASSERT_EQ(host.left()[i], fake_mix_left(i % kLoop1)) << i;
    ASSERT_EQ(host.right()[i], -fake_mix_left(i % kLoop1)) << i;
  }
  EXPECT_EQ(instrument.playback_state().position, 100 % kLoop1);

  const NoteEvent second = note_on();
  host.run(10, {&second, 1});  // no restart while a note is held
  EXPECT_EQ(host.left()[0], fake_mix_left(100 % kLoop1));
  EXPECT_EQ(instrument.playback_state().held_notes, 2);

  const NoteEvent off = note_off();
  host.run(10, {&off, 1});  // one note still held
  EXPECT_EQ(host.left()[0], fake_mix_left(110 % kLoop1));
  EXPECT_EQ(instrument.playback_state().held_notes, 1);

  host.run(100, {&off, 1});  // the last note-off fades out over 5 ms
  EXPECT_GT(host.left()[0], 0.0f);
  EXPECT_LT(host.left()[0], fake_mix_left(120 % kLoop1));
  std::uint64_t audible = 0;
  while (audible < 100 && host.left()[audible] != 0.0f) ++audible;
  EXPECT_GE(audible, 39u);
  EXPECT_LE(audible, 41u);
  for (std::size_t i = audible; i < 100; ++i) ASSERT_EQ(host.left()[i], 0.0f) << i;
  const std::uint64_t stopped_at = instrument.playback_state().position;
  EXPECT_EQ(stopped_at, (120 + audible) % kLoop1);  // it advanced only while audible

  host.run(64, {&off, 1});  // nothing held: the count stays at 0, the loop stands
  EXPECT_EQ(instrument.playback_state().held_notes, 0);
  EXPECT_EQ(instrument.playback_state().position, stopped_at);
  for (float v : host.left()) ASSERT_EQ(v, 0.0f);

  host.run(64, {&second, 1});  // a new first note restarts from frame 0
  EXPECT_NEAR(host.left()[0], fake_mix_left(0) / 40.0f, 1e-5);
  EXPECT_EQ(host.left()[50], fake_mix_left(50 % kLoop1));
}

struct LockCase {
  const char* name;
  std::optional<std::int64_t> samples;
  std::optional<double> seconds;
  std::optional<double> beats;
  float transport_rate;
  std::uint64_t frame;
};

TEST_F(PlaybackThreaded, TransportPositionLocksTheLoop) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  const double nan = std::nan("");
  const LockCase cases[] = {
      {"zero", 0, {}, {}, kRate, 0},
      {"inside", 5, {}, {}, kRate, 5},
      {"one loop", 41, {}, {}, kRate, 0},
      {"past a loop", 45, {}, {}, kRate, 4},
      {"minus one", -1, {}, {}, kRate, 40},
      {"minus a loop", -41, {}, {}, kRate, 0},
      {"minus a loop and one", -42, {}, {}, kRate, 40},
      {"largest", kMax, {}, {}, kRate, 7},   // 2^63 - 1 mod 41
      {"smallest", kMin, {}, {}, kRate, 33}, // -2^63 mod 41, non-negative
      {"seconds", {}, 0.5, {}, kRate, 4000 % 41},
      {"negative seconds", {}, -0.5, {}, kRate, 18},  // -4000 mod 41
      {"seconds half up", {}, 2.5 / 1024.0, {}, 1024.0f, 3},
      {"seconds half down", {}, -2.5 / 1024.0, {}, 1024.0f, 38},  // -3 mod 41
      {"seconds NaN", {}, nan, {}, kRate, 0},
      {"seconds huge", {}, 1e300, {}, kRate, 7},
      {"seconds very negative", {}, -1e300, {}, kRate, 33},
      {"beats at 120 BPM, 48 kHz", {}, {}, 2.0, 48000.0f, 48000 % 41},
      {"beats at 120 BPM, 8 kHz", {}, {}, 2.0, kRate, 8000 % 41},
      {"samples first", 5, 0.5, 2.0, kRate, 5},
      {"seconds before beats", {}, 0.5, 2.0, kRate, 4000 % 41},
  };
  // The tempo stays in the transport throughout, so the request is stable.
  host.transport.tempo = 120.0;
  host.advance = false;
  start_with_beat();
  host.transport.playing = true;
  host.run(64);  // fade in

  for (const LockCase& c : cases) {
    SCOPED_TRACE(c.name);
    host.transport.position_samples = c.samples;
    host.transport.position_seconds = c.seconds;
    host.transport.position_beats = c.beats;
    host.transport.sample_rate = c.transport_rate;
    host.run(4);
    ASSERT_EQ(instrument.playback_state().fade_gain, 1.0f);
    EXPECT_EQ(frame_of(host.left()[0]), static_cast<double>(c.frame));
  }

  // Without a host position the loop runs on from where it was.
  host.transport.position_samples.reset();
  host.transport.position_seconds.reset();
  host.transport.position_beats.reset();
  const std::uint64_t before = instrument.playback_state().position;
  host.run(4);
  EXPECT_EQ(frame_of(host.left()[0]), static_cast<double>(before));
}

TEST_F(PlaybackThreaded, TenQuickChangesPostOnceNowAndOnceAfterCooldown) {
  start_with_beat();
  pass_cooldown();
  constexpr std::uint32_t kBlock = 80;  // 10 ms
  for (int i = 0; i < 10; ++i) {
    set_beat(2 + i);
    host.run(kBlock);
    ASSERT_EQ(instrument.playback_state().last_request.beat_number, 2) << i;
  }
  // Rendered before 11 is posted (a queued render superseded by then is skipped).
  ASSERT_TRUE(wait_until_renders_idle(5s));
  // The post of beat 2 started a 2000-sample cool-down; the 25th block after
  // that post is the first whose entry cool-down (80) fits inside it.
  for (int block = 10; block < 25; ++block) {
    host.run(kBlock);
    ASSERT_EQ(instrument.playback_state().last_request.beat_number, 2) << block;
  }
  host.run(kBlock);
  EXPECT_EQ(instrument.playback_state().last_request.beat_number, 11);
  ASSERT_TRUE(wait_until_renders_idle(5s));
  const auto log = FakeRenders::log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].beat_number, 1);
  EXPECT_EQ(log[1].beat_number, 2);
  EXPECT_EQ(log[2].beat_number, 11);
}

TEST_F(PlaybackThreaded, ZeroSampleBlockPostsPicksUpAndCountsNotesButWritesNothing) {
  host.start();
  host.fill = 7.0f;
  const NoteEvent on = note_on();
  host.run(0, {&on, 1});
  PlaybackState state = instrument.playback_state();
  EXPECT_EQ(state.last_request.beat_number, 1);
  EXPECT_EQ(state.last_request.sample_rate, kRate);
  EXPECT_EQ(state.request_cooldown, 2000u);
  EXPECT_EQ(state.held_notes, 1);
  ASSERT_TRUE(wait_until_renders_idle(5s));
  host.run(0);
  state = instrument.playback_state();
  EXPECT_TRUE(state.has_beat);
  EXPECT_EQ(state.fade_gain, 0.0f);
  EXPECT_EQ(state.position, 0u);
  EXPECT_EQ(host.left_buffer()[0], 7.0f);
  EXPECT_EQ(host.aux_left_buffer(0)[0], 7.0f);
}

TEST_F(PlaybackThreaded, ActivateClearsOnlyTheLastRequestAndLeavesPlayAndCooldown) {
  host.transport.playing = true;
  start_with_beat();
  pass_cooldown();
  const NoteEvent on = note_on();
  set_beat(3);
  host.run(100, {&on, 1});  // posts beat 3: a fresh cool-down runs
  const PlaybackState before = instrument.playback_state();
  ASSERT_GT(before.request_cooldown, 100u);
  ASSERT_EQ(before.fade_gain, 1.0f);

  instrument.activate(kRate);  // without the reset a host sends after it
  PlaybackState state = instrument.playback_state();
  EXPECT_EQ(state.last_request, RenderRequest{});
  EXPECT_EQ(state.request_cooldown, before.request_cooldown);
  EXPECT_EQ(state.position, before.position);
  EXPECT_EQ(state.held_notes, 1);
  EXPECT_EQ(state.fade_gain, 1.0f);
  EXPECT_EQ(state.beat_request, before.beat_request);

  // The running cool-down still holds the next post back.
  host.run(16);
  EXPECT_EQ(instrument.playback_state().last_request, RenderRequest{});
  host.run(4000);
  EXPECT_EQ(instrument.playback_state().last_request.beat_number, 3);
}

TEST_F(PlaybackThreaded, StaleResultIsNotPlayed) {
  FakeRenders::close_gate();
  host.start();
  host.transport.playing = true;
  host.fill = 5.0f;
  host.run(16);  // posts beat 1, held at the gate
  ASSERT_TRUE(wait_for_gate(1));
  set_beat(2);
  host.run(4000);  // the cool-down runs out inside this block: posts beat 2
  ASSERT_EQ(instrument.playback_state().last_request.beat_number, 2);

  FakeRenders::allow(1);
  ASSERT_TRUE(wait_for_renders(1));
  ASSERT_TRUE(wait_for_gate(1));  // beat 1 published, beat 2 now at the gate
  host.run(64);
  EXPECT_FALSE(instrument.playback_state().has_beat);
  for (float v : host.left()) ASSERT_EQ(v, 0.0f);
  for (float v : host.aux_left(0)) ASSERT_EQ(v, 5.0f);  // without a beat aux stays untouched

  FakeRenders::allow(1);
  ASSERT_TRUE(host.run_until_current(16, 5s));
  EXPECT_EQ(instrument.playback_state().beat_request.beat_number, 2);
}

TEST_F(PlaybackThreaded, SwitchingBackPlaysTheParkedBeatInTheSameBlock) {
  host.transport.playing = true;
  start_with_beat();
  pass_cooldown();
  set_beat(2);
  ASSERT_TRUE(host.run_until_current(16, 5s));
  pass_cooldown();
  const std::int64_t live = RenderedBeat::live_count();

  FakeRenders::close_gate();  // no new render can arrive
  set_beat(1);
  host.run(16);
  const PlaybackState state = instrument.playback_state();
  EXPECT_EQ(state.last_request.beat_number, 1);
  ASSERT_TRUE(state.has_beat);
  EXPECT_EQ(state.beat_request.beat_number, 1);
  EXPECT_EQ(state.loop_frames, kLoop1);
  EXPECT_GT(state.fade_gain, 0.0f);  // fading in again
  EXPECT_LT(state.fade_gain, 1.0f);
  EXPECT_EQ(RenderedBeat::live_count(), live);                   // only pointers moved
}

// Plays the same blocks through a stems and a stereo instance.
TEST_F(PlaybackThreaded, StereoCarriesTheSameMixAsMixAndStems) {
  Instrument stereo_instrument{&test::render_fake_beat};
  HostDriver stereo{stereo_instrument, kRate, Layout::stereo};
  const double volumes[] = {0.5, 1.0, 1.5, 0.25};
  for (Instrument* inst : {&instrument, &stereo_instrument}) {
    for (std::size_t k = 0; k < 4; ++k) inst->params().set_plain(static_cast<ParamIndex>(kDrumsParam + k), volumes[k]);
  }
  for (HostDriver* h : {&host, &stereo}) {
    h->transport.playing = true;
    h->transport.position_samples = 3;
    h->start();
    ASSERT_TRUE(h->run_until_current(16, 5s));
  }
  for (HostDriver* h : {&host, &stereo}) {
    h->run(100);
    h->transport.position_samples = 1000;
  }
  for (HostDriver* h : {&host, &stereo}) h->run(300);

  for (std::size_t i = 0; i < 300; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(host.left()[i], stereo.left()[i]);
    ASSERT_EQ(host.right()[i], stereo.right()[i]);
    float left = 0.0f;
    float right = 0.0f;
    for (std::size_t k = 0; k < 4; ++k) {
      left += host.aux_left(k)[i];
      right += host.aux_right(k)[i];
    }
    ASSERT_EQ(left, host.left()[i]);
    ASSERT_EQ(right, host.right()[i]);
  }
  // Past the fade each stem output is its stem at its own volume.
  const std::uint64_t frame = instrument.playback_state().position - 1;
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(host.aux_left(k)[299], fake_left(k, frame) * static_cast<float>(volumes[k])) << k;
  }
}

// A host may connect no main output, or only one of its channels: the stems
// and the loop position go on exactly as with both, through the fade (one
// sample at a time) and the steady runs alike.
TEST_F(PlaybackThreaded, NoMainOutputStemsAndPositionStillAdvance) {
  struct Case {
    bool left;
    bool right;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
    SCOPED_TRACE(testing::Message() << "left " << c.left << " right " << c.right);
    FakeRenders::reset();
    Instrument reference_instrument{&test::render_fake_beat};
    Instrument partial_instrument{&test::render_fake_beat};
    HostDriver reference{reference_instrument, kRate};
    HostDriver partial{partial_instrument, kRate};
    partial.main_left_given = c.left;
    partial.main_right_given = c.right;
    partial.fill = 5.0f;  // what a channel process() was not given keeps
    for (HostDriver* h : {&reference, &partial}) {
      h->start();
      ASSERT_TRUE(h->run_until_current(16, 5s));
    }
    const NoteEvent on = note_on();
    for (const std::uint32_t frames : {100u, 300u}) {
      for (HostDriver* h : {&reference, &partial}) h->run(frames, {&on, 1});
      EXPECT_EQ(partial_instrument.playback_state().position,
                reference_instrument.playback_state().position);
      for (std::size_t i = 0; i < frames; ++i) {
        SCOPED_TRACE(i);
        for (std::size_t k = 0; k < 4; ++k) {
          ASSERT_EQ(partial.aux_left(k)[i], reference.aux_left(k)[i]) << k;
          ASSERT_EQ(partial.aux_right(k)[i], reference.aux_right(k)[i]) << k;
        }
        ASSERT_EQ(partial.left()[i], c.left ? reference.left()[i] : 5.0f);
        ASSERT_EQ(partial.right()[i], c.right ? reference.right()[i] : 5.0f);
      }
    }
    EXPECT_NE(reference.aux_left(0)[299], 0.0f);  // the stems did sound
  }
}

TEST_F(PlaybackThreaded, NarrowAuxOutputIsSkippedButTheStemStillSounds) {
  host.transport.playing = true;
  start_with_beat();
  host.run(64);
  std::vector<float> left(32), right(32), mono(32, 9.0f);
  std::array<std::vector<float>, 8> wide;
  for (auto& w : wide) w.assign(32, 9.0f);
  float* mono_channels[] = {mono.data()};
  std::array<float*, 2> pairs[3] = {{wide[0].data(), wide[1].data()},
                                    {wide[2].data(), wide[3].data()},
                                    {wide[4].data(), wide[5].data()}};
  const OutputBus buses[] = {{pairs[0].data(), 2}, {mono_channels, 1}, {pairs[1].data(), 2},
                             {pairs[2].data(), 2}};
  ProcessBlock block;
  block.frames = 32;
  block.main_left = left.data();
  block.main_right = right.data();
  block.aux = buses;
  block.transport = host.transport;
  const std::uint64_t frame = instrument.playback_state().position;
  instrument.process(block);
  for (float v : mono) ASSERT_EQ(v, 9.0f);
  EXPECT_EQ(left[0], fake_mix_left(frame));  // Bass is in the mix all the same
  EXPECT_EQ(wide[0][0], fake_left(0, frame));
}

TEST_F(PlaybackThreaded, NoBeatYetMeansSilenceAndUntouchedAux) {
  FakeRenders::close_gate();
  host.transport.playing = true;
  host.fill = 5.0f;
  host.start();
  host.run(128);
  for (float v : host.left()) ASSERT_EQ(v, 0.0f);
  for (float v : host.right()) ASSERT_EQ(v, 0.0f);
  for (std::size_t k = 0; k < 4; ++k) {
    for (float v : host.aux_left(k)) ASSERT_EQ(v, 5.0f);
  }
}

// Stems of uneven floats, where the order of products and sums shows.
constexpr std::uint64_t kNoisyFrames = 1000;
float noisy(std::size_t stem, std::size_t index) {
  return static_cast<float>(((index + 1) * 2654435761u * (stem + 7)) % 100003u) / 77777.0f - 0.6f;
}
void render_noisy_beat(const RenderRequest& request, ResultSlot& slot) {
  auto beat = std::make_unique<RenderedBeat>();
  beat->request = request;
  beat->loop_frames = kNoisyFrames;
  for (std::size_t k = 0; k < 4; ++k) {
    beat->stems[k].resize(2 * kNoisyFrames);
    for (std::size_t i = 0; i < 2 * kNoisyFrames; ++i) beat->stems[k][i] = noisy(k, i);
  }
  publish_beat(slot, std::move(beat));
}

TEST(PlaybackSumsThreaded, EverySampleIsTheSumOfScaledStemsInStemOrder) {
  Instrument instrument{&render_noisy_beat};
  HostDriver host{instrument, kRate};
  const float volumes[] = {0.3f, 0.7f, 1.1f, 1.9f};
  for (std::size_t k = 0; k < 4; ++k) {
    instrument.params().set_plain(static_cast<ParamIndex>(kDrumsParam + k), volumes[k]);
  }
  host.transport.playing = true;
  host.transport.position_samples = 990;  // wraps inside the block
  host.start();
  ASSERT_TRUE(host.run_until_current(16, 5s));
  host.transport.playing = false;
  host.run(100);  // faded out
  ASSERT_EQ(instrument.playback_state().fade_gain, 0.0f);
  host.transport.playing = true;
  host.transport.position_samples = 990;
  host.run(2500);  // a fade-in first, then steady play across two wraps
  float fade = 0.0f;
  const float fade_step = 1.0f / (kRate * 0.005f);
  for (std::size_t i = 0; i < 2500; ++i) {
    SCOPED_TRACE(i);
    fade = std::min(fade + fade_step, 1.0f);
    const std::size_t frame = (990 + i) % kNoisyFrames;
    float left = 0.0f;
    float right = 0.0f;
    for (std::size_t k = 0; k < 4; ++k) {
      const float g = volumes[k] * fade;
      const float l = noisy(k, 2 * frame) * g;
      const float r = noisy(k, 2 * frame + 1) * g;
      ASSERT_EQ(host.aux_left(k)[i], l);
      ASSERT_EQ(host.aux_right(k)[i], r);
      left += l;
      right += r;
    }
    ASSERT_EQ(host.left()[i], left);
    ASSERT_EQ(host.right()[i], right);
  }
}

// Volumes ramping while the beat fades in, across a wrap and past the
// ramps' end, then ramping again while it fades out to silence: every
// sample as the fade and ramps stepped one frame at a time give it, for
// blocks of any length.
class PlaybackRampSumsThreaded : public testing::TestWithParam<std::uint32_t> {};

TEST_P(PlaybackRampSumsThreaded, EverySampleFollowsTheFadeAndTheRamps) {
  const std::uint32_t block = GetParam();
  Instrument instrument{&render_noisy_beat};
  HostDriver host{instrument, kRate};
  host.fill = 5.0f;  // what nobody wrote
  const auto set_volumes = [&](const std::array<float, 4>& volumes) {
    for (std::size_t k = 0; k < 4; ++k) {
      instrument.params().set_plain(static_cast<ParamIndex>(kDrumsParam + k), volumes[k]);
    }
  };
  set_volumes({0.3f, 0.7f, 1.1f, 1.9f});
  host.transport.playing = true;
  host.start();
  ASSERT_TRUE(host.run_until_current(16, 5s));
  host.transport.playing = false;
  host.run(100);
  ASSERT_EQ(instrument.playback_state().fade_gain, 0.0f);

  StemRamps ramps{};
  for (std::size_t k = 0; k < 4; ++k) {
    const float gain = instrument.params().stem_gain(k);
    ramps[k] = ParamSmoother{0, 0.0f, gain, gain};
  }
  const float fade_step = 1.0f / (kRate * 0.005f);
  float fade = 0.0f;
  std::uint64_t frame = 990;
  // Runs `frames` in blocks and checks them against the stepped reference.
  const auto play_and_check = [&](std::uint32_t frames, bool active) {
    for (std::size_t k = 0; k < 4; ++k) {
      const float target = instrument.params().stem_gain(k);
      const std::int32_t steps = ramp_steps(kRate);
      if (target != ramps[k].target) ramps[k] = {steps, (target - ramps[k].current) / steps, ramps[k].current, target};
    }
    for (std::uint32_t done = 0; done < frames;) {
      const std::uint32_t n = std::min(block, frames - done);
      host.run(n);
      for (std::uint32_t i = 0; i < n; ++i, ++done) {
        SCOPED_TRACE(testing::Message() << "frame " << done << " of the run");
        fade = active ? std::min(fade + fade_step, 1.0f) : std::max(fade - fade_step, 0.0f);
        float left = 0.0f;
        float right = 0.0f;
        for (std::size_t k = 0; k < 4; ++k) {
          const float g = advance_smoother(ramps[k]) * fade;
          const float l = fade > 0.0f ? noisy(k, 2 * frame) * g : 5.0f;
          const float r = fade > 0.0f ? noisy(k, 2 * frame + 1) * g : 5.0f;
          ASSERT_EQ(host.aux_left(k)[i], l);
          ASSERT_EQ(host.aux_right(k)[i], r);
          left += fade > 0.0f ? l : 0.0f;
          right += fade > 0.0f ? r : 0.0f;
        }
        ASSERT_EQ(host.left()[i], left);
        ASSERT_EQ(host.right()[i], right);
        if (fade > 0.0f) frame = (frame + 1) % kNoisyFrames;
      }
    }
  };
  set_volumes({1.3f, 0.2f, 0.7f, 0.0f});
  host.transport.playing = true;
  host.transport.position_samples = 990;  // wraps inside the fade
  play_and_check(400, true);
  ASSERT_EQ(instrument.playback_state().fade_gain, 1.0f);
  host.transport.playing = false;  // the loop runs on from where it is
  set_volumes({0.5f, 1.5f, 0.25f, 1.0f});
  play_and_check(200, false);
  ASSERT_EQ(instrument.playback_state().fade_gain, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Blocks, PlaybackRampSumsThreaded, testing::Values(1u, 3u, 64u, 400u));

struct RampCase {
  float rate;
  std::uint32_t steps;
};

class VolumeRampThreaded : public testing::TestWithParam<RampCase> {
 protected:
  void SetUp() override { FakeRenders::reset(); }
  void TearDown() override { FakeRenders::reset(); }
};

TEST_P(VolumeRampThreaded, FullToSilentLandsExactlyOnZeroAfter20ms) {
  const RampCase c = GetParam();
  Instrument instrument{&test::render_fake_beat};
  HostDriver host{instrument, c.rate};
  host.transport.playing = true;
  host.start();
  ASSERT_TRUE(host.run_until_current(16, 5s));
  host.run(1000);
  ASSERT_EQ(instrument.playback_state().fade_gain, 1.0f);

  instrument.params().set_normalized(kDrumsParam, 0.0);
  host.run(c.steps + 20);
  const auto drums = host.aux_left(0);
  EXPECT_NE(drums[c.steps - 2], 0.0f);
  EXPECT_EQ(drums[c.steps - 1], 0.0f);
  for (std::size_t i = c.steps; i < drums.size(); ++i) ASSERT_EQ(drums[i], 0.0f) << i;
  // Linear on the way: the first sample has moved one step of 1 / steps.
  // Bass, still at unit gain, names the frame: 2 + 16 f.
  const auto frame = static_cast<std::uint64_t>((host.aux_left(1)[0] - 2.0f) / 16.0f);
  EXPECT_NEAR(drums[0], fake_left(0, frame) * (1.0 - 1.0 / c.steps), 1e-3);
  // The other stems keep their volume.
  EXPECT_NE(host.aux_left(1)[c.steps + 5], 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Rates, VolumeRampThreaded,
                         testing::Values(RampCase{8000.0f, 160}, RampCase{44100.0f, 882},
                                         RampCase{48000.0f, 960}),
                         [](const auto& info) {
                           return "rate" + std::to_string(static_cast<int>(info.param.rate));
                         });

class OfflineThreaded : public testing::Test {
 protected:
  void SetUp() override { FakeRenders::reset(); }
  void TearDown() override { FakeRenders::reset(); }
  Instrument instrument{&test::render_fake_beat};
  HostDriver host{instrument, kRate};
};

TEST_F(OfflineThreaded, FirstOfflineBlockWaitsForItsBeat) {
  FakeRenders::close_gate();
  std::thread releaser([] {
    std::this_thread::sleep_for(50ms);
    FakeRenders::open_gate();
  });
  host.offline = true;
  host.transport.playing = true;
  host.transport.position_samples = 0;
  host.start();
  host.run(64);
  releaser.join();
  const PlaybackState state = instrument.playback_state();
  ASSERT_TRUE(state.has_beat);
  EXPECT_EQ(state.beat_request, state.last_request);
  EXPECT_NEAR(host.left()[0], fake_mix_left(0) / 40.0f, 1e-5);
  EXPECT_EQ(host.left()[63], fake_mix_left(63 % kLoop1));
}

TEST_F(OfflineThreaded, RealTimeBlockNeverWaits) {
  FakeRenders::close_gate();
  host.transport.playing = true;
  host.start();
  host.run(64);
  EXPECT_FALSE(instrument.playback_state().has_beat);
  for (float v : host.left()) ASSERT_EQ(v, 0.0f);
}

TEST_F(OfflineThreaded, GivesUpAfterTheLimitAndPlaysOnceTheBeatArrives) {
  instrument.set_offline_wait_limit(20ms);
  FakeRenders::close_gate();
  host.offline = true;
  host.transport.playing = true;
  host.start();
  host.run(64);
  EXPECT_FALSE(instrument.playback_state().has_beat);
  FakeRenders::open_gate();
  ASSERT_TRUE(host.run_until_current(16, 5s));
}

}  // namespace
}  // namespace tarvoku
