// exp, exp2 and exp10 of floats, correctly rounded (see float_functions.h).
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>

#include "maths/float_functions.h"

namespace tarvoku {
namespace maths_detail {

namespace {

// 2^(j/64), each the double nearest to it.
constexpr double kExp2Table[64] = {
    0x1p+0, 0x1.02c9a3e778061p+0, 0x1.059b0d3158574p+0, 0x1.0874518759bc8p+0,
    0x1.0b5586cf9890fp+0, 0x1.0e3ec32d3d1a2p+0, 0x1.11301d0125b51p+0, 0x1.1429aaea92dep+0,
    0x1.172b83c7d517bp+0, 0x1.1a35beb6fcb75p+0, 0x1.1d4873168b9aap+0, 0x1.2063b88628cd6p+0,
    0x1.2387a6e756238p+0, 0x1.26b4565e27cddp+0, 0x1.29e9df51fdee1p+0, 0x1.2d285a6e4030bp+0,
    0x1.306fe0a31b715p+0, 0x1.33c08b26416ffp+0, 0x1.371a7373aa9cbp+0, 0x1.3a7db34e59ff7p+0,
    0x1.3dea64c123422p+0, 0x1.4160a21f72e2ap+0, 0x1.44e086061892dp+0, 0x1.486a2b5c13cdp+0,
    0x1.4bfdad5362a27p+0, 0x1.4f9b2769d2ca7p+0, 0x1.5342b569d4f82p+0, 0x1.56f4736b527dap+0,
    0x1.5ab07dd485429p+0, 0x1.5e76f15ad2148p+0, 0x1.6247eb03a5585p+0, 0x1.6623882552225p+0,
    0x1.6a09e667f3bcdp+0, 0x1.6dfb23c651a2fp+0, 0x1.71f75e8ec5f74p+0, 0x1.75feb564267c9p+0,
    0x1.7a11473eb0187p+0, 0x1.7e2f336cf4e62p+0, 0x1.82589994cce13p+0, 0x1.868d99b4492edp+0,
    0x1.8ace5422aa0dbp+0, 0x1.8f1ae99157736p+0, 0x1.93737b0cdc5e5p+0, 0x1.97d829fde4e5p+0,
    0x1.9c49182a3f09p+0, 0x1.a0c667b5de565p+0, 0x1.a5503b23e255dp+0, 0x1.a9e6b5579fdbfp+0,
    0x1.ae89f995ad3adp+0, 0x1.b33a2b84f15fbp+0, 0x1.b7f76f2fb5e47p+0, 0x1.bcc1e904bc1d2p+0,
    0x1.c199bdd85529cp+0, 0x1.c67f12e57d14bp+0, 0x1.cb720dcef9069p+0, 0x1.d072d4a07897cp+0,
    0x1.d5818dcfba487p+0, 0x1.da9e603db3285p+0, 0x1.dfc97337b9b5fp+0, 0x1.e502ee78b3ff6p+0,
    0x1.ea4afa2a490dap+0, 0x1.efa1bee615a27p+0, 0x1.f50765b6e454p+0, 0x1.fa7c1819e90d8p+0,
};

// ln2/64 and log10(2)/64 in two parts: k times the first is exact for
// |k| < 2^14, and x minus it too.
constexpr double kLn2By64Hi = 0x1.62e42fefa4p-7;
constexpr double kLn2By64Lo = -0x1.8432a1b0e2634p-49;
constexpr double kLn2By64 = 0x1.62e42fefa39efp-7;
constexpr double k64ByLn2 = 0x1.71547652b82fep+6;
constexpr double kLog10Of2By64Hi = 0x1.34413509f8p-8;
constexpr double kLog10Of2By64Lo = -0x1.80433b83b532ap-50;
constexpr double k64Log2Of10 = 0x1.a934f0979a371p+7;
constexpr double kLn10 = 0x1.26bb1bbb55516p+1;

// Adding and taking away 1.5 * 2^52 rounds a double below 2^51 to an integer.
constexpr double kRoundShift = 0x1.8p52;

double round_to_integer(double v) { return (v + kRoundShift) - kRoundShift; }

// 2^(k/64) * e^r for |r| a little over ln2/128: the table's 2^(j/64), the
// series of e^r to r^6 (its tail below 2^-64), and 2^(k div 64) exactly.
double exp_reduced(double k, double r) {
  const auto ki = static_cast<std::int64_t>(k);
  const double p =
      1.0 + r * (1.0 + r * (0.5 + r * (1.0 / 6.0 + r * (1.0 / 24.0 + r * (1.0 / 120.0 +
                                                                          r * (1.0 / 720.0))))));
  const std::int64_t e = ki >> 6;  // floor
  const double scale = std::bit_cast<double>(static_cast<std::uint64_t>(e + 1023) << 52);
  return (kExp2Table[ki & 63] * p) * scale;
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
  const RoundingException* at = std::lower_bound(
      exceptions.first, last, x_bits, [](const RoundingException& e, std::uint32_t b) { return e.x < b; });
  return at != last && at->x == x_bits ? std::bit_cast<float>(at->y) : f;
}

ExceptionList exp_exceptions() { return list_of(kExpExceptions); }
ExceptionList exp2_exceptions() { return list_of(kExp2Exceptions); }
ExceptionList exp10_exceptions() { return list_of(kExp10Exceptions); }

}  // namespace maths_detail

using namespace maths_detail;

float exp_float(float x) {
  float y;
  if (outside(x, {-110.0f, 100.0f}, y)) return y;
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
