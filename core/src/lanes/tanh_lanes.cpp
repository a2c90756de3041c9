// The scalar tanh that tanh_lanes follows lane by lane (see tanh_lanes.h).
#include "lanes/tanh_lanes.h"

#include <cmath>

namespace tarvoku {

namespace {

using namespace tanh_detail;

std::int32_t bits_of(float x) { return std::bit_cast<std::int32_t>(x); }
float from_bits(std::int32_t b) { return std::bit_cast<float>(b); }

// Adds k to the binary exponent of y (y and y*2^k both normal).
float scale_by(float y, std::int32_t k) {
  return from_bits(static_cast<std::int32_t>(static_cast<std::uint32_t>(bits_of(y)) +
                                             (static_cast<std::uint32_t>(k) << 23)));
}

// expm1(u) for the arguments tanh gives it: 2 <= u < 44 or -2 < u < -2^-55.
float expm1_for_tanh(float u) {
  const std::int32_t hu = bits_of(u) & 0x7fffffff;
  const bool negative = bits_of(u) < 0;
  if (hu < kExpm1Tiny) return u;

  // Reduction u = k*ln2 + r (+ c, the rounding error of r).
  std::int32_t k = 0;
  float r = u;
  float c = 0.0f;
  if (hu > kExpm1Half) {
    if (hu < kExpm1OneHalf) {
      k = negative ? -1 : 1;
    } else {
      k = static_cast<std::int32_t>(kInvLn2 * u + (negative ? -0.5f : 0.5f));
    }
    const auto kf = static_cast<float>(k);
    const float hi = u - kf * kLn2Hi;
    const float lo = kf * kLn2Lo;
    r = hi - lo;
    c = (hi - r) - lo;
  }

  // The correction on the primary range.
  const float hfx = 0.5f * r;
  const float hxs = r * hfx;
  const float r1 = 1.0f + hxs * (kQ1 + hxs * (kQ2 + hxs * (kQ3 + hxs * (kQ4 + hxs * kQ5))));
  const float t = 3.0f - r1 * hfx;
  float e = hxs * ((r1 - t) / (6.0f - r * t));
  if (k == 0) return r - (r * e - hxs);
  e = r * (e - c) - c;
  e -= hxs;
  if (k == -1) return 0.5f * (r - e) - 0.5f;
  if (k <= -2 || k > 56) return scale_by(1.0f - (e - r), k) - 1.0f;
  const float two_minus_k = from_bits((0x7f - k) << 23);
  if (k < 23) return scale_by((1.0f - two_minus_k) - (e - r), k);
  return scale_by((r - (e + two_minus_k)) + 1.0f, k);
}

}  // namespace

float tanh_float(float x) {
  const std::int32_t jx = bits_of(x);
  const std::int32_t ix = jx & 0x7fffffff;
  if (ix >= kTanhSpecial) return jx >= 0 ? 1.0f / x + 1.0f : 1.0f / x - 1.0f;
  if (ix < kTanhTiny) return x * (1.0f + x);  // zero keeps its sign
  float z = 1.0f;
  if (ix < kTanhFlat) {
    const float ax = std::fabs(x);
    if (ix >= kTanhOne) {
      const float t = expm1_for_tanh(2.0f * ax);
      z = 1.0f - 2.0f / (t + 2.0f);
    } else {
      const float t = expm1_for_tanh(-2.0f * ax);
      z = -t / (t + 2.0f);
    }
  }
  return jx >= 0 ? z : -z;
}

}  // namespace tarvoku
