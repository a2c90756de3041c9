// The sample voice: one sampled note read with cubic interpolation, through
// an optional two-pole low-pass, panned and faded out at its end, over any
// range of loop frames (see voice_kernels.h); and its share of the runs that
// voice notes side by side in lanes (run_parts.h).
#include <algorithm>
#include <array>
#include <cmath>

#include "lanes/lane_kernels.h"
#include "lanes/sample_lanes.h"
#include "maths/float_functions.h"
#include "maths/numbers.h"
#include "voices/run_parts.h"
#include "voices/voice_kernels.h"

namespace tarvoku {

namespace detail {

namespace {

// The read position of frame j is the running sum of `step`, so it can only be
// known exactly by adding. The region end can cut a note short only when float
// rounding made n too large, which the bound below rules out for all but huge
// regions; those are walked.
std::uint64_t frames_inside_region(double step, std::uint64_t length, std::uint64_t frames) {
  if (frames == 0) return 0;
  const double last = static_cast<double>(length - 1);
  const double reach = static_cast<double>(frames - 1) * step;
  const double slack = static_cast<double>(frames) * (reach + step) * 0x1p-50 + 1e-6;
  if (reach + slack < last) return frames;
  double p = 0.0;
  for (std::uint64_t j = 0; j < frames; ++j) {
    if (p >= last) return j;
    p += step;
  }
  return frames;
}

bool plan_sample(const StemBuffers& buffers, const SampleVoiceEvent& event, SamplePlan& plan) {
  const SampleBank* bank = buffers.bank;
  if (bank == nullptr || event.sample_length < 3) return false;
  if (event.sample_offset > bank->samples.size() ||
      event.sample_length > bank->samples.size() - event.sample_offset) {
    return false;
  }
  const std::uint64_t room = room_after(buffers, event.stem, event.start_frame);
  if (room == 0) return false;

  const float rate = buffers.sample_rate;
  const SampleNote& note = event.note;
  const float step = (exp2_float(event.semitones / 12.0f) * bank->rate) / rate;
  const std::uint64_t by_region =
      to_count(static_cast<float>(event.sample_length - 2) / step);
  const std::uint64_t by_time = to_count(note.max_seconds * rate);
  plan.n = std::min(by_region, by_time);
  if (plan.n == 0) return false;

  plan.src = bank->samples.data() + event.sample_offset;
  plan.length = event.sample_length;
  plan.step = static_cast<double>(step);
  plan.filtered = note.cutoff < 15000.0f;
  plan.coeff = 1.0f - exp_float((-kTwoPi * note.cutoff) / rate);
  plan.fade = std::max(std::min(0.02f * rate, static_cast<float>(plan.n) / 2.0f), 1.0f);
  plan.gain_l = std::min(1.0f - note.pan, 1.0f) * note.gain;
  plan.gain_r = std::min(1.0f + note.pan, 1.0f) * note.gain;
  plan.send = note.send;
  plan.frames = frames_inside_region(plan.step, plan.length, std::min(plan.n, room));

  // e = (n - j) / F falls below 1 only in the last F frames; find where,
  // using the very expression of the envelope.
  auto below_full = [&](std::uint64_t j) {
    return static_cast<float>(plan.n - j) / plan.fade < 1.0f;
  };
  const auto whole_fade = static_cast<std::uint64_t>(std::ceil(plan.fade));
  std::uint64_t from = plan.n > whole_fade ? plan.n - whole_fade : 0;
  while (from > 0 && below_full(from - 1)) --from;
  while (from < plan.n && !below_full(from)) ++from;
  plan.fade_from = from;
  return plan.frames > 0;
}

// Adds frame j of a note whose voice gives v. out and send point at the
// note's first frame.
template <bool kSend, bool kFade>
[[gnu::always_inline]] inline void write_frame(float gl, float gr, float amount, float fade,
                                               std::uint64_t n, std::uint64_t j, float v,
                                               float* out, float* send) {
  float vl;
  float vr;
  if constexpr (kFade) {
    const float e = std::min(static_cast<float>(n - j) / fade, 1.0f);
    vl = (gl * e) * v;
    vr = (gr * e) * v;
  } else {
    vl = gl * v;  // e is exactly 1 here
    vr = gr * v;
  }
  out[2 * j] += vl;
  out[2 * j + 1] += vr;
  if constexpr (kSend) {
    send[2 * j] += vl * amount;
    send[2 * j + 1] += vr * amount;
  }
}

// The voice before panning and fading at the frame whose read position is
// p: the cubic through the four samples around it.
[[gnu::always_inline]] inline float interpolate(const float* src, std::uint64_t last, double p) {
  const auto i = static_cast<std::uint64_t>(p);
  const auto t = static_cast<float>(p - static_cast<double>(i));
  const bool inner = i != 0;
  const float ym1 = inner ? src[i - inner] : 0.0f;
  const float y0 = src[i];
  const float y1 = src[i + 1];
  const float y2 = src[std::min(i + 2, last)];
  const float a = ((3.0f * (y0 - y1)) + y2) - ym1;
  const float b = (((2.0f * ym1) - (5.0f * y0)) + (4.0f * y1)) - y2;
  return y0 + ((0.5f * t) * ((y1 - ym1) + (t * (b + (t * a)))));
}

// Frames [j0, j1) of a note. out and send point at the note's first frame.
template <bool kFiltered, bool kWrite, bool kSend, bool kFade>
void run_sample(const SamplePlan& plan, SampleState& st, std::uint64_t j0, std::uint64_t j1,
                float* out, float* send) {
  const float* src = plan.src;
  const std::uint64_t last = plan.length - 1;
  const double step = plan.step;
  const float c = plan.coeff;
  const float gl = plan.gain_l;
  const float gr = plan.gain_r;
  const float amount = plan.send;
  const float fade = plan.fade;
  const std::uint64_t n = plan.n;
  double p = st.p;
  float s1 = st.s1;
  float s2 = st.s2;
  for (std::uint64_t j = j0; j < j1; ++j) {
    float v = interpolate(src, last, p);
    if constexpr (kFiltered) {
      s1 += (v - s1) * c;
      s2 += (s1 - s2) * c;
      v = s2;
    }
    if constexpr (kWrite) write_frame<kSend, kFade>(gl, gr, amount, fade, n, j, v, out, send);
    p += step;
  }
  st.p = p;
  st.s1 = s1;
  st.s2 = s2;
}

template <bool kFiltered, bool kSend>
void write_sample(const SamplePlan& plan, SampleState& st, std::uint64_t j0, std::uint64_t j1,
                  float* out, float* send) {
  const std::uint64_t split = std::clamp(plan.fade_from, j0, j1);
  run_sample<kFiltered, true, kSend, false>(plan, st, j0, split, out, send);
  run_sample<kFiltered, true, kSend, true>(plan, st, split, j1, out, send);
}

// Runs frames [j0, j1) of a note without writing: only what later frames need.
void advance_sample(const SamplePlan& plan, SampleState& st, std::uint64_t j0, std::uint64_t j1) {
  if (plan.filtered) {
    run_sample<true, false, false, false>(plan, st, j0, j1, nullptr, nullptr);
  } else {
    for (std::uint64_t j = j0; j < j1; ++j) st.p += plan.step;
  }
}

// Lanes index regions with 32-bit integers.
constexpr std::uint64_t kMaxLaneRegion = std::uint64_t{1} << 30;

// Frames [j0, j1) of a note from its voiced row. Before the fade each float
// is one multiply and one add, so whole registers of frames go at once.
template <bool kSend, bool kFade>
void write_row(const SamplePlan& plan, const float* row, std::uint64_t j0, std::uint64_t j1,
               float* out, float* send) {
  if constexpr (!kFade) {
    lane_kernels().add_sample_row(row, static_cast<std::size_t>(j1 - j0), plan.gain_l,
                                  plan.gain_r, plan.send, out + 2 * j0,
                                  kSend ? send + 2 * j0 : nullptr);
  } else {
    for (std::uint64_t j = j0; j < j1; ++j) {
      write_frame<kSend, kFade>(plan.gain_l, plan.gain_r, plan.send, plan.fade, plan.n, j,
                                row[j - j0], out, send);
    }
  }
}

// Frames [j0, j1) of a note, voiced as it goes.
void write_note(const SamplePlan& plan, SampleState& st, std::uint64_t j0, std::uint64_t j1,
                float* out, float* send) {
  const bool sends = plan.send > 0.0f;
  if (plan.filtered) {
    if (sends) write_sample<true, true>(plan, st, j0, j1, out, send);
    else write_sample<true, false>(plan, st, j0, j1, out, send);
  } else {
    if (sends) write_sample<false, true>(plan, st, j0, j1, out, send);
    else write_sample<false, false>(plan, st, j0, j1, out, send);
  }
}

template <bool kSend>
void write_voiced(const SamplePlan& plan, const float* row, std::uint64_t j0, std::uint64_t j1,
                  float* out, float* send) {
  const std::uint64_t split = std::clamp(plan.fade_from, j0, j1);
  write_row<kSend, false>(plan, row, j0, split, out, send);
  write_row<kSend, true>(plan, row + (split - j0), split, j1, out, send);
}

}  // namespace

bool plan_sample_part(const StemBuffers& buffers, const SampleVoiceEvent& event, FrameRange range,
                      const SampleState* resume, SampleRunPart& part) {
  SamplePlan& plan = part.plan;
  if (!plan_sample(buffers, event, plan)) return false;
  const std::uint64_t start = event.start_frame;
  const std::uint64_t lo = std::max(range.begin, start);
  const std::uint64_t hi = std::min(range.end, start + plan.frames);
  if (lo >= hi) return false;
  part.stem = event.stem;
  part.start = start;
  part.j0 = lo - start;
  part.j1 = hi - start;
  part.row = nullptr;
  part.st = SampleState{};
  if (resume != nullptr) {
    part.st = *resume;
  } else {
    advance_sample(plan, part.st, 0, part.j0);
  }
  return true;
}

bool fits_lanes(const SampleRunPart& part) {
  return lane_kernels().voice_sample_notes != nullptr && part.j1 - part.j0 <= kMaxSampleLaneFrames &&
         part.plan.length < kMaxLaneRegion;
}

// Eight side by side where the processor has the registers for it.
void voice_samples_in_lanes(std::span<SampleRunPart* const> parts, float* idle_row) {
  std::array<LaneNote, kRunNotes> notes;  // a run has no more
  std::size_t count = 0;
  for (const SampleRunPart* part : parts) {
    notes[count++] = LaneNote{part->plan.src, static_cast<std::int32_t>(part->plan.length - 1),
                              part->row, part->j1 - part->j0, part->st.p, part->plan.step,
                              part->st.s1, part->st.s2, part->plan.coeff, part->plan.filtered};
  }
  // Longest first: the lanes then run out of notes together, with fewer
  // idle steps at the end. Each row is its note's alone, so order changes
  // no float.
  std::sort(notes.begin(), notes.begin() + static_cast<std::ptrdiff_t>(count),
            [](const LaneNote& a, const LaneNote& b) { return a.steps > b.steps; });
  if (count > 0) lane_kernels().voice_sample_notes(notes.data(), count, idle_row);
}

void write_sample_part(StemBuffers& buffers, SampleRunPart& part, bool voiced) {
  const SamplePlan& plan = part.plan;
  float* out = buffers.stems[part.stem].data() + 2 * part.start;
  float* send = buffers.send.data() + 2 * part.start;
  if (!voiced) {
    write_note(plan, part.st, part.j0, part.j1, out, send);
  } else if (plan.send > 0.0f) {
    write_voiced<true>(plan, part.row, part.j0, part.j1, out, send);
  } else {
    write_voiced<false>(plan, part.row, part.j0, part.j1, out, send);
  }
}

std::uint64_t sample_event_frames(const StemBuffers& buffers, const SampleVoiceEvent& event) {
  SamplePlan plan;
  return plan_sample(buffers, event, plan) ? plan.frames : 0;
}

void render_sample_event(StemBuffers& buffers, const SampleVoiceEvent& event, FrameRange range,
                         const SampleState* resume) {
  SampleRunPart part;
  if (plan_sample_part(buffers, event, range, resume, part)) write_sample_part(buffers, part, false);
}

void sample_event_states(const StemBuffers& buffers, const SampleVoiceEvent& event,
                         std::span<const std::uint64_t> frames, SampleState* out) {
  SamplePlan plan;
  if (!plan_sample(buffers, event, plan)) return;
  SampleState st;
  std::uint64_t j = 0;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    advance_sample(plan, st, j, frames[k]);
    j = frames[k];
    out[k] = st;
  }
}

}  // namespace detail

}  // namespace tarvoku
