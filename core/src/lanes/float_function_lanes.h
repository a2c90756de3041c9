// exp_float and sin_float over whole registers of floats: each lane does the
// scalar function's double operations in their order (float_constants.h),
// so gives its bits. A register with a lane the fast path cannot take (out
// of range, NaN, or a result too near a rounding boundary) goes through the
// scalar functions instead, lane by lane.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "lanes/lane_ops.h"
#include "maths/float_constants.h"
#include "maths/float_functions.h"

#if TARVOKU_LANE_OPS

namespace tarvoku {

// In an anonymous namespace for the reason given in lane_ops.h.
namespace {

namespace float_lane_steps {

using namespace lanes;
using namespace maths_detail;

// The int32 register that truncate() of a double register fills (half the
// lanes' worth).
template <int W>
using HalfInt = decltype(truncate(std::declval<typename Lanes<W>::Double>()));

template <int W, std::size_t N>
[[gnu::always_inline]] inline typename Lanes<W>::Double horner_lanes(
    typename Lanes<W>::Double x, const double (&c)[N]) {
  using L = Lanes<W>;
  auto acc = L::splat_double(c[N - 1]);
  for (std::size_t i = N - 1; i-- > 0;) acc = add(L::splat_double(c[i]), mul(x, acc));
  return acc;
}

// The floats nearest the doubles of both halves, and where each is also
// nearest to everything within kSlack of its double (round_to_float's test).
template <int W>
struct Rounded {
  typename Lanes<W>::Float f;
  typename Lanes<W>::Int clear;
};

template <int W>
[[gnu::always_inline]] inline Rounded<W> round_halves(typename Lanes<W>::Double lo,
                                                      typename Lanes<W>::Double hi) {
  using L = Lanes<W>;
  const auto slack = L::splat_double(kSlack);
  const auto slack_lo = mul(lo, slack);
  const auto slack_hi = mul(hi, slack);
  const auto below = L::join(to_float(sub(lo, slack_lo)), to_float(sub(hi, slack_hi)));
  const auto above = L::join(to_float(add(lo, slack_lo)), to_float(add(hi, slack_hi)));
  return {L::join(to_float(lo), to_float(hi)), equal(as_int(below), as_int(above))};
}

template <int W, float (*kScalar)(float)>
inline typename Lanes<W>::Float each_lane(typename Lanes<W>::Float x) {
  using L = Lanes<W>;
  float v[L::kWidth];
  L::store(v, x);
  for (float& f : v) f = kScalar(f);
  return L::load(v);
}

// The double operations of exp_float on one half.
template <int W>
[[gnu::always_inline]] inline void exp_half(typename Lanes<W>::Double x,
                                            typename Lanes<W>::Double& p, HalfInt<W>& k_int) {
  using L = Lanes<W>;
  const auto shift = L::splat_double(kRoundShift);
  const auto k = sub(add(mul(x, L::splat_double(k64ByLn2)), shift), shift);
  const auto r = sub(sub(x, mul(k, L::splat_double(kLn2By64Hi))), mul(k, L::splat_double(kLn2By64Lo)));
  p = horner_lanes<W>(r, kExpSeries);
  k_int = truncate(k);
}

// The double operations of sin_float below 2^20 on one half of |x|: the
// quadrant and the reduced argument r with its square z.
template <int W>
[[gnu::always_inline]] inline void sin_reduce_half(typename Lanes<W>::Double x,
                                                   typename Lanes<W>::Double& r,
                                                   typename Lanes<W>::Double& z,
                                                   HalfInt<W>& q_int) {
  using L = Lanes<W>;
  const auto shift = L::splat_double(kRoundShift);
  const auto q = sub(add(mul(x, L::splat_double(k2ByPi)), shift), shift);
  r = sub(sub(sub(x, mul(q, L::splat_double(kPiBy2Part1))), mul(q, L::splat_double(kPiBy2Part2))),
          mul(q, L::splat_double(kPiBy2Part3)));
  z = mul(r, r);
  q_int = truncate(q);
}

// Then the series of sin, and of cos.
template <int W>
[[gnu::always_inline]] inline typename Lanes<W>::Double sin_series(typename Lanes<W>::Double r,
                                                                   typename Lanes<W>::Double z) {
  return add(r, mul(mul(r, z), horner_lanes<W>(z, kSinSeries)));
}
template <int W>
[[gnu::always_inline]] inline typename Lanes<W>::Double cos_series(typename Lanes<W>::Double z) {
  return add(Lanes<W>::splat_double(1.0), mul(z, horner_lanes<W>(z, kCosSeries)));
}

}  // namespace float_lane_steps

// exp_float of each lane.
template <int W>
inline typename lanes::Lanes<W>::Float exp_lanes(typename lanes::Lanes<W>::Float x) {
  using namespace float_lane_steps;
  using L = Lanes<W>;
  const auto inside =
      bit_and(greater_equal(x, L::splat(kExpLow)), greater_equal(L::splat(kExpHigh), x));
  if (all_lanes(inside)) {
    typename L::Double p_lo;
    typename L::Double p_hi;
    HalfInt<W> k_lo;
    HalfInt<W> k_hi;
    exp_half<W>(L::low_to_double(x), p_lo, k_lo);
    exp_half<W>(L::high_to_double(x), p_hi, k_hi);
    std::int32_t k[L::kWidth];
    L::store_int(k, L::join(k_lo, k_hi));
    double scale[L::kWidth];
    for (int l = 0; l < L::kWidth; ++l) scale[l] = exp2_of_sixty_fourths(k[l]);
    const Rounded<W> y = round_halves<W>(mul(L::load_double(scale), p_lo),
                                         mul(L::load_double(scale + L::kWidth / 2), p_hi));
    if (all_lanes(as_float(y.clear))) return y.f;
  }
  return each_lane<W, exp_float>(x);
}

// sin_float of each lane.
template <int W>
inline typename lanes::Lanes<W>::Float sin_lanes(typename lanes::Lanes<W>::Float x) {
  using namespace float_lane_steps;
  using L = Lanes<W>;
  using I = typename L::Int;
  const I abs_bits = bit_and(as_int(x), L::splat_int(0x7fffffff));
  if (all_lanes(as_float(less(abs_bits, L::splat_int(kSinLanesBelow))))) {
    const auto ax = as_float(abs_bits);
    typename L::Double r_lo;
    typename L::Double r_hi;
    typename L::Double z_lo;
    typename L::Double z_hi;
    HalfInt<W> q_lo;
    HalfInt<W> q_hi;
    sin_reduce_half<W>(L::low_to_double(ax), r_lo, z_lo, q_lo);
    sin_reduce_half<W>(L::high_to_double(ax), r_hi, z_hi, q_hi);
    const I q = L::join(q_lo, q_hi);
    const I odd = equal(bit_and(q, L::splat_int(1)), L::splat_int(1));
    // Odd quadrants take the cos series, even ones the sin series; lanes
    // near each other in phase mostly share one, and the other is then not
    // worked out at all.
    Rounded<W> s{};
    Rounded<W> c{};
    const int odd_lanes = sign_mask(as_float(odd));
    if (odd_lanes != (1 << L::kWidth) - 1) {
      s = round_halves<W>(sin_series<W>(r_lo, z_lo), sin_series<W>(r_hi, z_hi));
    }
    if (odd_lanes != 0) c = round_halves<W>(cos_series<W>(z_lo), cos_series<W>(z_hi));
    const I clear = bit_or(bit_and(odd, c.clear), and_not(odd, s.clear));
    if (all_lanes(as_float(clear))) {
      // Quadrants 2 and 3 and a negative x each flip the sign; rounding to
      // nearest commutes with that.
      const auto sign_bit = L::splat_int(INT32_MIN);
      const auto flip = bit_xor(as_float(bit_and(shift_left<30>(q), sign_bit)),
                                bit_and(x, as_float(sign_bit)));
      return bit_xor(select(as_float(odd), c.f, s.f), flip);
    }
  }
  return each_lane<W, sin_float>(x);
}

// x[i] = exp_float(x[i]), or sin_float, for the leading whole registers of
// x; returns how many floats that was.
template <int W, typename lanes::Lanes<W>::Float (*kLanes)(typename lanes::Lanes<W>::Float)>
inline std::size_t in_place_lanes(float* x, std::size_t n) {
  using L = lanes::Lanes<W>;
  std::size_t i = 0;
  for (; i + L::kWidth <= n; i += L::kWidth) L::store(x + i, kLanes(L::load(x + i)));
  return i;
}

template <int W>
inline std::size_t exp_in_place_lanes(float* x, std::size_t n) {
  return in_place_lanes<W, exp_lanes<W>>(x, n);
}
template <int W>
inline std::size_t sin_in_place_lanes(float* x, std::size_t n) {
  return in_place_lanes<W, sin_lanes<W>>(x, n);
}

}  // namespace
}  // namespace tarvoku

#endif

namespace tarvoku {
namespace {

// x[i] = exp_float(x[i]), or sin_float, for all n floats: W lanes, then four,
// then one by one (lane_kernels.h).
template <int W>
inline void exp_in_place_all(float* x, std::size_t n) {
  std::size_t i = 0;
#if TARVOKU_LANE_OPS
  if constexpr (W >= 4) i = exp_in_place_lanes<W>(x, n);
  if constexpr (W > 4) i += exp_in_place_lanes<4>(x + i, n - i);
#endif
  for (; i < n; ++i) x[i] = exp_float(x[i]);
}
template <int W>
inline void sin_in_place_all(float* x, std::size_t n) {
  std::size_t i = 0;
#if TARVOKU_LANE_OPS
  if constexpr (W >= 4) i = sin_in_place_lanes<W>(x, n);
  if constexpr (W > 4) i += sin_in_place_lanes<4>(x + i, n - i);
#endif
  for (; i < n; ++i) x[i] = sin_float(x[i]);
}

}  // namespace
}  // namespace tarvoku
