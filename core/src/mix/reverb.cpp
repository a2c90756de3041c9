// The reverb of the mixdown.
#include "mix/reverb.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "maths/float_functions.h"
#include "maths/numbers.h"

namespace tarvoku {
namespace detail {

// Sets up the delay lines of one channel and drives the kernels that run its two halves, either
// over a whole bus or in stretches that follow another thread. A channel is made once and then
// passed to the first half and the second, which share its lines and the same floats of `out`, so
// over any stretch the first half must be finished before the second starts. Progress objects keep
// that order across threads; a null one means the input is already complete.
ReverbChannel make_reverb_channel(int channel, float sample_rate, float reverb_time,
                                  float damping) {
  ReverbChannel rv;
  for (std::size_t k = 0; k < kCombs; ++k) {
    // The 0.9 ms added for channel 1 gives the two sides different comb lengths, so their returns
    // are not identical.
    const float ms = kCombMs[k] + 0.9f * static_cast<float>(channel);
    const std::uint64_t l = to_count((ms * sample_rate) / 1000.0f);
    rv.length[k] = static_cast<std::size_t>(std::max<std::uint64_t>(l, 1));
    // Gain per trip round the comb, chosen so that the trips within `reverb_time` multiply to
    // 10^-3, a fall of 60 dB. With l = 1440 at 48000 Hz and 1.5 s the exponent is -4320 / 72000 =
    // -0.06, a gain of about 0.87.
    rv.feedback[k] =
        exp10_float((-3.0f * static_cast<float>(l)) / (sample_rate * reverb_time));
  }
  // A line needs at least one slot; only absurdly low rates would make one shorter.
  rv.length[kCombs] = std::max<std::uint64_t>(to_count(0.0051f * sample_rate), 1);
  rv.length[kCombs + 1] = std::max<std::uint64_t>(to_count(0.0017f * sample_rate), 1);
  std::size_t total = 0;
  for (std::size_t len : rv.length) total += len;
  rv.storage.assign(total, 0.0f);
  std::size_t at = 0;
  for (std::size_t k = 0; k < kLines; ++k) {
    // These point into the heap block of `storage`. Moving the channel keeps them valid, but
    // resizing `storage` would not, and a copy's pointers would still lead to the source's lines.
    rv.line[k] = rv.storage.data() + at;
    at += rv.length[k];
  }
  rv.damping = damping;
  rv.predelay = to_count(0.018f * sample_rate);
  rv.kernels = &lane_kernels();
  return rv;
}

namespace {

// A view onto the channel's own arrays, not a second set of lines: `rv` must stay alive and in
// place while a kernel uses it.
ReverbLines lines_of(ReverbChannel& rv) {
  return {rv.line.data(), rv.length.data(), rv.index.data(), rv.state.data(),
          rv.feedback.data(), rv.damping, rv.predelay};
}

using ReverbKernel = void (*)(const ReverbLines&, const float*, float*, std::size_t, std::size_t);
using PairKernel = void (*)(const ReverbLines*, const float*, float*, std::size_t, std::size_t);

// Frames in stretches of kProgressFrames: each waits for what it reads (the
// half before it, or the send) to pass its end, runs `kernel` over it and is
// published in each of `done`.
template <class Kernel>
void run_in_stretches(Kernel kernel, std::size_t frames, const Progress* before,
                      std::span<Progress* const> done, const std::atomic<bool>* stop) {
  for (std::size_t n = 0; n < frames;) {
    // 40000 frames give stretches ending at 16384, 32768 and 40000.
    const std::size_t end = std::min(frames, n + kProgressFrames);
    if (before != nullptr) before->await(end);
    kernel(n, end);
    n = end;
    bool published = false;
    for (Progress* d : done) {
      if (d == nullptr) continue;
      // Published only after the kernel has written the stretch: the release store here pairs with
      // the acquire load in await(), so a follower sees the finished floats.
      d->publish(n);
      published = true;
    }
    // `stop` is looked at only when someone is told of the progress; a run without followers goes
    // on to the end. Null is passed for the progress because there may be several to release,
    // which the loop below does.
    if (published && give_up(stop, nullptr, frames)) {
      // Claims every frame so that no follower sleeps on; the rest of `out` has not been
      // processed.
      for (Progress* d : done) {
        if (d != nullptr) d->publish(frames);
      }
      return;
    }
  }
}

// A half of one channel.
void run_half(ReverbChannel& rv, ReverbKernel kernel, const float* send, float* out,
              std::size_t frames, const Progress* before, Progress* done,
              const std::atomic<bool>* stop) {
  const ReverbLines lines = lines_of(rv);
  Progress* const d[1] = {done};
  run_in_stretches([&](std::size_t n, std::size_t end) { kernel(lines, send, out, n, end); },
                   frames, before, d, stop);
}

// A half of both channels side by side.
void run_halves(std::array<ReverbChannel, 2>& rv, PairKernel kernel, const float* send,
                float* out, std::size_t frames, const Progress* before,
                std::array<Progress, 2>* done, const std::atomic<bool>* stop) {
  const ReverbLines lines[2] = {lines_of(rv[0]), lines_of(rv[1])};
  // Either both channels are published or neither is.
  Progress* const d[2] = {done != nullptr ? &(*done)[0] : nullptr,
                          done != nullptr ? &(*done)[1] : nullptr};
  run_in_stretches([&](std::size_t n, std::size_t end) { kernel(lines, send, out, n, end); },
                   frames, before, d, stop);
}

}  // namespace

void run_reverb_first_half(ReverbChannel& rv, const float* send, float* out, std::size_t frames,
                           const Progress* send_ready, Progress* done,
                           const std::atomic<bool>* stop) {
  run_half(rv, rv.kernels->reverb_first_half, send, out, frames, send_ready, done, stop);
}

// Adds to what the first half left in `out`, so it needs the same `rv`, `out` and `frames`; with a
// null `first_half` that half must have finished already.
void run_reverb_second_half(ReverbChannel& rv, const float* send, float* out, std::size_t frames,
                            const Progress* first_half, Progress* done,
                            const std::atomic<bool>* stop) {
  run_half(rv, rv.kernels->reverb_second_half, send, out, frames, first_half, done, stop);
}

void run_reverb_first_halves(std::array<ReverbChannel, 2>& rv, const float* send, float* out,
                             std::size_t frames, const Progress* send_ready,
                             std::array<Progress, 2>* done, const std::atomic<bool>* stop) {
  // The kernel table of channel 0 serves both channels.
  run_halves(rv, rv[0].kernels->reverb_first_halves, send, out, frames, send_ready, done, stop);
}

void run_reverb_second_halves(std::array<ReverbChannel, 2>& rv, const float* send, float* out,
                              std::size_t frames, const Progress* first_halves,
                              std::array<Progress, 2>* done, const std::atomic<bool>* stop) {
  run_halves(rv, rv[0].kernels->reverb_second_halves, send, out, frames, first_halves, done,
             stop);
}

}  // namespace detail

void render_reverb_channel(std::span<const float> send, std::span<float> out, int channel,
                           std::uint64_t loop_frames, float sample_rate, float reverb_time,
                           float damping) {
  // The buses are interleaved stereo, hence the halved sizes: 2000 floats in each with
  // `loop_frames` at 1200 give 1000 frames.
  const std::size_t frames = std::min<std::size_t>(
      {static_cast<std::size_t>(loop_frames), send.size() / 2, out.size() / 2});
  detail::ReverbChannel rv = detail::make_reverb_channel(channel, sample_rate, reverb_time, damping);
  // Both halves run one after the other on this thread, so there is nothing to wait for or
  // publish.
  detail::run_reverb_first_half(rv, send.data() + channel, out.data() + channel, frames, nullptr,
                                nullptr, nullptr);
  detail::run_reverb_second_half(rv, send.data() + channel, out.data() + channel, frames, nullptr,
                                 nullptr, nullptr);
}

std::vector<float> render_reverb(std::span<const float> send, std::uint64_t loop_frames,
                                 float sample_rate, float reverb_time, float damping) {
  // Zeroed because frames past `loop_frames` are not rendered and must stay silent.
  std::vector<float> out(send.size(), 0.0f);
  for (int c = 0; c < 2; ++c) {
    render_reverb_channel(send, out, c, loop_frames, sample_rate, reverb_time, damping);
  }
  return out;
}

}  // namespace tarvoku
