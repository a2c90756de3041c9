// The supersaw voice: note planning and rendering into the stems (the sine
// bass is in sine_bass_voice.cpp).
#include "voices/synth_voices.h"

#include <algorithm>
#include <cmath>

#include "lanes/float_function_lanes.h"
#include "lanes/lane_kernels.h"
#include "lanes/lane_schedule.h"
#include "lanes/saw_lanes.h"
#include "lanes/tanh_lanes.h"
#include "maths/float_functions.h"
#include "maths/numbers.h"
#include "voices/run_parts.h"
#include "voices/voice_kernels.h"

namespace tarvoku {

// Turns supersaw events into stereo frames added to a stem and to the send bus: five detuned saws,
// weighted for each channel, pass through a resonant low-pass per channel and then a level with
// attack, body and end fade. plan_saw_part comes first and brings the note's state to the first
// frame of the range; voice_saws_in_lanes may then fill a row with filter outputs, and
// write_saw_part adds the part from that row or voices it as it goes. Each frame builds on the one
// before, so a range that begins inside a note needs either a state from supersaw_event_states or
// a run from frame 0.
float pitch_to_hz(float pitch) { return 440.0f * exp2_float((pitch - 69.0f) / 12.0f); }

namespace detail {

namespace {

// Detunings around the note's pitch, the middle one exactly on it: at 440 Hz the outer two run at
// about 437.2 and 443.1 Hz.
constexpr std::array<float, 5> kSawRatios{0.9936663f, 0.997116f, 1.0f, 1.0034717f, 1.0069555f};

// Once 1 + env * e rounds to exactly 1 it stays there: e only shrinks, by far
// more from one frame to the next than its rounding.
float saw_lift(float env, float t) { return 1.0f + env * exp_float(-t / 0.18f); }

SawCoeffs saw_coeffs(float cutoff, float env, float rate) {
  SawCoeffs c;
  c.cutoff = cutoff;
  c.env = env;
  // The filter's frequency is held to a fifth of the sample rate, 9600 Hz at 48000, which keeps
  // its coefficient at or below 2 sin(0.2 pi), about 1.18.
  c.limit = 0.2f * rate;
  c.rate = rate;
  return c;
}

SawPlan plan_saw(const StemBuffers& buffers, const SupersawEvent& event) {
  SawPlan plan;
  const float rate = buffers.sample_rate;
  const float f = pitch_to_hz(event.pitch);
  const float s = event.note.spread;
  for (std::size_t k = 0; k < 5; ++k) {
    // Phases count in cycles, so this is cycles per frame: about 0.00917 for the middle saw of a
    // 440 Hz note at 48000. saw_step wraps once per frame and so relies on it being below 1.
    plan.inc[k] = (kSawRatios[k] * f) / rate;
    plan.inc_top[k] = 1.0f - plan.inc[k];
  }
  // The two channels mirror each other: a spread of 1 gives 2, 1.5, 1, 0.5, 0 on the left and the
  // reverse on the right. Each saw's two weights add up to 2 whatever the spread.
  plan.weight_l = {1.0f + s, 1.0f + 0.5f * s, 1.0f, 1.0f - 0.5f * s, 1.0f - s};
  plan.weight_r = {1.0f - s, 1.0f - 0.5f * s, 1.0f, 1.0f + 0.5f * s, 1.0f + s};
  plan.n = to_count(event.note.seconds * rate);
  plan.rate = rate;
  plan.end_ramp = 0.03f * rate;
  plan.gain = event.note.gain;
  plan.body_level = plan.gain * 0.2f;  // ((1 * 1) * gain) * 0.2
  plan.send = event.note.send;
  // The test is the very expression of saw_level, so that from attack_end on its attack factor is
  // exactly 1 and body_level can stand in for it. The attack takes about 192 frames at 48000.
  plan.attack_end = first_true(to_count(0.004f * rate), plan.n, [&](std::uint64_t j) {
    return (static_cast<float>(j) / rate) / 0.004f >= 1.0f;
  });
  // The inner min keeps the start from wrapping below 0 for notes shorter than the fade. At 48000
  // the fade is 1440 frames: with n = 24000, frame 22560 still gives 1440 / 1440 = 1, so the fade
  // starts at 22561.
  plan.fade_start = first_true(plan.n - std::min(plan.n, to_count(plan.end_ramp)), plan.n,
                               [&](std::uint64_t j) {
                                 return static_cast<float>(plan.n - j) / plan.end_ramp < 1.0f;
                               });
  return plan;
}

// One oscillator's next phase and its band-limited saw value.
[[gnu::always_inline]] inline float saw_step(float& phase, float inc, float top) {
  float ph = phase + inc;
  ph = ph >= 1.0f ? ph - 1.0f : ph;
  phase = ph;
  float v = 2.0f * ph - 1.0f;
  // The saw's jump is rounded off over one frame on each side. With inc 0.01, phase 0.005 gives
  // tau 0.5 and moves -0.99 to -0.74; phase 0.995 gives tau -0.5 and moves 0.99 to 0.74. An inc of
  // 0 enters neither branch, so nothing is divided by it.
  if (ph < inc) [[unlikely]] {
    const float tau = ph / inc;
    v -= ((2.0f * tau) - (tau * tau)) - 1.0f;
  } else if (ph > top) [[unlikely]] {
    const float tau = (ph - 1.0f) / inc;
    v -= ((tau * tau) + (2.0f * tau)) + 1.0f;
  }
  return v;
}

// The note's level at frame j; kBody: between the attack and the end fade.
template <bool kBody>
[[gnu::always_inline]] inline float saw_level(const SawPlan& plan, std::uint64_t j) {
  if constexpr (kBody) {
    return plan.body_level;
  } else {
    // Fade and attack multiply, so in a note too short for both they act together. At 48000, frame
    // 96 is 0.002 s in, half way up the attack, and gives 0.1 * gain if the fade has not begun.
    const float t = static_cast<float>(j) / plan.rate;
    return ((std::min(static_cast<float>(plan.n - j) / plan.end_ramp, 1.0f) *
             std::min(t / 0.004f, 1.0f)) *
            plan.gain) *
           0.2f;
  }
}

// Adds frame j, at level a, of the filter outputs low0 (left) and low1.
// out and send point at the note's first frame.
[[gnu::always_inline]] inline void add_saw_frame(const SawPlan& plan, float a, std::uint64_t j,
                                                 float low0, float low1, float* out, float* send) {
  const float o0 = a * low0;
  const float o1 = a * low1;
  // Added, not stored: notes overlap in the stem and the bus. The send gets the frame after its
  // level is applied, so it fades with the note.
  out[2 * j] += o0;
  out[2 * j + 1] += o1;
  send[2 * j] += o0 * plan.send;
  send[2 * j + 1] += o1 * plan.send;
}

// kTable: coefficients from a table instead of stepping them here.
// kBody: frames between the attack and the end fade, at a fixed level.
template <bool kWrite, bool kTable, bool kBody>
void run_saw(const SawPlan& plan, SawState& st, const float* table, std::uint64_t j0,
             std::uint64_t j1, float* out, float* send) {
  // The state lives in locals during the loop and is put back at the end, so a stretch split over
  // several calls in frame order gives the same floats as one call.
  float ph0 = st.phase[0];
  float ph1 = st.phase[1];
  float ph2 = st.phase[2];
  float ph3 = st.phase[3];
  float ph4 = st.phase[4];
  float low0 = st.low[0];
  float low1 = st.low[1];
  float band0 = st.band[0];
  float band1 = st.band[1];
  for (std::uint64_t j = j0; j < j1; ++j) {
    const float saw[5] = {saw_step(ph0, plan.inc[0], plan.inc_top[0]),
                          saw_step(ph1, plan.inc[1], plan.inc_top[1]),
                          saw_step(ph2, plan.inc[2], plan.inc_top[2]),
                          saw_step(ph3, plan.inc[3], plan.inc_top[3]),
                          saw_step(ph4, plan.inc[4], plan.inc_top[4])};
    float g;
    if constexpr (kTable) {
      // Indexed by the note's frame, not the part's, so the table must reach to j1.
      g = table[j];
    } else {
      g = st.coeffs.at(j);
    }
    // The brackets fix the order of the additions; another grouping would round differently.
    const float in_l = ((((plan.weight_l[0] * saw[0]) + (plan.weight_l[1] * saw[1])) +
                         (plan.weight_l[2] * saw[2])) +
                        (plan.weight_l[3] * saw[3])) +
                       (plan.weight_l[4] * saw[4]);
    const float in_r = ((((plan.weight_r[0] * saw[0]) + (plan.weight_r[1] * saw[1])) +
                         (plan.weight_r[2] * saw[2])) +
                        (plan.weight_r[3] * saw[3])) +
                       (plan.weight_r[4] * saw[4]);
    // The low-pass output moves by the band value of the frame before, is written, and only then
    // does the band move, using the new output. This order is part of the filter: swapping the
    // steps changes the sound, and saved states would no longer fit.
    low0 += g * band0;
    low1 += g * band1;
    if constexpr (kWrite) add_saw_frame(plan, saw_level<kBody>(plan, j), j, low0, low1, out, send);
    band0 += g * ((in_l - low0) - (0.9f * band0));
    band1 += g * ((in_r - low1) - (0.9f * band1));
  }
  st.phase = {ph0, ph1, ph2, ph3, ph4};
  st.low[0] = low0;
  st.low[1] = low1;
  st.band[0] = band0;
  st.band[1] = band1;
}

template <bool kTable>
void advance_saw(const SawPlan& plan, SawState& st, const float* table, std::uint64_t j0,
                 std::uint64_t j1) {
  // Even silent frames go through the whole loop, as the filter depends on each of them. The null
  // outputs are never touched because kWrite is false.
  run_saw<false, kTable, false>(plan, st, table, j0, j1, nullptr, nullptr);
}

// Where frames [j0, j1) of a note leave the attack (b0) and enter the end
// fade (b1), both within [j0, j1).
struct SawStretches {
  std::uint64_t b0 = 0;
  std::uint64_t b1 = 0;
};
SawStretches saw_stretches(const SawPlan& plan, std::uint64_t j0, std::uint64_t j1) {
  const std::uint64_t b0 = std::clamp(plan.attack_end, j0, j1);
  // With the attack ending at 192 and the fade starting at 22561, frames [22000, 24000) give b0 =
  // 22000 and b1 = 22561. If the fade starts before the attack ends, the max makes the body empty,
  // and no frame gets the fixed level by mistake.
  return {b0, std::clamp(std::max(plan.attack_end, plan.fade_start), b0, j1)};
}

template <bool kTable>
void write_saw(const SawPlan& plan, SawState& st, const float* table, std::uint64_t j0,
               std::uint64_t j1, float* out, float* send) {
  // The three stretches share one state and must run in frame order; an empty one leaves it
  // unchanged.
  const auto [b0, b1] = saw_stretches(plan, j0, j1);
  run_saw<true, kTable, false>(plan, st, table, j0, b0, out, send);
  run_saw<true, kTable, true>(plan, st, table, b0, b1, out, send);
  run_saw<true, kTable, false>(plan, st, table, b1, j1, out, send);
}

SawState saw_start(const SupersawEvent& event, float rate) {
  SawState st;
  // saw_step adds the increment before it reads the phase, so frame 0 already sounds one step past
  // these.
  st.phase = event.start_phases;
  st.coeffs = saw_coeffs(event.note.cutoff, event.note.env_amount, rate);
  return st;
}

// Frames [j0, j1) of a note from its row of filter outputs.
template <bool kBody>
void write_saw_row(const SawPlan& plan, const float* row, std::uint64_t j0, std::uint64_t j1,
                   float* out, float* send) {
  std::uint64_t j = j0;
#if TARVOKU_LANE_OPS
  if constexpr (kBody) {
    // At the body's fixed level two frames go per register, each float's
    // multiply and adds those of add_saw_frame.
    using namespace lanes;
    using L = Lanes<4>;
    const L::Float a = L::splat(plan.body_level);
    const L::Float amount = L::splat(plan.send);
    // Takes whole pairs only; an odd last frame falls to the loop below, which does all the frames
    // when this block is not compiled in.
    for (; j + 2 <= j1; j += 2) {
      const L::Float o = mul(a, L::load(row + 2 * (j - j0)));
      float* po = out + 2 * j;
      float* ps = send + 2 * j;
      L::store(po, add(L::load(po), o));
      L::store(ps, add(L::load(ps), mul(o, amount)));
    }
  }
#endif
  for (; j < j1; ++j) {
    add_saw_frame(plan, saw_level<kBody>(plan, j), j, row[2 * (j - j0)], row[2 * (j - j0) + 1],
                  out, send);
  }
}

// voice_saws_in_lanes() in W lanes, `steps_of` stepping them.
template <int W>
void voice_saws(std::span<SawRunPart* const> parts, float* idle_row,
                void (*steps_of)(SawLanes<W>&, std::uint64_t)) {
  SawLanes<W> s{};
  std::size_t next = 0;
  // Gives a lane its next part and returns the frames it has to voice, or 0 once the parts have
  // run out.
  auto fill = [&](std::size_t lane) -> std::uint64_t {
    const int l = static_cast<int>(lane);
    if (next == parts.size()) {
      // Idle: stands still at phase 0 with weights 0, so its filter stays at
      // exactly 0 whatever coefficients it reads; those come from a busy
      // lane, whose table reaches as far as any run of steps.
      s.part[l] = nullptr;
      for (std::size_t k = 0; k < 5; ++k) {
        s.phase[k][l] = 0.0f;
        s.inc[k][l] = 0.0f;
        s.top[k][l] = 1.0f;
        s.weight_l[k][l] = 0.0f;
        s.weight_r[k][l] = 0.0f;
      }
      s.low_l[l] = s.low_r[l] = s.band_l[l] = s.band_r[l] = 0.0f;
      s.row[l] = idle_row;
      return 0;
    }
    SawRunPart& part = *parts[next++];
    const SawPlan& plan = part.plan;
    s.part[l] = &part;
    for (std::size_t k = 0; k < 5; ++k) {
      s.phase[k][l] = part.st.phase[k];
      s.inc[k][l] = plan.inc[k];
      s.top[k][l] = plan.inc_top[k];
      s.weight_l[k][l] = plan.weight_l[k];
      s.weight_r[k][l] = plan.weight_r[k];
    }
    s.low_l[l] = part.st.low[0];
    s.low_r[l] = part.st.low[1];
    s.band_l[l] = part.st.band[0];
    s.band_r[l] = part.st.band[1];
    // The table is entered at the part's first note frame, while the row starts at its own
    // beginning.
    s.table[l] = part.table + part.j0;
    s.row[l] = part.row;
    return part.j1 - part.j0;
  };
  auto run = [&](std::uint64_t steps) {
    // Found anew for every run: busy lanes' table pointers move on and their parts change, so the
    // pointer an idle lane borrowed last time may be out of date.
    const float* busy = nullptr;
    for (int l = 0; l < W; ++l) {
      if (s.part[l] != nullptr) busy = s.table[l];
    }
    for (int l = 0; l < W; ++l) {
      if (s.part[l] == nullptr) s.table[l] = busy;
    }
    steps_of(s, steps);
    for (int l = 0; l < W; ++l) {
      // An idle lane's row pointer stays put, so each run overwrites idle_row from its start. A
      // sounding lane moves one table entry and two row floats per frame.
      if (s.part[l] == nullptr) continue;
      s.table[l] += steps;
      s.row[l] += 2 * steps;
    }
  };
  keep_lanes_busy<W>(fill, run);
}

}  // namespace

// Frames must be asked for in rising order, because `settled` holds for all later calls. A cutoff
// of 1000 with env 2 starts at 3000 Hz and falls towards 1000; once the lift is exactly 1, leaving
// out the product changes no float.
float SawCoeffs::at(std::uint64_t j) {
  float fc;
  if (settled) {
    fc = std::min(cutoff, limit);
  } else {
    const float lift = saw_lift(env, static_cast<float>(j) / rate);
    settled = lift == 1.0f;
    fc = std::min(cutoff * lift, limit);
  }
  // The sine is worked out only when the frequency moves, which spares it while the limit holds
  // the frequency still and after the sweep has settled.
  if (fc != last_fc) {
    last_fc = fc;
    g = 2.0f * sin_float((kPi * fc) / rate);
  }
  return g;
}

std::vector<float> saw_coeff_table(float cutoff, float env_amount, float sample_rate,
                                   std::uint64_t frames) {
  std::vector<float> table(frames);
  SawCoeffs c = saw_coeffs(cutoff, env_amount, sample_rate);
  // Stepped from frame 0 by the same at() that untabled notes use, so both ways give the same
  // coefficients.
  for (std::uint64_t j = 0; j < frames; ++j) table[j] = c.at(j);
  return table;
}

std::uint64_t supersaw_event_frames(const StemBuffers& buffers, const SupersawEvent& event) {
  // The same product as n in plan_saw, cut to the room left, so n - j cannot wrap. The fade stays
  // laid out on n: a note cut by the loop's end breaks off at whatever level it has there.
  return std::min(to_count(event.note.seconds * buffers.sample_rate),
                  room_after(buffers, event.stem, event.start_frame));
}

void render_supersaw_event(StemBuffers& buffers, const SupersawEvent& event, FrameRange range,
                           const float* coeff_table, const SawState* resume) {
  SawRunPart part;
  if (plan_saw_part(buffers, event, range, coeff_table, resume, part)) {
    write_saw_part(buffers, event, part, false);
  }
}

bool plan_saw_part(const StemBuffers& buffers, const SupersawEvent& event, FrameRange range,
                   const float* table, const SawState* resume, SawRunPart& part) {
  // Tested first, so a note outside the range costs no planning.
  if (!note_window(event.start_frame, supersaw_event_frames(buffers, event), range, part.j0,
                   part.j1)) {
    return false;
  }
  part.plan = plan_saw(buffers, event);
  part.table = table;
  part.row = nullptr;
  // A resumed state has to be the one just before frame j0 is stepped. Without one the note is run
  // from its start, which costs more the later the range begins.
  part.st = resume != nullptr ? *resume : saw_start(event, buffers.sample_rate);
  if (resume == nullptr) {
    if (table != nullptr) advance_saw<true>(part.plan, part.st, table, 0, part.j0);
    else advance_saw<false>(part.plan, part.st, nullptr, 0, part.j0);
  }
  return true;
}

bool fits_lanes(const SawRunPart& part) {
  // The four-lane steps are required even for many notes, as voice_saws_in_lanes falls back on
  // them.
  return lane_kernels().saw_steps_4 != nullptr && part.table != nullptr &&
         part.j1 - part.j0 <= kMaxSawLaneFrames;
}

void voice_saws_in_lanes(std::span<SawRunPart* const> parts, float* idle_row) {
  // Without parts no lane would be busy, and the idle ones would have no table to borrow.
  if (parts.empty()) return;
  const LaneKernels& kernels = lane_kernels();
  // Four notes or fewer go eight lanes wide by channel instead.
  if (parts.size() > 4 && kernels.saw_steps_8 != nullptr) {
    voice_saws<8>(parts, idle_row, kernels.saw_steps_8);
  } else {
    voice_saws<4>(parts, idle_row, kernels.saw_steps_4);
  }
}

void write_saw_part(StemBuffers& buffers, const SupersawEvent& event, SawRunPart& part,
                    bool voiced) {
  // Both pointers stand at the note's first frame, not the part's, because frames are indexed from
  // the note's start.
  float* out = buffers.stems[event.stem].data() + 2 * event.start_frame;
  float* send = buffers.send.data() + 2 * event.start_frame;
  const SawPlan& plan = part.plan;
  if (!voiced) {
    if (part.table != nullptr) write_saw<true>(plan, part.st, part.table, part.j0, part.j1, out, send);
    else write_saw<false>(plan, part.st, nullptr, part.j0, part.j1, out, send);
    return;
  }
  const std::uint64_t j0 = part.j0;
  const std::uint64_t j1 = part.j1;
  // The row begins at j0, two floats a frame: with j0 = 100 and b0 = 192 the body starts 184
  // floats in.
  const auto [b0, b1] = saw_stretches(plan, j0, j1);
  write_saw_row<false>(plan, part.row, j0, b0, out, send);
  write_saw_row<true>(plan, part.row + 2 * (b0 - j0), b0, b1, out, send);
  write_saw_row<false>(plan, part.row + 2 * (b1 - j0), b1, j1, out, send);
}

void supersaw_event_states(const StemBuffers& buffers, const SupersawEvent& event,
                           const float* coeff_table, std::span<const std::uint64_t> frames,
                           SawState* out) {
  const SawPlan plan = plan_saw(buffers, event);
  SawState st = saw_start(event, buffers.sample_rate);
  std::uint64_t j = 0;
  // `frames` must rise, since each stretch goes on from the last: 1000 and 5000 take 5000 steps,
  // not 6000. out[k] is the state before frame frames[k] is stepped, as plan_saw_part expects of a
  // resumed note.
  for (std::size_t k = 0; k < frames.size(); ++k) {
    if (coeff_table != nullptr) advance_saw<true>(plan, st, coeff_table, j, frames[k]);
    else advance_saw<false>(plan, st, nullptr, j, frames[k]);
    j = frames[k];
    out[k] = st;
  }
}

}  // namespace detail

}  // namespace tarvoku
