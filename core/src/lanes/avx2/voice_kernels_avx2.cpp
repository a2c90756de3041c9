// The voices' kernels in eight lanes: sampled notes, the sine bass's block,
// saw notes (wide_kernels.h).
#include "lanes/float_function_lanes.h"
#include "lanes/sample_lanes.h"
#include "lanes/saw_lanes.h"
#include "lanes/sine_lanes.h"
#include "lanes/wide_kernels.h"

namespace tarvoku::wide {

// The lane width is the only choice made here; the notes and idle_row go on unchanged.
void voice_sample_notes(const detail::LaneNote* notes, std::size_t count, float* idle_row) {
  detail::voice_sample_lanes<8>(notes, count, idle_row);
}

// Returns no count, so a caller cannot finish a remainder itself: the template has to cover the
// whole row.
void add_sample_row(const float* row, std::size_t frames, float gain_l, float gain_r,
                    float amount, float* out, float* send) {
  detail::add_sample_row_all<8>(row, frames, gain_l, gain_r, amount, out, send);
}

// Starts from no index, unlike a resumable loop, so one call stands for the whole block.
void sine_envelope(detail::SineBlock& b, std::size_t count) { detail::sine_envelope_all<8>(b, count); }

void sine_finish(const detail::SineBlock& b, std::size_t count, float* out) {
  detail::sine_finish_all<8>(b, count, out);
}

void exp_in_place(float* x, std::size_t n) { exp_in_place_all<8>(x, n); }

void sin_in_place(float* x, std::size_t n) { sin_in_place_all<8>(x, n); }

void saw_steps_8(detail::SawLanes<8>& s, std::uint64_t steps) { detail::run_saw_lanes<8>(s, steps); }

// Four-lane state goes to run_saw_pairs, not to run_saw_lanes with a width of four.
void saw_steps_4(detail::SawLanes<4>& s, std::uint64_t steps) { detail::run_saw_pairs(s, steps); }

}  // namespace tarvoku::wide
