/*
 * Advances the caller's eight saw lanes through the shared template.
 */
#include "saw_lanes.h"
#include "wide_kernels.h"

namespace tarvoku::wide {

void run_saw_lanes(detail::SawLanes<8>& s, std::uint64_t steps) { detail::run_saw_lanes<8>(s, steps); }

}  // namespace tarvoku::wide
