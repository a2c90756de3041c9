// The sine bass: a sine with a pitch drop, driven through tanh, planned and
// rendered into the Bass stem from its recorded events.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "lanes/lane_kernels.h"
#include "lanes/sine_lanes.h"
#include "lanes/tanh_lanes.h"
#include "maths/float_functions.h"
#include "maths/numbers.h"
#include "voices/synth_voices.h"
#include "voices/voice_kernels.h"

namespace tarvoku::detail {

namespace {

struct SinePlan {
  float f = 0.0f;
  float rate = 0.0f;
  float swept_inc = 0.0f;  // (1 * f) / rate: the phase step once the sweep is over
  float seconds = 0.0f;
  std::uint64_t n = 0;
  float end_ramp = 0.0f;
  float drive = 1.0f;
  float drive_norm = 1.0f;
  float gain = 0.0f;
  // The first frame at full attack, and the first of the end fade.
  std::uint64_t attack_end = 0;
  std::uint64_t fade_start = 0;
};

SinePlan plan_sine(const StemBuffers& buffers, const SineBassEvent& event) {
  SinePlan plan;
  plan.rate = buffers.sample_rate;
  plan.f = pitch_to_hz(event.pitch);
  plan.swept_inc = plan.f / plan.rate;
  plan.seconds = event.note.seconds;
  plan.n = to_count(event.note.seconds * plan.rate);
  plan.end_ramp = 0.03f * plan.rate;
  plan.drive = event.note.drive;
  plan.drive_norm = std::min(event.note.drive, 1.6f);
  plan.gain = event.note.gain;
  plan.attack_end = first_true(to_count(0.002f * plan.rate), plan.n, [&](std::uint64_t j) {
    return (static_cast<float>(j) / plan.rate) / 0.002f >= 1.0f;
  });
  plan.fade_start = first_true(plan.n - std::min(plan.n, to_count(plan.end_ramp)), plan.n,
                               [&](std::uint64_t j) {
                                 return static_cast<float>(plan.n - j) / plan.end_ramp < 1.0f;
                               });
  return plan;
}

// The pitch sweep m at frame j; as with the saw's lift, once it rounds to 1
// it stays 1.
float sweep_at(SineState& st, float rate, std::uint64_t j) {
  if (st.swept) return 1.0f;
  const float t = static_cast<float>(j) / rate;
  const float m = 1.0f + 2.2f * exp_float(-t / 0.018f);
  st.swept = m == 1.0f;
  return m;
}

// The phase after frame j's step.
[[gnu::always_inline]] inline float step_sine_phase(const SinePlan& plan, SineState& st,
                                                    const float* sweep, std::uint64_t j) {
  const float m = sweep != nullptr ? sweep[j] : sweep_at(st, plan.rate, j);
  // 1 * f is f: the quotient of a swept note is the plan's, no division.
  float phase = st.phase + (m == 1.0f ? plan.swept_inc : (m * plan.f) / plan.rate);
  // x - floor(x) is x itself on [0, 1), and a floor without SSE4.1 is a
  // long chain: taken only where it moves something.
  if (!(phase >= 0.0f && phase < 1.0f)) [[unlikely]] phase -= std::floor(phase);
  st.phase = phase;
  return phase;
}

// Adds frame j, at 2 pi phase `arg`, into both channels of out[0], out[1].
void add_sine_frame(const SinePlan& plan, std::uint64_t j, float arg, float* out) {
  const float t = static_cast<float>(j) / plan.rate;
  const float a = (exp_float((-2.0f * t) / plan.seconds) *
                   std::min(static_cast<float>(plan.n - j) / plan.end_ramp, 1.0f)) *
                  std::min(t / 0.002f, 1.0f);
  const float driven = (sin_float(arg) * a) * plan.drive;
  const float y = (tanh_float(driven) / plan.drive_norm) * plan.gain;
  out[0] += y;
  out[1] += y;
}

// Adds note frames [from, from + count), their phases' 2 pi multiples in
// b.y, into the stem from out on; b has the note's constants, and b.n is
// negative when the note is too long for the lanes.
void add_sine_block(const SinePlan& plan, SineBlock& b, std::uint64_t from, std::size_t count,
                    float* out) {
  if (b.n < 0) {
    for (std::size_t i = 0; i < count; ++i) add_sine_frame(plan, from + i, b.y[i], out + 2 * i);
    return;
  }
  const LaneKernels& kernels = lane_kernels();
  b.first = static_cast<std::int32_t>(from);
  b.body = from >= plan.attack_end && from + count <= plan.fade_start;
  kernels.sine_envelope(b, count);
  kernels.exp_in_place(b.x, count);
  kernels.sin_in_place(b.y, count);
  kernels.sine_finish(b, count, out);
}

template <bool kWrite>
void run_sine(const SinePlan& plan, SineState& st, const float* sweep, std::uint64_t j0,
              std::uint64_t j1, float* out) {
  if constexpr (!kWrite) {
    for (std::uint64_t j = j0; j < j1; ++j) step_sine_phase(plan, st, sweep, j);
  } else {
    // The lanes count frames in 32 bits; longer notes go frame by frame.
    constexpr std::uint64_t kLaneFrames = std::uint64_t{1} << 31;
    SineBlock b;
    b.rate = plan.rate;
    b.seconds = plan.seconds;
    b.end_ramp = plan.end_ramp;
    b.drive = plan.drive;
    b.drive_norm = plan.drive_norm;
    b.gain = plan.gain;
    b.n = plan.n < kLaneFrames ? static_cast<std::int32_t>(plan.n) : -1;
    for (std::uint64_t from = j0; from < j1; from += kSineBlock) {
      const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kSineBlock, j1 - from));
      for (std::size_t i = 0; i < count; ++i) {
        b.y[i] = kTwoPi * step_sine_phase(plan, st, sweep, from + i);
      }
      add_sine_block(plan, b, from, count, out + 2 * from);
    }
  }
}

}  // namespace

std::vector<float> sine_sweep_table(float sample_rate, std::uint64_t frames) {
  std::vector<float> table(frames);
  SineState st;
  for (std::uint64_t j = 0; j < frames; ++j) table[j] = sweep_at(st, sample_rate, j);
  return table;
}

std::uint64_t sine_bass_event_frames(const StemBuffers& buffers, const SineBassEvent& event) {
  return std::min(to_count(event.note.seconds * buffers.sample_rate),
                  room_after(buffers, kBassStem, event.start_frame));
}

void render_sine_bass_event(StemBuffers& buffers, const SineBassEvent& event, FrameRange range,
                            const float* sweep_table, const SineState* resume) {
  std::uint64_t j0 = 0;
  std::uint64_t j1 = 0;
  if (!note_window(event.start_frame, sine_bass_event_frames(buffers, event), range, j0, j1)) {
    return;
  }
  const SinePlan plan = plan_sine(buffers, event);
  SineState st = resume != nullptr ? *resume : SineState{};
  if (resume == nullptr) run_sine<false>(plan, st, sweep_table, 0, j0, nullptr);
  run_sine<true>(plan, st, sweep_table, j0, j1,
                 buffers.stems[kBassStem].data() + 2 * event.start_frame);
}

void sine_bass_event_states(const StemBuffers& buffers, const SineBassEvent& event,
                            const float* sweep_table, std::span<const std::uint64_t> frames,
                            SineState* out) {
  const SinePlan plan = plan_sine(buffers, event);
  SineState st;
  std::uint64_t j = 0;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    run_sine<false>(plan, st, sweep_table, j, frames[k], nullptr);
    j = frames[k];
    out[k] = st;
  }
}

}  // namespace tarvoku::detail
