#include "lanes/wide_lanes.h"

#include <atomic>

namespace tarvoku {

namespace {

bool processor_runs_avx2() {
#if TARVOKU_WIDE_LANES
  // Also false when the system does not save the wide registers (libgcc
  // checks XCR0).
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}

std::atomic<bool>& allowed() {
  static std::atomic<bool> flag{true};
  return flag;
}

}  // namespace

bool wide_lanes() {
  static const bool runs = processor_runs_avx2();
  return runs && allowed().load(std::memory_order_relaxed);
}

namespace detail {

void allow_wide_lanes(bool allowed_now) { allowed().store(allowed_now, std::memory_order_relaxed); }

}  // namespace detail
}  // namespace tarvoku
