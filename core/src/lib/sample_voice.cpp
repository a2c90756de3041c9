// The sample voice: one sampled note read with cubic interpolation, through
// an optional two-pole low-pass, panned and faded out at its end, over any
// range of loop frames (see voice_kernels.h).
#include <algorithm>
#include <cmath>

#include "voice_kernels.h"

namespace tarvoku {

namespace detail {

namespace {

// Everything one sampled note needs, worked out once from its event.
struct SamplePlan {
  const float* src = nullptr;  // the region
  std::uint64_t length = 0;
  double step = 0.0;  // source samples per output frame
  float coeff = 0.0f;
  bool filtered = false;
  std::uint64_t n = 0;  // planned frames: the envelope is laid out on these
  float fade = 1.0f;
  float gain_l = 0.0f;
  float gain_r = 0.0f;
  float send = 0.0f;
  std::uint64_t frames = 0;     // frames actually sounded
  std::uint64_t fade_from = 0;  // first frame whose envelope is below 1
};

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
  const float step = (std::exp2(event.semitones / 12.0f) * bank->rate) / rate;
  const std::uint64_t by_region =
      to_count(static_cast<float>(event.sample_length - 2) / step);
  const std::uint64_t by_time = to_count(note.max_seconds * rate);
  plan.n = std::min(by_region, by_time);
  if (plan.n == 0) return false;

  plan.src = bank->samples.data() + event.sample_offset;
  plan.length = event.sample_length;
  plan.step = static_cast<double>(step);
  plan.filtered = note.cutoff < 15000.0f;
  plan.coeff = 1.0f - std::exp((-kTwoPi * note.cutoff) / rate);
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
    const auto i = static_cast<std::uint64_t>(p);
    const auto t = static_cast<float>(p - static_cast<double>(i));
    const bool inner = i != 0;
    const float ym1 = inner ? src[i - inner] : 0.0f;
    const float y0 = src[i];
    const float y1 = src[i + 1];
    const float y2 = src[std::min(i + 2, last)];
    const float a = ((3.0f * (y0 - y1)) + y2) - ym1;
    const float b = (((2.0f * ym1) - (5.0f * y0)) + (4.0f * y1)) - y2;
    float v = y0 + ((0.5f * t) * ((y1 - ym1) + (t * (b + (t * a)))));
    if constexpr (kFiltered) {
      s1 += (v - s1) * c;
      s2 += (s1 - s2) * c;
      v = s2;
    }
    if constexpr (kWrite) {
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

}  // namespace

std::uint64_t sample_event_frames(const StemBuffers& buffers, const SampleVoiceEvent& event) {
  SamplePlan plan;
  return plan_sample(buffers, event, plan) ? plan.frames : 0;
}

void render_sample_event(StemBuffers& buffers, const SampleVoiceEvent& event, FrameRange range,
                         const SampleState* resume) {
  SamplePlan plan;
  if (!plan_sample(buffers, event, plan)) return;
  const std::uint64_t start = event.start_frame;
  const std::uint64_t lo = std::max(range.begin, start);
  const std::uint64_t hi = std::min(range.end, start + plan.frames);
  if (lo >= hi) return;
  const std::uint64_t j0 = lo - start;
  const std::uint64_t j1 = hi - start;

  SampleState st;
  if (resume != nullptr) {
    st = *resume;
  } else {
    advance_sample(plan, st, 0, j0);
  }
  float* out = buffers.stems[event.stem].data() + 2 * start;
  float* send = buffers.send.data() + 2 * start;
  const bool sends = plan.send > 0.0f;
  if (plan.filtered) {
    if (sends) write_sample<true, true>(plan, st, j0, j1, out, send);
    else write_sample<true, false>(plan, st, j0, j1, out, send);
  } else {
    if (sends) write_sample<false, true>(plan, st, j0, j1, out, send);
    else write_sample<false, false>(plan, st, j0, j1, out, send);
  }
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
