/*
 * Runs the synth voices' inner loops at fixed widths: saws in eight lanes or as pairs in four, the
 * sine's envelope and finish, and in-place exp and sin. The sine, exp and sin functions pass the
 * templates' counts back to the caller.
 */
#include "lanes/float_function_lanes.h"
#include "lanes/saw_lanes.h"
#include "lanes/sine_lanes.h"
#include "lanes/wide_kernels.h"

namespace tarvoku::wide {

void run_saw_lanes(detail::SawLanes<8>& s, std::uint64_t steps) { detail::run_saw_lanes<8>(s, steps); }

void run_saw_pairs(detail::SawLanes<4>& s, std::uint64_t steps) { detail::run_saw_pairs(s, steps); }

std::size_t sine_envelope(detail::SineBlock& b, std::size_t i, std::size_t count) {
  return detail::sine_envelope_lanes<8>(b, i, count);
}

std::size_t sine_finish(const detail::SineBlock& b, std::size_t i, std::size_t count, float* out) {
  return detail::sine_finish_lanes<8>(b, i, count, out);
}

std::size_t exp_in_place(float* x, std::size_t n) { return exp_in_place_lanes<8>(x, n); }

std::size_t sin_in_place(float* x, std::size_t n) { return sin_in_place_lanes<8>(x, n); }

}  // namespace tarvoku::wide
