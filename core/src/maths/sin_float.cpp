// sin and x^(3/4) of floats, correctly rounded (see float_functions.h).
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "maths/float_constants.h"
#include "maths/float_functions.h"

namespace tarvoku {
namespace maths_detail {

namespace {

constexpr double kPiBy2Hi = 0x1.921fb54442d18p+0;
constexpr double kPiBy2Lo = 0x1.1a62633145c07p-54;

// The bits of 2/pi from the first after the point, 32 to a word, behind one
// word of zeros (the bits at and above the point).
constexpr std::uint32_t k2ByPiBits[] = {
    0x00000000, 0xa2f9836e, 0x4e441529, 0xfc2757d1, 0xf534ddc0, 0xdb629599,
    0x3c439041, 0xfe5163ab, 0xdebbc561, 0xb7246e3a, 0x424dd2e0,
};

struct Reduced {
  double r;           // x - q pi/2, |r| a little over pi/4 at most
  std::uint32_t q;    // its quadrant, q mod 4
};

// |x| < 2^20: q from x 2/pi, r by taking away q pi/2 in parts.
Reduced reduce_small(double x) {
  const double q = ((x * k2ByPi) + kRoundShift) - kRoundShift;
  const double r = ((x - q * kPiBy2Part1) - q * kPiBy2Part2) - q * kPiBy2Part3;
  return {r, static_cast<std::uint32_t>(static_cast<std::int64_t>(q)) & 3u};
}

// Larger x = m 2^e (m the 24-bit significand, e >= -3): x 2/pi modulo 4,
// from the 128 bits of 2/pi whose products with m land below 2^2 (the bits
// above make multiples of 4). What the 128 bits leave out is below 2^-100.
Reduced reduce_large(std::uint32_t bits) {
  const std::uint64_t m = (bits & 0x7fffffu) | 0x800000u;
  const int e = static_cast<int>((bits >> 23) & 0xff) - 150;
  const int at = e - 1 + 31;  // bit e - 1 after the point, in the table
  const int word = at / 32;
  const int shift = at % 32;
  std::uint64_t w[4];
  for (int i = 0; i < 4; ++i) {
    const std::uint64_t a = k2ByPiBits[word + i];
    const std::uint64_t b = k2ByPiBits[word + i + 1];
    w[i] = shift == 0 ? a : ((a << shift) | (b >> (32 - shift))) & 0xffffffffu;
  }
  // m * w modulo 2^128, as four 32-bit words p[0] (top) .. p[3].
  std::uint64_t p[4];
  std::uint64_t carry = 0;
  for (int i = 3; i >= 0; --i) {
    const std::uint64_t c = m * w[i] + carry;
    p[i] = c & 0xffffffffu;
    carry = c >> 32;
  }
  const std::uint64_t hi = (p[0] << 32) | p[1];
  const std::uint64_t lo = (p[2] << 32) | p[3];
  // The top two bits are the quadrant, the other 126 a fraction of pi/2,
  // taken in [-1/2, 1/2) (a negative one belongs to the next quadrant).
  auto q = static_cast<std::uint32_t>(hi >> 62);
  const auto f_hi = static_cast<std::int64_t>((hi << 2) | (lo >> 62));
  const std::uint64_t f_lo = lo << 2;
  if (f_hi < 0) ++q;
  const double f = static_cast<double>(f_hi) * 0x1p-64 + static_cast<double>(f_lo) * 0x1p-128;
  return {f * kPiBy2Hi + f * kPiBy2Lo, q & 3u};
}

double sin_series(double r) {
  const double z = r * r;
  return r + (r * z) * horner(z, kSinSeries);
}

double cos_series(double r) { return 1.0 + (r * r) * horner(r * r, kCosSeries); }

constexpr std::array<RoundingException, 2> kSinExceptions{{
    {0x46199998, 0xbeb1fa5d},
    {0xc6199998, 0x3eb1fa5d},
}};
constexpr std::array<RoundingException, 0> kPowThreeQuartersExceptions{};

}  // namespace

ExceptionList sin_exceptions() { return list_of(kSinExceptions); }
ExceptionList pow_three_quarters_exceptions() { return list_of(kPowThreeQuartersExceptions); }

}  // namespace maths_detail

using namespace maths_detail;

float sin_float(float x) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
  const std::uint32_t abs_bits = bits & 0x7fffffffu;
  if (abs_bits >= 0x7f800000u) return x - x;  // NaN for infinities and NaN
  const Reduced red = abs_bits < kSinLanesBelow
                          ? reduce_small(static_cast<double>(std::bit_cast<float>(abs_bits)))
                          : reduce_large(abs_bits);
  double y = (red.q & 1u) != 0 ? cos_series(red.r) : sin_series(red.r);
  if (((red.q & 2u) != 0) != ((bits >> 31) != 0)) y = -y;
  return round_to_float(y, bits, list_of(kSinExceptions));
}

// sqrt(x) sqrt(sqrt(x)) in double: three roundings. sqrt of -0 is -0 and the
// product +0, as pow gives; below zero sqrt gives NaN, but pow takes -inf
// to +inf.
float pow_three_quarters(float x) {
  if (x == -std::numeric_limits<float>::infinity()) return -x;
  const double s = std::sqrt(static_cast<double>(x));
  return round_to_float(s * std::sqrt(s), std::bit_cast<std::uint32_t>(x),
                        list_of(kPowThreeQuartersExceptions));
}

}  // namespace tarvoku
