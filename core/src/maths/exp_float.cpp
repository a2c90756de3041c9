// exp, exp2 and exp10 of floats, correctly rounded (see float_functions.h).
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>

#include "maths/float_constants.h"
#include "maths/float_functions.h"

namespace tarvoku {
namespace maths_detail {

namespace {

// 2^(k/64) * e^r for |r| a little over ln2/128.
double exp_reduced(double k, double r) {
  return exp2_of_sixty_fourths(static_cast<std::int32_t>(k)) * horner(r, kExpSeries);
}

// Inputs where the double evaluation misleads the rounding (see the header).
constexpr std::array<RoundingException, 0> kExpExceptions{};
constexpr std::array<RoundingException, 2> kExp2Exceptions{{
    {0x3b429d37, 0x3f804385},
    {0xbcf3a937, 0x3f7ac6b1},
}};
constexpr std::array<RoundingException, 0> kExp10Exceptions{};

// e^x past these rounds to 0 or to infinity; the bounds are a little
// outside, so that the evaluation decides the rounding near them.
struct Bounds {
  float low;
  float high;
};

// The shared tails: NaN, and inputs past the bounds.
bool outside(float x, Bounds b, float& y) {
  if (x != x) {
    y = x + x;
    return true;
  }
  if (x < b.low) {
    y = 0.0f;
    return true;
  }
  if (x > b.high) {
    y = std::numeric_limits<float>::infinity();
    return true;
  }
  return false;
}

}  // namespace

float round_to_float(double y, std::uint32_t x_bits, ExceptionList exceptions) {
  const auto f = static_cast<float>(y);
  const double slack = y * kSlack;
  if (static_cast<float>(y - slack) == static_cast<float>(y + slack)) return f;
  const RoundingException* last = exceptions.last;
  const RoundingException* at =
      std::lower_bound(exceptions.first, last, x_bits,
                       [](const RoundingException& e, std::uint32_t b) { return e.x < b; });
  return at != last && at->x == x_bits ? std::bit_cast<float>(at->y) : f;
}

ExceptionList exp_exceptions() { return list_of(kExpExceptions); }
ExceptionList exp2_exceptions() { return list_of(kExp2Exceptions); }
ExceptionList exp10_exceptions() { return list_of(kExp10Exceptions); }

}  // namespace maths_detail

using namespace maths_detail;

float exp_float(float x) {
  float y;
  if (outside(x, {kExpLow, kExpHigh}, y)) return y;
  const auto xd = static_cast<double>(x);
  const double k = round_to_integer(xd * k64ByLn2);
  const double r = (xd - k * kLn2By64Hi) - k * kLn2By64Lo;
  return round_to_float(exp_reduced(k, r), std::bit_cast<std::uint32_t>(x),
                        list_of(kExpExceptions));
}

float exp2_float(float x) {
  float y;
  if (outside(x, {-160.0f, 140.0f}, y)) return y;
  const double x64 = static_cast<double>(x) * 64.0;  // exact
  const double k = round_to_integer(x64);
  const double r = (x64 - k) * kLn2By64;  // x64 - k exact
  return round_to_float(exp_reduced(k, r), std::bit_cast<std::uint32_t>(x),
                        list_of(kExp2Exceptions));
}

float exp10_float(float x) {
  float y;
  if (outside(x, {-48.0f, 42.0f}, y)) return y;
  const auto xd = static_cast<double>(x);
  const double k = round_to_integer(xd * k64Log2Of10);
  const double r = ((xd - k * kLog10Of2By64Hi) - k * kLog10Of2By64Lo) * kLn10;
  return round_to_float(exp_reduced(k, r), std::bit_cast<std::uint32_t>(x),
                        list_of(kExp10Exceptions));
}

}  // namespace tarvoku
