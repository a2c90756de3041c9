/*
 * Synthesises two kinds of notes, a filtered five-oscillator saw and a driven sine bass, and adds
 * them to the stems. Playing a note builds an event that is either recorded or rendered at once
 * over the whole loop. Rendering cuts the note to a frame range, runs the voice without writing up
 * to the range start, then goes on with writing, because each frame builds on the phase and filter
 * state of the one before. Random start phases are drawn when the event is made, so rendering an
 * event again gives the same sound.
 */
#include "synth_voices.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "voice_kernels.h"

namespace tarvoku {

// Twelve steps double the frequency: 69 is 440 Hz and 81 is 880.
float pitch_to_hz(float pitch) { return 440.0f * std::exp2((pitch - 69.0f) / 12.0f); }

namespace detail {

namespace {

constexpr std::array<float, 5> kSawRatios{0.9936663f, 0.997116f, 1.0f, 1.0034717f, 1.0069555f};

// Loop frames [lo, hi) of a note starting at `start` that sounds `frames`
// frames, as note frames [j0, j1); false when they do not meet.
bool note_window(std::uint64_t start, std::uint64_t frames, FrameRange range, std::uint64_t& j0,
                 std::uint64_t& j1) {
  const std::uint64_t lo = std::max(range.begin, start);
  const std::uint64_t hi = std::min(range.end, start + frames);
  if (lo >= hi) return false;
  j0 = lo - start;
  j1 = hi - start;
  return true;
}

struct SawState {
  std::array<float, 5> phase{};
  float low[2] = {0.0f, 0.0f};
  float band[2] = {0.0f, 0.0f};
  // The cutoff only changes while its envelope still moves it; the filter
  // coefficient is recomputed only when the cutoff actually changed.
  bool settled = false;
  // NaN equals nothing, so the first frame always computes g.
  float last_fc = std::numeric_limits<float>::quiet_NaN();
  float g = 0.0f;
};

struct SawPlan {
  std::array<float, 5> inc{};
  std::array<float, 5> inc_top{};  // 1 - inc
  std::array<float, 5> weight_l{};
  std::array<float, 5> weight_r{};
  std::uint64_t n = 0;
  float rate = 0.0f;
  float cutoff = 0.0f;
  float env = 0.0f;
  float fc_limit = 0.0f;
  float end_ramp = 0.0f;
  float gain = 0.0f;
  float send = 0.0f;
};

SawPlan plan_saw(const StemBuffers& buffers, const SupersawEvent& event) {
  SawPlan plan;
  const float rate = buffers.sample_rate;
  const float f = pitch_to_hz(event.pitch);
  const float s = event.note.spread;
  for (std::size_t k = 0; k < 5; ++k) {
    plan.inc[k] = (kSawRatios[k] * f) / rate;
    plan.inc_top[k] = 1.0f - plan.inc[k];
  }
  // The lowest oscillator leans left and the highest right: a spread of 0.5 gives 1.5, 1.25, 1,
  // 0.75, 0.5 on the left and the mirror image on the right. Each side adds up to 5, which the
  // factor 0.2 in run_saw offsets.
  plan.weight_l = {1.0f + s, 1.0f + 0.5f * s, 1.0f, 1.0f - 0.5f * s, 1.0f - s};
  plan.weight_r = {1.0f - s, 1.0f - 0.5f * s, 1.0f, 1.0f + 0.5f * s, 1.0f + s};
  plan.n = to_count(event.note.seconds * rate);
  plan.rate = rate;
  plan.cutoff = event.note.cutoff;
  plan.env = event.note.env_amount;
  // The filter in run_saw turns unstable when its coefficient grows too large; this cap holds it
  // to 2 * sin(0.2 * pi), about 1.18.
  plan.fc_limit = 0.2f * rate;
  plan.end_ramp = 0.03f * rate;
  plan.gain = event.note.gain;
  plan.send = event.note.send;
  return plan;
}

template <bool kWrite>
void run_saw(const SawPlan& plan, SawState& st, std::uint64_t j0, std::uint64_t j1, float* out,
             float* send) {
  const float rate = plan.rate;
  for (std::uint64_t j = j0; j < j1; ++j) {
    float saw[5];
    for (std::size_t k = 0; k < 5; ++k) {
      const float inc = plan.inc[k];
      float ph = st.phase[k] + inc;
      if (ph >= 1.0f) ph -= 1.0f;
      st.phase[k] = ph;
      float v = 2.0f * ph - 1.0f;
      // The jump from 1 to -1 is rounded off within one step on either side to lessen aliasing.
      // With inc = 0.01, phase 0.995 gives 0.74 instead of 0.99, and phase 0.005 gives -0.74
      // instead of -0.99.
      if (ph < inc) {
        const float tau = ph / inc;
        v -= ((2.0f * tau) - (tau * tau)) - 1.0f;
      } else if (ph > plan.inc_top[k]) {
        const float tau = (ph - 1.0f) / inc;
        v -= ((tau * tau) + (2.0f * tau)) + 1.0f;
      }
      saw[k] = v;
    }
    const float t = static_cast<float>(j) / rate;
    // Once 1 + env * e rounds to exactly 1 it stays there: e only shrinks,
    // by far more than its rounding from one frame to the next.
    float fc;
    if (st.settled) {
      fc = std::min(plan.cutoff, plan.fc_limit);
    } else {
      // A cutoff of 1000 with env 2 starts at 3000 and has come down to about 1736 after 0.18 s.
      const float lift = 1.0f + plan.env * std::exp(-t / 0.18f);
      st.settled = lift == 1.0f;
      fc = std::min(plan.cutoff * lift, plan.fc_limit);
    }
    if (fc != st.last_fc) {
      st.last_fc = fc;
      st.g = 2.0f * std::sin((kPi * fc) / rate);
    }
    const float g = st.g;
    float input[2];
    input[0] = ((((plan.weight_l[0] * saw[0]) + (plan.weight_l[1] * saw[1])) +
                 (plan.weight_l[2] * saw[2])) +
                (plan.weight_l[3] * saw[3])) +
               (plan.weight_l[4] * saw[4]);
    input[1] = ((((plan.weight_r[0] * saw[0]) + (plan.weight_r[1] * saw[1])) +
                 (plan.weight_r[2] * saw[2])) +
                (plan.weight_r[3] * saw[3])) +
               (plan.weight_r[4] * saw[4]);
    float a = 0.0f;
    if constexpr (kWrite) {
      // Fades out over the last 0.03 s and in over the first 0.004 s: at 48000 Hz the level is 0
      // at frame 0, full from frame 192, and half at 720 frames before n.
      a = ((std::min(static_cast<float>(plan.n - j) / plan.end_ramp, 1.0f) *
            std::min(t / 0.004f, 1.0f)) *
           plan.gain) *
          0.2f;
    }
    for (int c = 0; c < 2; ++c) {
      // low moves with the old band, and band below then uses the new low; swapping the two would
      // make a different filter.
      st.low[c] += g * st.band[c];
      if constexpr (kWrite) {
        const float o = a * st.low[c];
        out[2 * j + c] += o;
        send[2 * j + c] += o * plan.send;
      }
    }
    for (int c = 0; c < 2; ++c) {
      st.band[c] += g * ((input[c] - st.low[c]) - (0.9f * st.band[c]));
    }
  }
}

struct SinePlan {
  float f = 0.0f;
  float rate = 0.0f;
  float seconds = 0.0f;
  std::uint64_t n = 0;
  float end_ramp = 0.0f;
  float drive = 1.0f;
  float drive_norm = 1.0f;
  float gain = 0.0f;
};

SinePlan plan_sine(const StemBuffers& buffers, const SineBassEvent& event) {
  SinePlan plan;
  plan.rate = buffers.sample_rate;
  plan.f = pitch_to_hz(event.pitch);
  plan.seconds = event.note.seconds;
  plan.n = to_count(event.note.seconds * plan.rate);
  plan.end_ramp = 0.03f * plan.rate;
  plan.drive = event.note.drive;
  // Dividing by the drive keeps quiet levels as they were up to 1.6; beyond that a higher drive
  // also gets louder. A drive of zero would make this divisor zero.
  plan.drive_norm = std::min(event.note.drive, 1.6f);
  plan.gain = event.note.gain;
  return plan;
}

struct SineState {
  float phase = 0.0f;
  bool swept = false;  // the pitch sweep has reached exactly 1
};

template <bool kWrite>
void run_sine(const SinePlan& plan, SineState& st, std::uint64_t j0, std::uint64_t j1,
              float* out) {
  const float rate = plan.rate;
  // Same expression as the swept one with m = 1, so the switch changes no bits.
  const float steady = (1.0f * plan.f) / rate;
  for (std::uint64_t j = j0; j < j1; ++j) {
    const float t = static_cast<float>(j) / rate;
    float inc = steady;
    if (!st.swept) {
      // As with the saw filter: once the sweep rounds to 1 it stays 1.
      const float m = 1.0f + 2.2f * std::exp(-t / 0.018f);
      st.swept = m == 1.0f;
      inc = (m * plan.f) / rate;
    }
    float phase = st.phase + inc;
    phase -= std::floor(phase);
    st.phase = phase;
    if constexpr (kWrite) {
      // The exponential leaves about 0.135 of the level at the full length. It acts before the
      // tanh, so the tail distorts less than the start.
      const float a = (std::exp((-2.0f * t) / plan.seconds) *
                       std::min(static_cast<float>(plan.n - j) / plan.end_ramp, 1.0f)) *
                      std::min(t / 0.002f, 1.0f);
      const float y =
          (std::tanh((std::sin(kTwoPi * phase) * a) * plan.drive) / plan.drive_norm) * plan.gain;
      out[2 * j] += y;
      out[2 * j + 1] += y;
    }
  }
}

}  // namespace

// Uses the same count as plan_saw's n, so n - j in the envelope cannot wrap below zero.
std::uint64_t supersaw_event_frames(const StemBuffers& buffers, const SupersawEvent& event) {
  return std::min(to_count(event.note.seconds * buffers.sample_rate),
                  room_after(buffers, event.stem, event.start_frame));
}

std::uint64_t sine_bass_event_frames(const StemBuffers& buffers, const SineBassEvent& event) {
  return std::min(to_count(event.note.seconds * buffers.sample_rate),
                  room_after(buffers, kBassStem, event.start_frame));
}

void render_supersaw_event(StemBuffers& buffers, const SupersawEvent& event, FrameRange range) {
  std::uint64_t j0 = 0;
  std::uint64_t j1 = 0;
  if (!note_window(event.start_frame, supersaw_event_frames(buffers, event), range, j0, j1)) {
    return;
  }
  const SawPlan plan = plan_saw(buffers, event);
  SawState st;
  st.phase = event.start_phases;
  run_saw<false>(plan, st, 0, j0, nullptr, nullptr);
  run_saw<true>(plan, st, j0, j1, buffers.stems[event.stem].data() + 2 * event.start_frame,
                buffers.send.data() + 2 * event.start_frame);
}

void render_sine_bass_event(StemBuffers& buffers, const SineBassEvent& event, FrameRange range) {
  std::uint64_t j0 = 0;
  std::uint64_t j1 = 0;
  if (!note_window(event.start_frame, sine_bass_event_frames(buffers, event), range, j0, j1)) {
    return;
  }
  const SinePlan plan = plan_sine(buffers, event);
  SineState st;
  run_sine<false>(plan, st, 0, j0, nullptr);
  run_sine<true>(plan, st, j0, j1, buffers.stems[kBassStem].data() + 2 * event.start_frame);
}

}  // namespace detail

void render_supersaw(StemBuffers& buffers, std::uint32_t stem, std::uint64_t start_frame,
                     float pitch, const SawNote& note) {
  SupersawEvent event{stem, start_frame, pitch, note, {}};
  // Drawn before the branch, so notes that are recorded, rendered or dropped all take five values
  // from the generator, and later notes get the same phases either way.
  for (float& phase : event.start_phases) phase = buffers.voice_rng.next_f32();
  if (buffers.deferred != nullptr) {
    if (detail::supersaw_event_frames(buffers, event) > 0) buffers.deferred->push_back(event);
    return;
  }
  detail::render_supersaw_event(buffers, event, detail::whole_loop(buffers));
}

void render_sine_bass(StemBuffers& buffers, std::uint64_t start_frame, float pitch,
                      const SineBassNote& note) {
  const SineBassEvent event{start_frame, pitch, note};
  if (buffers.deferred != nullptr) {
    if (detail::sine_bass_event_frames(buffers, event) > 0) buffers.deferred->push_back(event);
    return;
  }
  detail::render_sine_bass_event(buffers, event, detail::whole_loop(buffers));
}

}  // namespace tarvoku
