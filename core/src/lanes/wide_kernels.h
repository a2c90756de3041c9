// The eight-lane (AVX2) kernels, built in their own translation units with
// AVX2 enabled; lane_kernels.cpp puts them in the eight-lane table. Each
// does all it is given (LaneKernels says what), its leftovers in four lanes
// and one by one, compiled there too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lanes/lane_kernels.h"

namespace tarvoku::wide {

void saturate(float* x, std::size_t n, float drive, float norm);

void filter_four_stems(const detail::BusFilter* filters, detail::BusState* st,
                       float* const* stems, std::size_t frames);
void filter_four_stems_and_music(const detail::BusFilter* filters, detail::BusState* st,
                                 float* const* stems, const detail::BusLanes& music_lanes,
                                 detail::BusLaneState& music_state, float* music, float level,
                                 std::size_t frames);

void level_frames(float* stem, const float* env, std::size_t begin, std::size_t end, bool scaled,
                  float gain, bool ducked, float width, bool flush);

// All eight combs in the first half; the all-passes alone in the second.
void reverb_combs(const detail::ReverbLines& rv, const float* send, float* out, std::size_t begin,
                  std::size_t end);
void reverb_allpasses(const detail::ReverbLines& rv, const float* send, float* out,
                      std::size_t begin, std::size_t end);
// Both channels side by side (LaneKernels::reverb_first_halves).
void reverb_combs_pair(const detail::ReverbLines* rv, const float* send, float* out,
                       std::size_t begin, std::size_t end);
void reverb_allpasses_pair(const detail::ReverbLines* rv, const float* send, float* out,
                           std::size_t begin, std::size_t end);

void voice_sample_notes(const detail::LaneNote* notes, std::size_t count, float* idle_row);
void add_sample_row(const float* row, std::size_t frames, float gain_l, float gain_r,
                    float amount, float* out, float* send);

void sine_envelope(detail::SineBlock& b, std::size_t count);
void sine_finish(const detail::SineBlock& b, std::size_t count, float* out);
void exp_in_place(float* x, std::size_t n);
void sin_in_place(float* x, std::size_t n);

// Eight saw notes side by side; four in eight lanes by channel (run_saw_pairs).
void saw_steps_8(detail::SawLanes<8>& s, std::uint64_t steps);
void saw_steps_4(detail::SawLanes<4>& s, std::uint64_t steps);

}  // namespace tarvoku::wide
