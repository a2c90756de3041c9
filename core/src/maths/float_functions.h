// The engine's own exp, exp2, exp10, sin and x^(3/4) of floats, correctly
// rounded (the exact result rounded to the nearest float, ties to even).
// A C library's versions differ between systems by a float step here and
// there; these are built from IEEE double operations only (no fused
// multiply-add), so every system computes the same bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarvoku {

float exp_float(float x);    // e^x
float exp2_float(float x);   // 2^x
float exp10_float(float x);  // 10^x
float sin_float(float x);    // sin x, every float (huge ones too)
float pow_three_quarters(float x);  // x^(3/4): NaN below zero, as pow's

namespace maths_detail {

// An input whose double evaluation rounds to the wrong float, and the right
// float: found by the exhaustive check against a high-precision reference.
struct RoundingException {
  std::uint32_t x;
  std::uint32_t y;
};

// A function's exceptions, sorted by x.
struct ExceptionList {
  const RoundingException* first;
  const RoundingException* last;
};

template <std::size_t N>
constexpr ExceptionList list_of(const std::array<RoundingException, N>& table) {
  return {table.data(), table.data() + N};
}

// The double evaluation y of f(x) rounded to float. Its error is far below
// kSlack * |y|; only where y lies that close to a float rounding boundary
// can the nearest float to y differ from the nearest float to f(x), and
// there the exceptions have the last word.
inline constexpr double kSlack = 0x1p-45;
float round_to_float(double y, std::uint32_t x_bits, ExceptionList exceptions);

// The tables, for the tests.
ExceptionList exp_exceptions();
ExceptionList exp2_exceptions();
ExceptionList exp10_exceptions();
ExceptionList sin_exceptions();
ExceptionList pow_three_quarters_exceptions();

}  // namespace maths_detail

}  // namespace tarvoku
