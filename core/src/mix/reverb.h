// The reverb of the mixdown: eight damped combs in parallel, then two
// all-passes in series, per channel, its combs side by side in lanes
// (lanes/lane_kernels.h). render_reverb() runs it over a whole send bus; the
// pieces let the mixdown schedule run a channel's two halves on two threads.
#pragma once

#include <span>
#include <cstdint>
#include <array>
#include <atomic>
#include <cstddef>
#include <vector>

#include "lanes/lane_kernels.h"
#include "lanes/reverb_lines.h"
#include "runtime/frame_progress.h"

namespace tarvoku::detail {

struct ReverbChannel {
  std::vector<float> storage;  // every delay line of the channel, back to back
  std::array<float*, kLines> line{};
  std::array<std::size_t, kLines> length{};
  std::array<std::size_t, kLines> index{};
  std::array<float, kCombs> state{};
  std::array<float, kCombs> feedback{};
  float damping = 0.0f;
  std::size_t predelay = 0;
  // The kernels of both halves, taken when the channel is made so that the
  // halves agree on where one ends.
  const LaneKernels* kernels = nullptr;
};

ReverbChannel make_reverb_channel(int channel, float sample_rate, float reverb_time,
                                  float damping);

// A channel runs in two halves that may run on two threads, one behind the
// other: the first half writes the partial sums of its combs into the
// channel's floats of `out`; the second half adds the other combs to them,
// in order, and runs the all-passes, leaving the return there. In four lanes
// (SSE2, NEON) each half has four combs side by side in a register; in eight
// (AVX2) the first half has all eight and the second only the all-passes. Work goes in blocks within which none of the half's delay
// lines wraps, so the inner loops carry no index arithmetic; each lane does
// its comb's operations. Either gives up when `stop` is raised. The first
// half reads a stretch of `send` once `send_ready` (when given) has passed it.
void run_reverb_first_half(ReverbChannel& rv, const float* send, float* out, std::size_t frames,
                           const Progress* send_ready, Progress* done,
                           const std::atomic<bool>* stop);
void run_reverb_second_half(ReverbChannel& rv, const float* send, float* out, std::size_t frames,
                            const Progress* first_half, Progress* done,
                            const std::atomic<bool>* stop);
// Both channels' halves side by side, for one thread: channel c at send + c
// and out + c, published in done[c]. Every float as the halves one by one
// give it. The second halves wait for `first_halves` (when given).
void run_reverb_first_halves(std::array<ReverbChannel, 2>& rv, const float* send, float* out,
                             std::size_t frames, const Progress* send_ready,
                             std::array<Progress, 2>* done, const std::atomic<bool>* stop);
void run_reverb_second_halves(std::array<ReverbChannel, 2>& rv, const float* send, float* out,
                              std::size_t frames, const Progress* first_halves,
                              std::array<Progress, 2>* done, const std::atomic<bool>* stop);

}  // namespace tarvoku::detail

namespace tarvoku {

// One channel (0 left, 1 right) of the reverb return, written into the
// interleaved `out` (same length as the send bus).
void render_reverb_channel(std::span<const float> send, std::span<float> out, int channel,
                           std::uint64_t loop_frames, float sample_rate, float reverb_time,
                           float damping);

std::vector<float> render_reverb(std::span<const float> send, std::uint64_t loop_frames,
                                 float sample_rate, float reverb_time, float damping);

}  // namespace tarvoku
