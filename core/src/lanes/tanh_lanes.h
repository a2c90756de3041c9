// tanh of floats, in lanes of any width. The saturation runs tanh over every float
// of a stem; beats must stay bit for bit what they were with std::tanh of
// the GNU C library, and be the same on every system. So this is that
// library's tanhf algorithm, in plain single-precision operations: tanh
// through expm1 of 2|x|, expm1 by reduction with k*ln2 in two parts and a
// rational correction. tanh_float is the scalar form; tanh_lanes does in
// each lane exactly the operations, in the same order, that tanh_float does
// for that lane's value, its branches turned into per-lane selects.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "lanes/lane_ops.h"

namespace tarvoku {

float tanh_float(float x);

namespace tanh_detail {

// Bit patterns of |x| where the algorithm changes course.
constexpr std::int32_t kTanhTiny = 0x24000000;     // |x| < 2^-55: x*(1+x)
constexpr std::int32_t kTanhOne = 0x3f800000;      // |x| >= 1: 1 - 2/(expm1(2|x|)+2)
constexpr std::int32_t kTanhFlat = 0x41b00000;     // |x| >= 22: +-1
constexpr std::int32_t kTanhSpecial = 0x7f800000;  // inf, NaN
constexpr std::int32_t kExpm1Tiny = 0x33000000;    // |u| < 2^-25: expm1(u) = u
constexpr std::int32_t kExpm1Half = 0x3eb17218;    // |u| <= ln2/2: no reduction
constexpr std::int32_t kExpm1OneHalf = 0x3f851592; // |u| < 1.5 ln2: k = +-1

constexpr float kLn2Hi = std::bit_cast<float>(0x3f317180);  // few bits: k*kLn2Hi is exact
constexpr float kLn2Lo = std::bit_cast<float>(0x3717f7d1);
constexpr float kInvLn2 = std::bit_cast<float>(0x3fb8aa3b);
constexpr float kQ1 = std::bit_cast<float>(static_cast<std::int32_t>(0xbd088889));
constexpr float kQ2 = std::bit_cast<float>(0x3ad00d01);
constexpr float kQ3 = std::bit_cast<float>(static_cast<std::int32_t>(0xb8a670cd));
constexpr float kQ4 = std::bit_cast<float>(0x36867e54);
constexpr float kQ5 = std::bit_cast<float>(static_cast<std::int32_t>(0xb457edbb));

}  // namespace tanh_detail

#if TARVOKU_LANE_OPS

// Templates over the register type (lane_ops.h), in an anonymous namespace
// for the reason given there.
namespace {

namespace tanh_lane_steps {

using namespace lanes;
using namespace tanh_detail;

// Adds k to the binary exponent of y (y and y*2^k both normal).
template <class F, class I>
inline F scale_by(F y, I k) {
  return as_float(add(as_int(y), shift_left<23>(k)));
}

// u = k*ln2 + r + c: r rounded, c the rounding error of r.
template <int W>
struct Reduced {
  typename Lanes<W>::Float r;
  typename Lanes<W>::Float c;
};

template <int W>
inline Reduced<W> reduce_by_ln2(typename Lanes<W>::Float u, typename Lanes<W>::Int k) {
  using L = Lanes<W>;
  using F = typename L::Float;
  const F kf = to_float(k);
  const F hi = sub(u, mul(kf, L::splat(kLn2Hi)));
  const F lo = mul(kf, L::splat(kLn2Lo));
  const F r = sub(hi, lo);
  return {r, sub(sub(hi, r), lo)};
}

// The correction of expm1 on the primary range, for the reduced argument r:
// hxs = r * (r / 2), and e.
template <int W>
struct Expm1Correction {
  typename Lanes<W>::Float hxs;
  typename Lanes<W>::Float e;
};

template <int W>
inline Expm1Correction<W> expm1_correction(typename Lanes<W>::Float r) {
  using L = Lanes<W>;
  using F = typename L::Float;
  const F hfx = mul(L::splat(0.5f), r);
  const F hxs = mul(r, hfx);
  F p = add(L::splat(kQ4), mul(hxs, L::splat(kQ5)));
  p = add(L::splat(kQ3), mul(hxs, p));
  p = add(L::splat(kQ2), mul(hxs, p));
  p = add(L::splat(kQ1), mul(hxs, p));
  const F r1 = add(L::splat(1.0f), mul(hxs, p));
  const F t = sub(L::splat(3.0f), mul(r1, hfx));
  return {hxs, mul(hxs, div(sub(r1, t), sub(L::splat(6.0f), mul(r, t))))};
}

// expm1(u) for the arguments tanh gives it: 2 <= u < 44 or -2 < u < -2^-55.
template <int W>
inline typename Lanes<W>::Float expm1_lanes(typename Lanes<W>::Float u) {
  using L = Lanes<W>;
  using F = typename L::Float;
  using I = typename L::Int;
  const F one = L::splat(1.0f);
  const I hu = bit_and(as_int(u), L::splat_int(0x7fffffff));
  const I negative = shift_right_signed<31>(as_int(u));

  // Reduction u = k*ln2 + r (+ c, the rounding error of r). k is 0 near zero,
  // +-1 a little further out, otherwise u/ln2 rounded half away from zero.
  const F half = as_float(bit_or(as_int(L::splat(0.5f)), bit_and(negative, L::splat_int(INT32_MIN))));
  const I k_far = truncate(add(mul(L::splat(kInvLn2), u), half));
  const I k_near = bit_or(negative, L::splat_int(1));  // -1 or 1
  const I near = less(hu, L::splat_int(kExpm1OneHalf));
  const I unreduced = less(hu, L::splat_int(kExpm1Half + 1));
  I k = bit_or(bit_and(near, k_near), and_not(near, k_far));
  k = and_not(unreduced, k);
  const auto [r, c] = reduce_by_ln2<W>(u, k);

  const auto [hxs, e] = expm1_correction<W>(r);

  // Each lane takes one of the results below by its k; a result no lane
  // takes is not worked out (a register's lanes mostly share one or two).
  const I zero = equal(k, L::splat_int(0));
  const I minus_one = equal(k, L::splat_int(-1));
  const I is_far = bit_or(less(k, L::splat_int(-1)), greater(k, L::splat_int(56)));
  const I mid = and_not(bit_or(is_far, bit_or(zero, minus_one)), L::splat_int(-1));
  const I low = bit_and(mid, less(k, L::splat_int(23)));
  const I high = and_not(low, mid);
  const bool any_low = any_lane(as_float(low));
  const bool any_high = any_lane(as_float(high));
  const bool any_far = any_lane(as_float(is_far));
  const bool any_minus_one = any_lane(as_float(minus_one));
  F y = u;
  if (any_low || any_high || any_far || any_minus_one) {
    // k != 0
    const F ek = sub(sub(mul(r, sub(e, c)), c), hxs);
    if (any_low || any_high) {
      // 2 <= k <= 56, with 2^-k
      const F two_minus_k = as_float(shift_left<23>(sub(L::splat_int(0x7f), k)));
      if (any_low) y = select(as_float(low), scale_by(sub(sub(one, two_minus_k), sub(ek, r)), k), y);
      if (any_high) {
        y = select(as_float(high), scale_by(add(sub(r, add(ek, two_minus_k)), one), k), y);
      }
    }
    // k <= -2 or k > 56
    if (any_far) y = select(as_float(is_far), sub(scale_by(sub(one, sub(ek, r)), k), one), y);
    // k == -1
    if (any_minus_one) {
      y = select(as_float(minus_one), sub(mul(L::splat(0.5f), sub(r, ek)), L::splat(0.5f)), y);
    }
  }
  // k == 0
  if (any_lane(as_float(zero))) y = select(as_float(zero), sub(r, sub(mul(r, e), hxs)), y);
  return select(as_float(less(hu, L::splat_int(kExpm1Tiny))), u, y);
}

// expm1_lanes() where every lane has -1.5 ln2 < u <= -0 (k is 0 or -1):
// the same operations for each lane, without those of the other k. Where
// every lane has k == 0, r is u and c zero (u - 0 * ln2 and the rest are
// exact), so the reduction is left out too.
template <int W>
inline typename Lanes<W>::Float expm1_small_lanes(typename Lanes<W>::Float u) {
  using L = Lanes<W>;
  using F = typename L::Float;
  using I = typename L::Int;
  const I hu = bit_and(as_int(u), L::splat_int(0x7fffffff));
  const F tiny = as_float(less(hu, L::splat_int(kExpm1Tiny)));
  const I unreduced = less(hu, L::splat_int(kExpm1Half + 1));
  if (all_lanes(as_float(unreduced))) {
    const auto [hxs, e] = expm1_correction<W>(u);
    return select(tiny, u, sub(u, sub(mul(u, e), hxs)));
  }
  const I k = and_not(unreduced, L::splat_int(-1));
  const auto [r, c] = reduce_by_ln2<W>(u, k);
  const auto [hxs, e] = expm1_correction<W>(r);
  // k == -1
  const F ek = sub(sub(mul(r, sub(e, c)), c), hxs);
  F y = sub(mul(L::splat(0.5f), sub(r, ek)), L::splat(0.5f));
  // k == 0
  if (any_lane(as_float(unreduced))) {
    y = select(as_float(unreduced), sub(r, sub(mul(r, e), hxs)), y);
  }
  return select(tiny, u, y);
}

}  // namespace tanh_lane_steps

// tanh_float of each of W lanes, bit for bit.
template <int W>
inline typename lanes::Lanes<W>::Float tanh_lanes(typename lanes::Lanes<W>::Float x) {
  using namespace tanh_lane_steps;
  using L = Lanes<W>;
  using F = typename L::Float;
  using I = typename L::Int;
  const F one = L::splat(1.0f);
  const F two = L::splat(2.0f);
  const F sign_bit = as_float(L::splat_int(INT32_MIN));
  const I ix = bit_and(as_int(x), L::splat_int(0x7fffffff));
  const F sign = bit_and(x, sign_bit);

  // Zero and tiny values keep themselves (zero's sign too). Silence is
  // common: a register of them takes no other work.
  const F tiny = as_float(less(ix, L::splat_int(kTanhTiny)));
  const F y_tiny = mul(x, add(one, x));
  if (all_lanes(tiny)) return y_tiny;

  // |x| >= 1: 1 - 2/(expm1(2|x|)+2); below: -t/(t+2) with t = expm1(-2|x|).
  const F two_ax = mul(two, as_float(ix));
  // Most registers of music have every |x| below about 0.52: none large,
  // flat or special, and expm1 of -2|x| takes k = 0 or -1 (2|x| is exact,
  // so its bits are those expm1 compares).
  if (all_lanes(as_float(less(as_int(two_ax), L::splat_int(kExpm1OneHalf))))) {
    const F t = expm1_small_lanes<W>(bit_or(two_ax, sign_bit));
    const F q = div(bit_xor(t, sign_bit), add(t, two));
    return select(tiny, y_tiny, bit_xor(q, sign));
  }
  const F large = as_float(greater(ix, L::splat_int(kTanhOne - 1)));
  const F u = bit_or(two_ax, and_not(large, sign_bit));
  const F t = expm1_lanes<W>(u);
  const F q = div(select(large, two, bit_xor(t, sign_bit)), add(t, two));
  F z = select(large, sub(one, q), q);
  z = select(as_float(greater(ix, L::splat_int(kTanhFlat - 1))), one, z);
  F y = select(tiny, y_tiny, bit_xor(z, sign));
  const F special = as_float(greater(ix, L::splat_int(kTanhSpecial - 1)));
  if (any_lane(special)) {
    // 1/x + 1 or 1/x - 1: +-1 for infinities, NaN stays NaN.
    const F inv = div(one, x);
    const F s = select(as_float(equal(as_int(sign), L::splat_int(0))), add(inv, one),
                       sub(inv, one));
    y = select(special, s, y);
  }
  return y;
}

// x[i] = tanh(drive * x[i]) / norm for the leading whole registers of x;
// returns how many floats that was.
template <int W>
inline std::size_t saturate_lanes(float* x, std::size_t n, float drive, float norm) {
  using L = lanes::Lanes<W>;
  using F = typename L::Float;
  const F drives = L::splat(drive);
  const F norms = L::splat(norm);
  std::size_t i = 0;
  for (; i + L::kWidth <= n; i += L::kWidth) {
    L::store(x + i, lanes::div(tanh_lanes<W>(lanes::mul(drives, L::load(x + i))), norms));
  }
  return i;
}

}  // namespace

#endif

namespace {

// x[i] = tanh(drive * x[i]) / norm for all n floats: W lanes at a time (16:
// two registers of eight), then narrower lanes, then one by one.
template <int W>
inline void saturate_all(float* x, std::size_t n, float drive, float norm) {
  std::size_t i = 0;
#if TARVOKU_LANE_OPS
  if constexpr (W >= 4) {
    i = saturate_lanes<W>(x, n, drive, norm);
    if constexpr (W > 4) {
      saturate_all<W / 2>(x + i, n - i, drive, norm);
      return;
    }
  }
#endif
  for (; i < n; ++i) x[i] = tanh_float(drive * x[i]) / norm;
}

}  // namespace

}  // namespace tarvoku
