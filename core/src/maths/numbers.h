// Constants and conversions of the engine's arithmetic, shared by the voices
// and the mix.
#pragma once

#include <cstdint>
#include <limits>

namespace tarvoku::detail {

// pi and 2 pi rounded to float, as every unit has always used them.
inline constexpr float kTwoPi = 6.2831855f;
inline constexpr float kPi = 3.1415927f;

// Float to a frame or sample count: truncates toward zero; negatives and NaN
// give 0, values past the range saturate.
inline std::uint64_t to_count(float x) {
  if (!(x >= 1.0f)) return 0;
  if (x >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(x);
}

}  // namespace tarvoku::detail
