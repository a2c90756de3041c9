// Switching from one beat to the next: the sound that leaves fades out while
// the new beat fades in, so no switch steps further than the beats do
// themselves; and after a change of sample rate no beat made for the old
// rate is heard. Smooth stand-in beats (fake_render.h) make a cut stand out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <span>
#include <thread>
#include <vector>

#include "alloc_trap.h"
#include "fake_render.h"
#include "host_driver.h"
#include "instrument.h"
#include "instrument_params.h"

namespace tarvoku {
namespace {

using namespace std::chrono_literals;
using test::FakeRenders;
using test::HostDriver;

constexpr float kRate = 8000.0f;  // fade 40 samples, cool-down 2000
constexpr float kFadeStep = 1.0f / 40.0f;

// The smooth beat's left channel at frame f, at unit volumes: the mix, or
// one stem.
float left_of(const RenderedBeat& beat, std::uint64_t f, int stem = -1) {
  if (stem >= 0) return beat.stems[static_cast<std::size_t>(stem)][2 * f];
  float sum = 0.0f;
  for (const auto& s : beat.stems) sum += s[2 * f];
  return sum;
}
float mix_of(const RenderedBeat& beat, std::uint64_t f) { return left_of(beat, f); }

struct Shape {
  float peak = 0.0f;      // largest |value|
  float own_step = 0.0f;  // largest step between neighbouring frames, seam included
};

// Over beats 1 to 3, the mix (stem -1) or one stem.
Shape shape_of(int stem) {
  Shape shape;
  for (std::uint32_t n = 1; n <= 3; ++n) {
    RenderRequest request;
    request.beat_number = n;
    const auto beat = test::make_smooth_beat(request);
    for (std::uint64_t f = 0; f < beat->loop_frames; ++f) {
      const float v = left_of(*beat, f, stem);
      const float next = left_of(*beat, (f + 1) % beat->loop_frames, stem);
      shape.peak = std::max(shape.peak, std::abs(v));
      shape.own_step = std::max(shape.own_step, std::abs(next - v));
    }
  }
  return shape;
}

// At most two sounds at a time, each moving by its own step plus its fade's
// share of its level.
float allowed_step(const Shape& s) { return s.own_step + 2.0f * kFadeStep * s.peak + 1e-5f; }

// The loudest frame of beat n away from its seam.
std::uint64_t loud_frame(int beat_number) {
  RenderRequest request;
  request.beat_number = static_cast<std::uint32_t>(beat_number);
  const auto beat = test::make_smooth_beat(request);
  std::uint64_t best = beat->loop_frames / 4;
  for (std::uint64_t f = beat->loop_frames / 4; f < 3 * beat->loop_frames / 4; ++f) {
    if (std::abs(mix_of(*beat, f)) > std::abs(mix_of(*beat, best))) best = f;
  }
  return best;
}

class BeatSwitchThreaded : public testing::Test {
 protected:
  void SetUp() override { FakeRenders::reset(); }
  void TearDown() override { FakeRenders::reset(); }
};

float largest_step(const std::vector<float>& v) {
  float step = 0.0f;
  for (std::size_t i = 1; i < v.size(); ++i) step = std::max(step, std::abs(v[i] - v[i - 1]));
  return step;
}

// One instance played block by block, keeping what it sounded.
struct Player {
  // Runs a block and keeps what the main left and the first stem carried.
  void run(std::uint32_t frames, std::span<const NoteEvent> notes = {}) {
    host.run(frames, notes);
    heard.insert(heard.end(), host.left().begin(), host.left().end());
    stem0.insert(stem0.end(), host.aux_left(0).begin(), host.aux_left(0).end());
  }

  // Moves the loop on to `frame` in blocks of at most 64.
  void run_to(std::uint64_t frame) {
    const std::uint64_t loop = instrument.playback_state().loop_frames;
    std::uint64_t left = (frame + loop - instrument.playback_state().position) % loop;
    while (left > 0) {
      const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, 64));
      run(n);
      left -= n;
    }
  }

  // Posts `beat`; its render waits at the gate until release().
  void post(int beat) {
    FakeRenders::close_gate();
    instrument.params().set_plain(kBeatParam, beat);
    ASSERT_EQ(instrument.playback_state().request_cooldown, 0u) << "a cool-down holds the post back";
    host.run(0);  // posts, writes nothing
    ASSERT_EQ(instrument.playback_state().last_request.beat_number, static_cast<std::uint32_t>(beat));
    ASSERT_TRUE(test::wait_for([] { return FakeRenders::waiting() == 1; }));
  }

  // Lets the held render publish; the next block may adopt it.
  void release() {
    const std::size_t rendered = FakeRenders::log().size();
    FakeRenders::allow(1);
    ASSERT_TRUE(test::wait_for([&] { return FakeRenders::log().size() > rendered; }));
    ASSERT_TRUE(wait_until_renders_idle(5s));
  }

  Instrument instrument{&test::render_smooth_beat};
  HostDriver host{instrument, kRate};
  std::vector<float> heard;
  std::vector<float> stem0;
};

std::uint32_t playing(const Player& p) { return p.instrument.playback_state().beat_request.beat_number; }

enum class Then { nothing, third_beat, back_to_first };

struct SwitchCase {
  const char* name;
  bool fading_in;   // beat 1 is fading in (a note-on 20 frames before) when beat 2 comes
  int at_frame;     // of beat 1 where beat 2 comes; -1: its loudest frame
  Then then;        // a second switch, `after` frames after the first
  std::uint32_t after;
};

TEST_F(BeatSwitchThreaded, NoSwitchStepsFurtherThanTheBeatsThemselves) {
  const SwitchCase cases[] = {
      {"in a loud stretch", false, -1, Then::nothing, 0},
      {"at the loop seam", false, 437 - 3, Then::nothing, 0},  // beat 1 is 437 frames
      {"mid fade-in", true, 0, Then::nothing, 0},
      {"two switches 2 ms apart", false, -1, Then::third_beat, 16},
      {"two switches across the seam", false, 437 - 10, Then::third_beat, 8},
      {"back to the first beat 1 ms later", false, -1, Then::back_to_first, 8},
  };
  const Shape mix = shape_of(-1);
  const Shape drums = shape_of(0);
  ASSERT_GT(mix.peak, 10.0f * mix.own_step) << "the fixture's beats must be loud against their own steps";
  const NoteEvent on = test::note_on();
  const NoteEvent off = test::note_off();

  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRenders::reset();
    Player p;  // fresh: nothing parked from an earlier case
    p.host.start();
    p.host.run(16, {&on, 1});  // posts beat 1 and holds a note: the loop plays
    ASSERT_TRUE(p.host.run_until_current(16, 5s));
    p.host.run(2000);  // past the cool-down and the fade
    ASSERT_EQ(p.instrument.playback_state().fade_gain, 1.0f);

    ASSERT_NO_FATAL_FAILURE(p.post(2));
    p.run(2000);  // the next post's cool-down runs out while the render is held
    if (c.fading_in) {
      p.run(64, {&off, 1});
      ASSERT_EQ(p.instrument.playback_state().fade_gain, 0.0f);
      p.run(20, {&on, 1});  // from the top, half faded in
      ASSERT_GT(p.instrument.playback_state().fade_gain, 0.4f);
      ASSERT_LT(p.instrument.playback_state().fade_gain, 0.6f);
    } else {
      p.run_to(c.at_frame >= 0 ? static_cast<std::uint64_t>(c.at_frame) : loud_frame(1));
      ASSERT_GT(std::abs(p.heard.back()), 0.3f) << "the switch must come where beat 1 is loud";
    }
    ASSERT_EQ(playing(p), 1u);
    ASSERT_NO_FATAL_FAILURE(p.release());
    if (c.then == Then::nothing) {
      p.run(200);
      EXPECT_EQ(playing(p), 2u);
    } else {
      p.run(c.after);
      ASSERT_EQ(playing(p), 2u);
      const int next = c.then == Then::third_beat ? 3 : 1;
      ASSERT_NO_FATAL_FAILURE(p.post(next));
      if (c.then == Then::third_beat) {
        ASSERT_NO_FATAL_FAILURE(p.release());
      }  // else the first beat comes back from the slot
      for (int block = 0; block < 8; ++block) p.run(32);
      EXPECT_EQ(playing(p), static_cast<std::uint32_t>(next));
    }
    EXPECT_EQ(p.instrument.playback_state().leaving_gain, 0.0f);
    EXPECT_LE(largest_step(p.heard), allowed_step(mix));
    EXPECT_LE(largest_step(p.stem0), allowed_step(drums));
    FakeRenders::open_gate();
    ASSERT_TRUE(wait_until_renders_idle(5s));
  }
}

// The replaced beat leaves the audio thread once silent: parked in the slot,
// or handed to a worker to free when the slot already holds the next beat.
// Neither frees nor waits on the audio thread.
TEST_F(BeatSwitchThreaded, AReplacedBeatIsFreedOnAWorkerWhenTheSlotIsTaken) {
  const std::int64_t base = RenderedBeat::live_count();
  {
    Player p;
    const NoteEvent on = test::note_on();
    p.host.start();
    p.host.run(16, {&on, 1});
    ASSERT_TRUE(p.host.run_until_current(16, 5s));
    p.host.run(2000);
    ASSERT_NO_FATAL_FAILURE(p.post(2));
    p.run(2000);
    ASSERT_NO_FATAL_FAILURE(p.release());
    p.run(8);  // adopts beat 2; beat 1 fades out
    ASSERT_EQ(playing(p), 2u);
    ASSERT_GT(p.instrument.playback_state().leaving_gain, 0.0f);
    ASSERT_NO_FATAL_FAILURE(p.post(3));
    ASSERT_NO_FATAL_FAILURE(p.release());  // beat 3 waits in the slot
    EXPECT_EQ(RenderedBeat::live_count(), base + 3);

    test::reset_realtime_violations();
    {
      test::RealtimeScope realtime;
      p.host.run(64);  // beat 1 falls silent; the slot is taken
    }
    ASSERT_TRUE(wait_until_renders_idle(5s));
    EXPECT_EQ(RenderedBeat::live_count(), base + 2) << "beat 1 was not freed";
    {
      test::RealtimeScope realtime;
      p.host.run(64);  // adopts beat 3
    }
    EXPECT_EQ(playing(p), 3u);
    if (test::realtime_trap_active()) {
      const test::RealtimeViolations v = test::realtime_violations();
      EXPECT_EQ(v.allocations, 0u);
      EXPECT_EQ(v.frees, 0u);
      EXPECT_EQ(v.blocking_locks, 0u);
    }
  }
  EXPECT_EQ(RenderedBeat::live_count(), base);
}

// A host that changes the rate deactivates, activates at the new one and
// resets, then plays on. Until the beat for the new rate arrives the output
// is silent; at the same rate the beat plays on as it was.
TEST_F(BeatSwitchThreaded, AfterARateChangeNoBeatOfTheOldRateIsHeard) {
  struct Case {
    const char* name;
    float rate;
    bool silent_until_rendered;
  };
  const Case cases[] = {{"to a higher rate", 4 * kRate, true},
                        {"to a lower rate", kRate / 2, true},
                        {"at the same rate", kRate, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRenders::reset();
    Instrument inst{&test::render_smooth_beat};
    HostDriver before{inst, kRate};
    before.transport.playing = true;
    before.start();
    ASSERT_TRUE(before.run_until_current(16, 5s));
    before.run(4000);  // past the cool-down and the fade
    ASSERT_EQ(inst.playback_state().fade_gain, 1.0f);

    FakeRenders::close_gate();
    inst.deactivate();
    HostDriver after{inst, c.rate};
    after.transport.playing = true;
    after.fill = 0.5f;  // to see what process() writes
    after.start();
    float loudest = 0.0f;
    for (int block = 0; block < 40; ++block) {
      after.run(64);
      for (float v : after.left()) loudest = std::max(loudest, std::abs(v));
    }
    if (c.silent_until_rendered) {
      EXPECT_EQ(loudest, 0.0f);
      EXPECT_FALSE(inst.playback_state().has_beat);
      FakeRenders::open_gate();
      ASSERT_TRUE(after.run_until_current(16, 5s));
      EXPECT_EQ(inst.playback_state().beat_request.sample_rate, c.rate);
    } else {
      EXPECT_GT(loudest, 0.1f);
      EXPECT_EQ(inst.playback_state().beat_request.sample_rate, kRate);
    }
    FakeRenders::open_gate();
    ASSERT_TRUE(wait_until_renders_idle(5s));
  }
}

}  // namespace
}  // namespace tarvoku
