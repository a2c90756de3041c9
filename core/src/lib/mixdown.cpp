#include "mixdown.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <utility>

#include "atomic_wait.h"
#include "parallel.h"
#include "voice_kernels.h"

namespace tarvoku {

namespace {

using detail::kTwoPi;
using detail::to_count;

// Fixed for every style.
constexpr float kDrumsHighpass = 28.0f;
constexpr float kBassHighpass = 26.0f;
constexpr float kBassLowpass = 5000.0f;
constexpr float kVoiceHighpass = 170.0f;
constexpr float kVoiceLowpass = 14000.0f;
constexpr float kReturnHighpass = 220.0f;
constexpr float kReturnLowpass = 9000.0f;
constexpr float kReturnLevel = 0.8f;
constexpr float kDuckSeconds = 0.14f;
constexpr float kEdgeFadeSeconds = 0.004f;
constexpr float kWidthOffset = 0.6f;
constexpr std::size_t kLoudnessChunk = 8820;  // floats, both channels together
constexpr double kLoudnessGate = 1e-5;        // mean square, -50 dB

constexpr auto kMixProfiles = std::to_array<MixProfile>({
    // reverb, damping, drums lp, drums drive, bass drive, music hp, music lp,
    // music drive, voice drive, targets (drums, bass, music, voice), duck depth
    {1.5f, 0.4f, 12000.0f, 2.0f, 1.6f, 130.0f, 7000.0f, 0.0f, 1.8f, -16.5f, -19.5f, -23.0f, -19.5f, 0.3f},
    {1.5f, 0.4f, 18000.0f, 1.5f, 1.6f, 130.0f, 16000.0f, 0.0f, 0.0f, -17.0f, -20.0f, -20.0f, -24.0f, 0.3f},
    {1.5f, 0.4f, 18000.0f, 1.5f, 1.6f, 130.0f, 16000.0f, 0.0f, 0.0f, -17.0f, -19.0f, -20.0f, -24.0f, 0.5f},
    {3.2f, 0.35f, 18000.0f, 1.5f, 1.6f, 130.0f, 16000.0f, 0.0f, 0.0f, -21.0f, -16.5f, -23.0f, -23.0f, 0.2f},
    {2.6f, 0.45f, 18000.0f, 2.4f, 1.6f, 130.0f, 16000.0f, 0.0f, 0.0f, -16.0f, -19.0f, -20.0f, -22.0f, 0.3f},
    {0.8f, 0.6f, 18000.0f, 4.0f, 3.0f, 40.0f, 16000.0f, 5.0f, 1.8f, -16.5f, -17.5f, -20.0f, -21.0f, 0.3f},
    {2.6f, 0.45f, 18000.0f, 1.5f, 1.6f, 130.0f, 16000.0f, 0.0f, 0.0f, -18.5f, -19.5f, -20.5f, -20.5f, 0.2f},
});
static_assert(kMixProfiles.size() == kStyleCount, "every style needs a mix profile");

// ---------------------------------------------------------------------------
// Bus filter: two one-pole high-passes in series, then one one-pole low-pass.

struct BusFilter {
  bool highpass = false;
  bool lowpass = false;
  float ch = 0.0f;
  float cl = 0.0f;
};

float one_pole_coeff(float hz, float sample_rate) {
  return 1.0f - std::exp((-kTwoPi * hz) / sample_rate);
}

BusFilter make_bus_filter(float sample_rate, float highpass_hz, float lowpass_hz) {
  BusFilter f;
  f.highpass = highpass_hz > 0.0f;
  f.lowpass = lowpass_hz < 0.45f * sample_rate;
  f.ch = one_pole_coeff(highpass_hz, sample_rate);
  f.cl = one_pole_coeff(lowpass_hz, sample_rate);
  return f;
}

struct BusState {
  float s1 = 0.0f;
  float s2 = 0.0f;
  float y = 0.0f;
};

template <bool kHigh, bool kLow>
inline float bus_step(const BusFilter& f, BusState& st, float x) {
  float h = x;
  if constexpr (kHigh) {
    st.s1 += (x - st.s1) * f.ch;
    st.s2 += ((x - st.s1) - st.s2) * f.ch;
    h = (x - st.s1) - st.s2;
  }
  if constexpr (kLow) {
    st.y += (h - st.y) * f.cl;
    return st.y;
  }
  return h;
}

// One channel of an interleaved buffer, or a plain run (stride 1).
template <bool kHigh, bool kLow>
void bus_filter_run(const BusFilter& f, BusState& st, float* data, std::size_t count,
                    std::size_t stride) {
  for (std::size_t i = 0; i < count; ++i) data[i * stride] = bus_step<kHigh, kLow>(f, st, data[i * stride]);
}

void bus_filter_run(const BusFilter& f, BusState& st, float* data, std::size_t count,
                    std::size_t stride) {
  if (f.highpass) {
    if (f.lowpass) bus_filter_run<true, true>(f, st, data, count, stride);
    else bus_filter_run<true, false>(f, st, data, count, stride);
  } else if (f.lowpass) {
    bus_filter_run<false, true>(f, st, data, count, stride);
  }
}

// Both channels in one loop: two independent recurrences side by side.
template <bool kHigh, bool kLow>
void bus_filter_frames(const BusFilter& f, BusState& left, BusState& right, float* data,
                       std::size_t frames) {
  for (std::size_t i = 0; i < frames; ++i) {
    data[2 * i] = bus_step<kHigh, kLow>(f, left, data[2 * i]);
    data[2 * i + 1] = bus_step<kHigh, kLow>(f, right, data[2 * i + 1]);
  }
}

void filter_stereo(const BusFilter& f, BusState& left, BusState& right, float* data,
                   std::size_t frames) {
  if (f.highpass) {
    if (f.lowpass) bus_filter_frames<true, true>(f, left, right, data, frames);
    else bus_filter_frames<true, false>(f, left, right, data, frames);
  } else if (f.lowpass) {
    bus_filter_frames<false, true>(f, left, right, data, frames);
  }
}

// One channel of the reverb return through its filter and, 0.8 of it added,
// the Music stem through the Music filter, in one loop so that the two
// filters' recurrences overlap. Both buffers interleaved (stride 2).
template <bool kReturnLow, bool kMusicLow>
void return_into_music_run(const BusFilter& rf, BusState& rs, const BusFilter& mf, BusState& ms,
                           float* ret, float* music, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const float r = bus_step<true, kReturnLow>(rf, rs, ret[2 * i]);
    ret[2 * i] = r;
    music[2 * i] = bus_step<true, kMusicLow>(mf, ms, music[2 * i] + kReturnLevel * r);
  }
}

void return_into_music(const BusFilter& rf, BusState& rs, const BusFilter& mf, BusState& ms,
                       float* ret, float* music, std::size_t count) {
  if (!rf.highpass || !mf.highpass) {
    bus_filter_run(rf, rs, ret, count, 2);
    for (std::size_t i = 0; i < count; ++i) music[2 * i] += kReturnLevel * ret[2 * i];
    bus_filter_run(mf, ms, music, count, 2);
  } else if (rf.lowpass) {
    if (mf.lowpass) return_into_music_run<true, true>(rf, rs, mf, ms, ret, music, count);
    else return_into_music_run<true, false>(rf, rs, mf, ms, ret, music, count);
  } else {
    if (mf.lowpass) return_into_music_run<false, true>(rf, rs, mf, ms, ret, music, count);
    else return_into_music_run<false, false>(rf, rs, mf, ms, ret, music, count);
  }
}

// How far a stem's recurrences have got, in frames, for the float-wise
// steps that follow right behind them on other threads.
class Progress {
 public:
  void publish(std::size_t frames) {
    frames_.store(frames, std::memory_order_release);
    atomic_notify_all(frames_);
  }
  void await(std::size_t frames) const {
    for (std::size_t seen = frames_.load(std::memory_order_acquire); seen < frames;
         seen = frames_.load(std::memory_order_acquire)) {
      atomic_wait(frames_, seen, std::memory_order_acquire);
    }
  }

 private:
  std::atomic<std::size_t> frames_{0};
};

constexpr std::size_t kProgressFrames = 1 << 14;

// A recurrence that others follow cannot throw when its render is stopped:
// it declares itself done instead, so that nobody waits for it, and ends.
bool give_up(const std::atomic<bool>* stop, Progress* progress, std::size_t frames) {
  if (stop == nullptr || !stop->load(std::memory_order_relaxed)) return false;
  if (progress != nullptr) progress->publish(frames);
  return true;
}

void filter_stereo_published(const BusFilter& f, float* data, std::size_t frames,
                             Progress& progress, const std::atomic<bool>* stop) {
  BusState left;
  BusState right;
  for (std::size_t at = 0; at < frames; at += kProgressFrames) {
    if (give_up(stop, &progress, frames)) return;
    const std::size_t count = std::min(kProgressFrames, frames - at);
    filter_stereo(f, left, right, data + 2 * at, count);
    progress.publish(at + count);
  }
}

// ---------------------------------------------------------------------------
// Reverb: eight damped combs in parallel, then two all-passes in series.

constexpr std::array<float, 8> kCombMs{29.7f, 37.1f, 41.1f, 43.7f, 31.3f, 34.7f, 46.3f, 49.9f};
constexpr std::size_t kCombs = kCombMs.size();
constexpr std::size_t kAllpasses = 2;
constexpr std::size_t kLines = kCombs + kAllpasses;
constexpr std::size_t kReverbBlock = 256;

struct ReverbChannel {
  std::vector<float> storage;  // every delay line of the channel, back to back
  std::array<float*, kLines> line{};
  std::array<std::size_t, kLines> length{};
  std::array<std::size_t, kLines> index{};
  std::array<float, kCombs> state{};
  std::array<float, kCombs> feedback{};
  float damping = 0.0f;
  std::size_t predelay = 0;
};

ReverbChannel make_reverb_channel(int channel, float sample_rate, float reverb_time,
                                  float damping) {
  ReverbChannel rv;
  for (std::size_t k = 0; k < kCombs; ++k) {
    const float ms = kCombMs[k] + 0.9f * static_cast<float>(channel);
    const std::uint64_t l = to_count((ms * sample_rate) / 1000.0f);
    rv.length[k] = static_cast<std::size_t>(std::max<std::uint64_t>(l, 1));
    rv.feedback[k] =
        std::pow(10.0f, (-3.0f * static_cast<float>(l)) / (sample_rate * reverb_time));
  }
  // A line needs at least one slot; only absurdly low rates would make one shorter.
  rv.length[kCombs] = std::max<std::uint64_t>(to_count(0.0051f * sample_rate), 1);
  rv.length[kCombs + 1] = std::max<std::uint64_t>(to_count(0.0017f * sample_rate), 1);
  std::size_t total = 0;
  for (std::size_t len : rv.length) total += len;
  rv.storage.assign(total, 0.0f);
  std::size_t at = 0;
  for (std::size_t k = 0; k < kLines; ++k) {
    rv.line[k] = rv.storage.data() + at;
    at += rv.length[k];
  }
  rv.damping = damping;
  rv.predelay = to_count(0.018f * sample_rate);
  return rv;
}

template <std::size_t K0, std::size_t... K>
[[gnu::always_inline]] inline float comb_bank(float sum, const std::array<float*, kLines>& line,
                                              std::size_t at, std::array<float, kCombs>& state,
                                              const std::array<float, kCombs>& feedback,
                                              float damping, float x, std::index_sequence<K...>) {
  // The fold runs the combs in order, each adding to the sum in turn.
  ((sum += [&] {
     const float y = line[K0 + K][at];
     state[K0 + K] += (y - state[K0 + K]) * damping;
     line[K0 + K][at] = state[K0 + K] * feedback[K0 + K] + x;
     return y;
   }()),
   ...);
  return sum;
}

[[gnu::always_inline]] inline float allpass(float* slot, float input) {
  const float b = *slot;
  const float v = input + 0.6f * b;
  *slot = v;
  return b - 0.6f * v;
}

// A channel runs in two halves that may run on two threads, one behind the
// other: the first four combs write their partial sums into the channel's
// floats of `out`; the second half adds the other four combs to them, in
// order, and runs the all-passes, leaving the return there. Work goes in
// blocks within which none of the half's delay lines wraps, so the inner
// loops carry no index arithmetic.
template <bool kSecond>
void run_reverb_half(ReverbChannel& rv, const float* send, float* out, std::size_t frames,
                     const Progress* first_half, Progress* done, const std::atomic<bool>* stop) {
  constexpr std::size_t kFrom = kSecond ? 4 : 0;
  constexpr std::size_t kTo = kSecond ? kLines : 4;
  // Each half touches only its own lines and states: the halves may run at once.
  std::array<float, kCombs> state{};
  for (std::size_t k = kFrom; k < std::min(kTo, kCombs); ++k) state[k] = rv.state[k];
  const std::array<float, kCombs> feedback = rv.feedback;
  const float damping = rv.damping;
  std::array<float*, kLines> base{};
  std::size_t n = 0;
  std::size_t published = 0;
  while (n < frames) {
    std::size_t block = std::min(frames - n, kReverbBlock);
    for (std::size_t k = kFrom; k < kTo; ++k) block = std::min(block, rv.length[k] - rv.index[k]);
    const bool has_input = n >= rv.predelay;
    if (!has_input) block = std::min(block, rv.predelay - n);
    for (std::size_t k = kFrom; k < kTo; ++k) base[k] = rv.line[k] + rv.index[k];
    const float* in = has_input ? send + 2 * (n - rv.predelay) : nullptr;
    float* o = out + 2 * n;
    if constexpr (kSecond) {
      if (first_half != nullptr) first_half->await(n + block);
      // Combs first, then the all-passes, each over the whole block: the two
      // stages of one frame share no loop-carried state, so splitting them
      // lets consecutive frames overlap.
      std::array<float, kReverbBlock> u;
      for (std::size_t b = 0; b < block; ++b) {
        const float x = has_input ? in[2 * b] : 0.0f;
        u[b] = 0.18f * comb_bank<4>(o[2 * b], base, b, state, feedback, damping, x,
                                    std::make_index_sequence<4>{});
      }
      for (std::size_t b = 0; b < block; ++b) {
        o[2 * b] = allpass(base[kCombs + 1] + b, allpass(base[kCombs] + b, u[b]));
      }
    } else {
      for (std::size_t b = 0; b < block; ++b) {
        const float x = has_input ? in[2 * b] : 0.0f;
        o[2 * b] = comb_bank<0>(0.0f, base, b, state, feedback, damping, x,
                                std::make_index_sequence<4>{});
      }
    }
    for (std::size_t k = kFrom; k < kTo; ++k) {
      rv.index[k] += block;
      if (rv.index[k] == rv.length[k]) rv.index[k] = 0;
    }
    n += block;
    if (done != nullptr && (n - published >= kProgressFrames || n == frames)) {
      published = n;
      done->publish(n);
      if (give_up(stop, done, frames)) return;
    }
  }
  for (std::size_t k = kFrom; k < std::min(kTo, kCombs); ++k) rv.state[k] = state[k];
}

// ---------------------------------------------------------------------------
// Loudness.

double chunk_mean_square(const float* data, std::size_t count) {
  double sum = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    const auto x = static_cast<double>(data[i]);
    sum += x * x;
  }
  return sum / static_cast<double>(count);
}

std::size_t loudness_chunks(std::size_t floats) {
  return (floats + kLoudnessChunk - 1) / kLoudnessChunk;
}

// The gain that brings a stem with these chunk mean squares to the target;
// false when the stem stays as it is.
bool loudness_gain(std::span<const double> mean_squares, float target_db, float& gain) {
  double sum = 0.0;
  std::size_t counted = 0;
  for (double ms : mean_squares) {
    if (ms > kLoudnessGate) {
      sum += ms;
      ++counted;
    }
  }
  if (counted == 0) return false;
  const auto rms = static_cast<float>(std::sqrt(sum / static_cast<double>(counted)));
  if (rms == 0.0f) return false;
  gain = std::pow(10.0f, target_db / 20.0f) / rms;
  return true;
}

float width_of(const StyleProfile& style) { return style.stereo_width + kWidthOffset; }

inline void widen(float& left, float& right, float width) {
  const float mid = (left + right) * 0.5f;
  const float side = ((left - right) * 0.5f) * width;
  left = mid + side;
  right = mid - side;
}

// The chain one step after another, through the public steps. Used when the
// buffers are not laid out as make_stem_buffers lays them out.
void mix_down_plain(StemBuffers& b, const StyleProfile& style, const MixProfile& p) {
  const float rate = b.sample_rate;
  std::vector<float> ret = render_reverb(b.send, b.loop_frames, rate, p.reverb_time, p.comb_damping);
  bus_filter(ret, rate, kReturnHighpass, kReturnLowpass);
  std::vector<float>& music = b.stems[kMusicStem];
  for (std::size_t i = 0; i < std::min(ret.size(), music.size()); ++i) music[i] += kReturnLevel * ret[i];
  bus_filter(b.stems[kDrumsStem], rate, kDrumsHighpass, p.drums_lowpass);
  saturate(b.stems[kDrumsStem], p.drums_drive);
  bus_filter(b.stems[kBassStem], rate, kBassHighpass, kBassLowpass);
  saturate(b.stems[kBassStem], p.bass_drive);
  bus_filter(music, rate, p.music_highpass, p.music_lowpass);
  if (p.music_drive > 0.0f) saturate(music, p.music_drive);
  bus_filter(b.stems[kVoiceStem], rate, kVoiceHighpass, kVoiceLowpass);
  if (p.voice_drive > 0.0f) saturate(b.stems[kVoiceStem], p.voice_drive);
  normalize_loudness(b.stems[kDrumsStem], p.drums_target);
  normalize_loudness(b.stems[kBassStem], p.bass_target);
  normalize_loudness(music, p.music_target);
  normalize_loudness(b.stems[kVoiceStem], p.voice_target);
  const std::vector<float> env = duck_envelope(b.kick_frames, b.loop_frames, rate, p.duck_depth);
  for (std::uint32_t s : {kMusicStem, kVoiceStem}) {
    std::vector<float>& stem = b.stems[s];
    const std::size_t frames = std::min<std::size_t>(env.size(), stem.size() / 2);
    for (std::size_t f = 0; f < frames; ++f) {
      stem[2 * f] *= env[f];
      stem[2 * f + 1] *= env[f];
    }
  }
  apply_width(music, width_of(style));
  apply_width(b.stems[kVoiceStem], width_of(style));
  for (std::vector<float>& stem : b.stems) fade_edges(stem, b.loop_frames, rate);
}

}  // namespace

const MixProfile& mix_profile(Style style) { return kMixProfiles[style_index(style)]; }

void bus_filter(std::span<float> buffer, float sample_rate, float highpass_hz, float lowpass_hz) {
  const BusFilter f = make_bus_filter(sample_rate, highpass_hz, lowpass_hz);
  BusState left;
  BusState right;
  filter_stereo(f, left, right, buffer.data(), buffer.size() / 2);
}

void saturate(std::span<float> buffer, float drive) {
  const float norm = std::pow(drive, 0.75f);
  for (float& x : buffer) x = std::tanh(drive * x) / norm;
}

void normalize_loudness(std::span<float> buffer, float target_db) {
  std::vector<double> means(loudness_chunks(buffer.size()));
  for (std::size_t c = 0; c < means.size(); ++c) {
    const std::size_t at = c * kLoudnessChunk;
    means[c] = chunk_mean_square(buffer.data() + at, std::min(kLoudnessChunk, buffer.size() - at));
  }
  float gain = 1.0f;
  if (!loudness_gain(means, target_db, gain)) return;
  for (float& x : buffer) x *= gain;
}

void render_reverb_channel(std::span<const float> send, std::span<float> out, int channel,
                           std::uint64_t loop_frames, float sample_rate, float reverb_time,
                           float damping) {
  const std::size_t frames = std::min<std::size_t>(
      {static_cast<std::size_t>(loop_frames), send.size() / 2, out.size() / 2});
  ReverbChannel rv = make_reverb_channel(channel, sample_rate, reverb_time, damping);
  run_reverb_half<false>(rv, send.data() + channel, out.data() + channel, frames, nullptr, nullptr, nullptr);
  run_reverb_half<true>(rv, send.data() + channel, out.data() + channel, frames, nullptr, nullptr, nullptr);
}

std::vector<float> render_reverb(std::span<const float> send, std::uint64_t loop_frames,
                                 float sample_rate, float reverb_time, float damping) {
  std::vector<float> out(send.size(), 0.0f);
  for (int c = 0; c < 2; ++c) {
    render_reverb_channel(send, out, c, loop_frames, sample_rate, reverb_time, damping);
  }
  return out;
}

std::vector<float> duck_envelope(std::span<const std::uint64_t> kick_frames,
                                 std::uint64_t loop_frames, float sample_rate, float depth) {
  std::vector<float> env(loop_frames, 1.0f);
  const std::uint64_t d = to_count(kDuckSeconds * sample_rate);
  const auto df = static_cast<float>(d);
  for (std::uint64_t k : kick_frames) {
    if (k >= loop_frames) continue;
    const std::uint64_t span = std::min(d, loop_frames - k);
    float* at = env.data() + k;
    for (std::uint64_t i = 0; i < span; ++i) {
      const float level = 1.0f - ((1.0f - static_cast<float>(i) / df) * depth);
      at[i] = std::min(at[i], level);
    }
  }
  return env;
}

void apply_width(std::span<float> buffer, float width) {
  const std::size_t frames = buffer.size() / 2;
  for (std::size_t f = 0; f < frames; ++f) widen(buffer[2 * f], buffer[2 * f + 1], width);
}

void fade_edges(std::span<float> buffer, std::uint64_t loop_frames, float sample_rate) {
  const std::uint64_t frames = std::min<std::uint64_t>(loop_frames, buffer.size() / 2);
  const std::uint64_t fade = to_count(kEdgeFadeSeconds * sample_rate);
  const auto ff = static_cast<float>(fade);
  for (std::uint64_t j = 0; j < fade; ++j) {
    const float g = static_cast<float>(j) / ff;
    if (j < frames) {
      buffer[2 * j] *= g;
      buffer[2 * j + 1] *= g;
    }
    if (j < loop_frames && loop_frames - 1 - j < frames) {
      const std::uint64_t f = loop_frames - 1 - j;
      buffer[2 * f] *= g;
      buffer[2 * f + 1] *= g;
    }
  }
}

void mix_down(StemBuffers& b, const StyleProfile& style, unsigned threads) {
  const MixProfile& p = mix_profile(style.style);
  const float rate = b.sample_rate;
  const std::size_t frames = static_cast<std::size_t>(b.loop_frames);
  const std::size_t floats = 2 * frames;
  bool laid_out = b.send.size() == floats;
  for (const std::vector<float>& stem : b.stems) laid_out = laid_out && stem.size() == floats;
  if (!laid_out) {
    mix_down_plain(b, style, p);
    return;
  }
  const unsigned workers = resolve_threads(threads);

  // Stages 1 and 2 run as one job. The first tasks are the long recurrences,
  // each following the one before it as soon as that has passed a stretch of
  // frames: per reverb channel the first four combs, the other four with the
  // all-passes, then the return filter, the add into the Music stem and the
  // Music filter; and the bus filters of the other stems. Behind them,
  // float-wise tasks saturate whole loudness chunks and take their mean
  // squares. Per float these are the operations of the steps one after
  // another, in the same order. Tasks are handed out in index order, so every
  // producer has started before any task waits for it.
  std::vector<float> env;
  const BusFilter return_filter = make_bus_filter(rate, kReturnHighpass, kReturnLowpass);
  const BusFilter music_filter = make_bus_filter(rate, p.music_highpass, p.music_lowpass);
  std::array<Progress, kStemCount + 1> progress;  // the Music stem has one per channel
  // Written in full by the first comb half before anything reads it; left
  // unfilled so that its pages are first touched by the reverb threads.
  const std::unique_ptr<float[]> ret = std::make_unique_for_overwrite<float[]>(floats);
  std::array<ReverbChannel, 2> reverb{
      make_reverb_channel(0, rate, p.reverb_time, p.comb_damping),
      make_reverb_channel(1, rate, p.reverb_time, p.comb_damping)};
  std::array<Progress, 2> combs_done;
  std::array<Progress, 2> return_done;
  auto music_channel = [&](int c) {
    BusState ret_state;
    BusState music_state;
    float* r = ret.get() + c;
    float* m = b.stems[kMusicStem].data() + c;
    Progress& done = progress[c == 0 ? kMusicStem : kStemCount];
    for (std::size_t at = 0; at < frames; at += kProgressFrames) {
      if (give_up(b.stop, &done, frames)) return;
      const std::size_t count = std::min(kProgressFrames, frames - at);
      return_done[c].await(at + count);
      return_into_music(return_filter, ret_state, music_filter, music_state, r + 2 * at,
                        m + 2 * at, count);
      done.publish(at + count);
    }
  };
  const std::array<BusFilter, kStemCount> stem_filters{
      make_bus_filter(rate, kDrumsHighpass, p.drums_lowpass),
      make_bus_filter(rate, kBassHighpass, kBassLowpass), music_filter,
      make_bus_filter(rate, kVoiceHighpass, kVoiceLowpass)};

  const std::array<float, kStemCount> drives{p.drums_drive, p.bass_drive, p.music_drive,
                                             p.voice_drive};
  const std::array<float, kStemCount> targets{p.drums_target, p.bass_target, p.music_target,
                                              p.voice_target};
  constexpr std::size_t kChunksPerBlock = 8;
  const std::size_t chunks = loudness_chunks(floats);
  const std::size_t blocks = (chunks + kChunksPerBlock - 1) / kChunksPerBlock;
  std::array<std::vector<double>, kStemCount> means;
  for (std::vector<double>& m : means) m.assign(chunks, 0.0);
  auto chunk_block = [&](std::size_t s, std::size_t block) {
    const std::size_t first = block * kChunksPerBlock;
    const std::size_t last = std::min(chunks, first + kChunksPerBlock);
    const std::size_t begin = first * kLoudnessChunk;
    const std::size_t end = std::min(floats, last * kLoudnessChunk);
    const std::size_t need = std::min(frames, (end + 1) / 2);
    progress[s].await(need);
    if (s == kMusicStem) progress[kStemCount].await(need);
    throw_if_stopped(b);  // nobody waits for these tasks
    float* data = b.stems[s].data();
    if (drives[s] > 0.0f) saturate(std::span<float>(data + begin, end - begin), drives[s]);
    for (std::size_t c = first; c < last; ++c) {
      const std::size_t at = c * kLoudnessChunk;
      means[s][c] = chunk_mean_square(data + at, std::min(kLoudnessChunk, floats - at));
    }
  };
  constexpr std::size_t kProducers = 10;
  constexpr std::array<std::uint32_t, kStemCount> kChunkOrder{kDrumsStem, kBassStem, kVoiceStem,
                                                             kMusicStem};
  parallel_for(kProducers + kStemCount * blocks, workers, [&](std::size_t task) {
    switch (task) {
      case 0:
      case 1: {
        const int c = static_cast<int>(task);
        run_reverb_half<false>(reverb[c], b.send.data() + c, ret.get() + c, frames, nullptr,
                               &combs_done[c], b.stop);
        return;
      }
      case 2:
      case 3: {
        const int c = static_cast<int>(task - 2);
        run_reverb_half<true>(reverb[c], b.send.data() + c, ret.get() + c, frames,
                              &combs_done[c], &return_done[c], b.stop);
        return;
      }
      case 4: music_channel(0); return;
      case 5: music_channel(1); return;
      case 6:
      case 7:
      case 8: {
        const std::uint32_t s = task == 6 ? kDrumsStem : task == 7 ? kBassStem : kVoiceStem;
        filter_stereo_published(stem_filters[s], b.stems[s].data(), frames, progress[s], b.stop);
        return;
      }
      case 9: env = duck_envelope(b.kick_frames, b.loop_frames, rate, p.duck_depth); return;
      default: break;
    }
    // The Music stem comes last: its recurrence is the longest.
    const std::size_t k = task - kProducers;
    const std::uint32_t s = k < 3 * blocks ? kChunkOrder[k % 3] : kMusicStem;
    chunk_block(s, k < 3 * blocks ? k / 3 : k - 3 * blocks);
  });

  // Stage 3, frame-wise: loudness gain, ducking, width.
  std::array<float, kStemCount> gains{};
  std::array<bool, kStemCount> scaled{};
  for (std::size_t s = 0; s < kStemCount; ++s) scaled[s] = loudness_gain(means[s], targets[s], gains[s]);
  const float width = width_of(style);
  constexpr std::size_t kFramesPerBlock = 1 << 16;
  const std::size_t frame_blocks = (frames + kFramesPerBlock - 1) / kFramesPerBlock;
  throw_if_stopped(b);
  parallel_for(kStemCount * frame_blocks, workers, [&](std::size_t task) {
    throw_if_stopped(b);
    const std::size_t s = task / frame_blocks;
    const std::size_t begin = (task % frame_blocks) * kFramesPerBlock;
    const std::size_t end = std::min(frames, begin + kFramesPerBlock);
    float* data = b.stems[s].data();
    const bool ducked = s == kMusicStem || s == kVoiceStem;
    const bool gain = scaled[s];
    const float g = gains[s];
    for (std::size_t f = begin; f < end; ++f) {
      float l = data[2 * f];
      float r = data[2 * f + 1];
      if (gain) {
        l *= g;
        r *= g;
      }
      if (ducked) {
        l *= env[f];
        r *= env[f];
        widen(l, r, width);
      }
      data[2 * f] = l;
      data[2 * f + 1] = r;
    }
  });

  for (std::vector<float>& stem : b.stems) fade_edges(stem, b.loop_frames, rate);
}

}  // namespace tarvoku
