// The eight-lane (AVX2) kernels, built in their own translation units with
// AVX2 enabled and called only when wide_lanes() says so. Those that return
// a count say how many leading floats (or frames) they did; the caller's
// four-lane and scalar code does the rest, so that every float sees the same
// operations. The others do all they are given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarvoku::detail {
struct BusFilter;
struct BusState;
struct BusLanes;
template <int W>
struct SawLanes;
struct SineBlock;
struct LaneNote;
struct ReverbLines;
}  // namespace tarvoku::detail

namespace tarvoku::wide {

// x[i] = tanh(drive * x[i]) / norm, as saturate() does.
std::size_t saturate(float* x, std::size_t n, float drive, float norm);

// `steps` frames of eight saw notes side by side, as run_saw_lanes<4> does
// four (saw_lanes.h).
void run_saw_lanes(detail::SawLanes<8>& s, std::uint64_t steps);
// The same for four notes, in eight lanes by channel (run_saw_pairs).
void run_saw_pairs(detail::SawLanes<4>& s, std::uint64_t steps);

// The sine bass's block passes around the exp and sin calls, from frame i on,
// as sine_envelope_lanes<4> and sine_finish_lanes<4> (sine_lanes.h); each
// returns where it stopped.
std::size_t sine_envelope(detail::SineBlock& b, std::size_t i, std::size_t count);
std::size_t sine_finish(const detail::SineBlock& b, std::size_t i, std::size_t count, float* out);
// x[i] = exp_float(x[i]), or sin_float, as exp_in_place_lanes<4> and
// sin_in_place_lanes<4> do (float_function_lanes.h).
std::size_t exp_in_place(float* x, std::size_t n);
std::size_t sin_in_place(float* x, std::size_t n);

// Voices sampled notes into their rows, eight side by side, as
// voice_sample_lanes<4> does (sample_lanes.h).
void voice_sample_lanes(const detail::LaneNote* notes, std::size_t count, float* idle_row);

// Adds a voiced row before its fade into a stereo buffer and, unless send
// is null, the send bus, as add_sample_row<4> does (sample_lanes.h).
std::size_t add_sample_row(const float* row, std::size_t frames, float gain_l, float gain_r,
                           float amount, float* out, float* send);
// A reverb channel's frames [begin, end) (reverb_lanes.h): all eight combs,
// their sums into the channel's floats of `out`; then the all-passes on them.
void reverb_combs(const detail::ReverbLines& rv, const float* send, float* out, std::size_t begin,
                  std::size_t end);
void reverb_allpasses(const detail::ReverbLines& rv, const float* send, float* out,
                      std::size_t begin, std::size_t end);

// Four interleaved stereo stems side by side, stem k's channels through
// lanes[2k] and lanes[2k + 1] with states st[2k] and st[2k + 1].
void filter_four_stereo(const detail::BusFilter* lanes, detail::BusState* st, float* const* stems,
                        std::size_t frames);
// The same with stems[3] the reverb return, and behind it the Music stem
// with `level` times the filtered return added, through its filter (lanes 0
// and 1 of music_lanes and music_state).
void filter_four_stereo_and_music(const detail::BusFilter* lanes, detail::BusState* st,
                                  float* const* stems, const detail::BusLanes& music_lanes,
                                  std::array<detail::BusState, 4>& music_state, float* music,
                                  float level, std::size_t frames);

}  // namespace tarvoku::wide
