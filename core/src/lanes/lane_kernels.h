// The kernels of one lane width, chosen once for the processor: the one
// place that knows which lanes there are. Plain C++ (a build with
// TARVOKU_LANES=scalar), four lanes (SSE2 or NEON) or eight (AVX2): every
// table gives the same bits, and every kernel does all it is given, its
// leftovers in narrower lanes or one by one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lanes/bus_filter_state.h"
#include "lanes/reverb_lines.h"

namespace tarvoku::detail {

struct LaneNote;
struct SineBlock;
template <int W>
struct SawLanes;

struct LaneKernels {
  int lanes;  // 1, 4 or 8: for schedules that weigh the kernels' speed

  // x[i] = tanh(drive * x[i]) / norm (tanh_lanes.h).
  void (*saturate)(float* x, std::size_t n, float drive, float norm);

  // Interleaved stereo stems through bus filters (bus_lanes.h), stem k's
  // channels through filters[2k], filters[2k + 1] with states st[2k],
  // st[2k + 1]: two stems, or four.
  void (*filter_two_stems)(const BusFilter* filters, BusState* st, float* const* stems,
                           std::size_t frames);
  void (*filter_four_stems)(const BusFilter* filters, BusState* st, float* const* stems,
                            std::size_t frames);
  // One interleaved stereo stem through the filters and states of lanes 0
  // and 1 of `f`.
  void (*filter_one_stem)(const BusLanes& f, BusLaneState& st, float* stem, std::size_t frames);
  // The Music stem with `level` times the filtered reverb return added,
  // through the filters and states of lanes 0 and 1 of `music_lanes`.
  void (*add_return)(const BusLanes& music_lanes, BusLaneState& music_state, float level,
                     const float* ret, float* music, std::size_t frames);
  // filter_four_stems with stems[3] the reverb return, then add_return of it.
  void (*filter_four_stems_and_music)(const BusFilter* filters, BusState* st,
                                      float* const* stems, const BusLanes& music_lanes,
                                      BusLaneState& music_state, float* music, float level,
                                      std::size_t frames);

  // The level step over frames [begin, end) of an interleaved stem
  // (level_lanes.h, mix_steps.h's level_frames).
  void (*level_frames)(float* stem, const float* env, std::size_t begin, std::size_t end,
                       bool scaled, float gain, bool ducked, float width, bool flush);

  // A reverb channel's frames [begin, end) (reverb_lanes.h): the first half
  // of its combs, summed into the channel's floats of `out`; then the rest
  // and the all-passes. Both halves of a channel come from one table.
  void (*reverb_first_half)(const ReverbLines& rv, const float* send, float* out,
                            std::size_t begin, std::size_t end);
  void (*reverb_second_half)(const ReverbLines& rv, const float* send, float* out,
                             std::size_t begin, std::size_t end);
  // The same for both channels side by side, rv[c] the lines of channel c
  // and its floats at send + c and out + c: one thread then runs two chains
  // at once.
  void (*reverb_first_halves)(const ReverbLines* rv, const float* send, float* out,
                              std::size_t begin, std::size_t end);
  void (*reverb_second_halves)(const ReverbLines* rv, const float* send, float* out,
                               std::size_t begin, std::size_t end);

  // Sampled notes voiced into their rows side by side (sample_lanes.h);
  // null where notes are voiced one by one.
  void (*voice_sample_notes)(const LaneNote* notes, std::size_t count, float* idle_row);
  // Adds a voiced row before its fade into a stereo buffer and, unless send
  // is null, the send bus.
  void (*add_sample_row)(const float* row, std::size_t frames, float gain_l, float gain_r,
                         float amount, float* out, float* send);

  // The sine bass's block around its exp and sin (sine_lanes.h).
  void (*sine_envelope)(SineBlock& b, std::size_t count);
  void (*sine_finish)(const SineBlock& b, std::size_t count, float* out);
  // x[i] = exp_float(x[i]), or sin_float (float_function_lanes.h).
  void (*exp_in_place)(float* x, std::size_t n);
  void (*sin_in_place)(float* x, std::size_t n);

  // `steps` frames of saw notes side by side (saw_lanes.h), four or eight;
  // null where there are no such lanes.
  void (*saw_steps_4)(SawLanes<4>& s, std::uint64_t steps);
  void (*saw_steps_8)(SawLanes<8>& s, std::uint64_t steps);
};

// The widest table this build and processor run (and tests allow).
const LaneKernels& lane_kernels();

// Tests and benchmarks: false makes lane_kernels() the four-lane table (in a
// scalar build, the plain one). Not for use while a beat renders.
void allow_wide_lanes(bool allowed);

}  // namespace tarvoku::detail
