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

}  // namespace tarvoku::wide
