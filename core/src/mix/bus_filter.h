// The bus filter of the mixdown: two one-pole high-passes in series, then one
// one-pole low-pass. bus_filter() (mixdown.h) runs it over a whole stem; the
// pieces here let the mixdown schedule run stretches of it on its threads.
#pragma once

#include <span>
#include <array>
#include <cstddef>

#include "lanes/bus_filter_state.h"

namespace tarvoku::detail {

BusFilter make_bus_filter(float sample_rate, float highpass_hz, float lowpass_hz);

BusLanes make_bus_lanes(const std::array<BusFilter, 4>& lanes);

// Two interleaved stereo buffers at once, lanes (a left, a right, b left,
// b right); `f` holds a's filter twice, then b's twice.
void filter_stereo_pair(const BusLanes& f, BusLaneState& st, float* a, float* b,
                        std::size_t frames);

// One interleaved stereo buffer, its channels through lanes 0 and 1 of `f`.
void filter_stereo_lanes(const BusLanes& f, BusLaneState& st, float* data, std::size_t frames);

// The Music stem with kReturnLevel of the filtered reverb return added,
// through its filter: both interleaved stereo, the two channels in the low
// lanes of `m`.
void add_return_and_filter(const BusLanes& m, BusLaneState& ms, const float* ret, float* music,
                           std::size_t frames);

// Four interleaved stereo buffers, stems[k] through filters[k]: in eight
// lanes (AVX2) where the processor has them, else as two pairs.
void filter_four_stereo(const std::array<BusFilter, 4>& filters, FourStemState& st,
                        const std::array<float*, 4>& stems, std::size_t frames);

// filter_four_stereo with the reverb return as stems[3], and
// add_return_and_filter of it into the Music stem, in one pass.
void filter_four_stereo_and_music(const std::array<BusFilter, 4>& filters, FourStemState& st,
                                  const std::array<float*, 4>& stems, const BusLanes& music_lanes,
                                  BusLaneState& music_state, float* music, std::size_t frames);

// Both channels of an interleaved stereo buffer.
void filter_stereo(const BusFilter& f, BusState& left, BusState& right, float* data,
                   std::size_t frames);

}  // namespace tarvoku::detail

namespace tarvoku {

// The whole filter over one interleaved stereo buffer, in place.
void bus_filter(std::span<float> buffer, float sample_rate, float highpass_hz, float lowpass_hz);

}  // namespace tarvoku
