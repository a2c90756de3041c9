// Constants and conversions of the engine's arithmetic, shared by the voices
// and the mix.
#pragma once

#include <algorithm>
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

// The first j in [0, n] for which a predicate that is false up to some frame
// and true from there on holds, searched from a close guess.
template <class Pred>
std::uint64_t first_true(std::uint64_t guess, std::uint64_t n, Pred&& pred) {
  std::uint64_t j = std::min(guess, n);
  while (j > 0 && pred(j - 1)) --j;
  while (j < n && !pred(j)) ++j;
  return j;
}

}  // namespace tarvoku::detail
