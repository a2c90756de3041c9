// The constants that the scalar functions (exp_float.cpp, sin_float.cpp) and
// their lane forms (lanes/float_function_lanes.h) share: both must do the
// same double operations in the same order to give the same bits.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace tarvoku::maths_detail {

// Each unit has its own copy (see lanes/lane_ops.h on why: the eight-lane
// units are built for AVX2).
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

inline double round_to_integer(double v) { return (v + kRoundShift) - kRoundShift; }

// pi/2 in three parts: q times either of the first two is exact for
// q < 2^20, and so is x minus q times the first.
constexpr double kPiBy2Part1 = 0x1.921fb544p+0;
constexpr double kPiBy2Part2 = 0x1.0b4611a6p-34;
constexpr double kPiBy2Part3 = 0x1.3198a2e037073p-69;
constexpr double k2ByPi = 0x1.45f306dc9c883p-1;
constexpr std::uint32_t kSinLanesBelow = 0x49800000;  // 2^20: the reduction in parts

// Series, lowest power first, each evaluated by Horner's rule from the top:
// e^r to r^6 (|r| a little over ln2/128: tail below 2^-64); in z = r^2 the
// sin series' terms after r (to r^17) and the cos series' after 1 (to r^18),
// their tails below 2^-62 for |r| <= pi/4 and a little.
constexpr double kExpSeries[] = {1.0, 1.0, 0.5, 1.0 / 6.0, 1.0 / 24.0, 1.0 / 120.0,
                                        1.0 / 720.0};
constexpr double kSinSeries[] = {-1.0 / 6.0,          1.0 / 120.0,
                                        -1.0 / 5040.0,       1.0 / 362880.0,
                                        -1.0 / 39916800.0,   1.0 / 6227020800.0,
                                        -1.0 / 1307674368000.0, 1.0 / 355687428096000.0};
constexpr double kCosSeries[] = {-0.5,
                                        1.0 / 24.0,
                                        -1.0 / 720.0,
                                        1.0 / 40320.0,
                                        -1.0 / 3628800.0,
                                        1.0 / 479001600.0,
                                        -1.0 / 87178291200.0,
                                        1.0 / 20922789888000.0,
                                        -1.0 / 6402373705728000.0};

// e^x for x in [kExpLow, kExpHigh] is evaluated; past them it rounds to 0
// or infinity (the bounds are a little outside, so that the evaluation
// decides the rounding near them).
constexpr float kExpLow = -110.0f;
constexpr float kExpHigh = 100.0f;

// c[0] + x (c[1] + x (... + x c[N-1])).
template <std::size_t N>
inline double horner(double x, const double (&c)[N]) {
  double acc = c[N - 1];
  for (std::size_t i = N - 1; i-- > 0;) acc = c[i] + x * acc;
  return acc;
}

// 2^(k/64) for an integer k with 2^(k div 64) a normal double: the table's
// entry with k div 64 added to its exponent.
inline double exp2_of_sixty_fourths(std::int32_t k) {
  const auto e = static_cast<std::uint64_t>(static_cast<std::int64_t>(k >> 6));
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(kExp2Table[k & 63]) + (e << 52));
}

}  // namespace
}  // namespace tarvoku::maths_detail
