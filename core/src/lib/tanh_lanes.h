// tanh of floats, four at a time. The saturation runs tanh over every float
// of a stem; beats must stay bit for bit what they were with std::tanh of
// the GNU C library, and be the same on every system. So this is that
// library's tanhf algorithm, in plain single-precision operations: tanh
// through expm1 of 2|x|, expm1 by reduction with k*ln2 in two parts and a
// rational correction. tanh_float is the scalar form; tanh_lanes does in
// each lane exactly the operations, in the same order, that tanh_float does
// for that lane's value, its branches turned into per-lane selects.
#pragma once

#include <bit>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define TARVOKU_TANH_LANES 1
#else
#define TARVOKU_TANH_LANES 0
#endif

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

#if TARVOKU_TANH_LANES

namespace tanh_detail {

inline __m128 select(__m128 mask, __m128 yes, __m128 no) {
  return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}

inline __m128 as_float(__m128i v) { return _mm_castsi128_ps(v); }
inline __m128i as_int(__m128 v) { return _mm_castps_si128(v); }

// Adds k to the binary exponent of y (y and y*2^k both normal).
inline __m128 scale_by(__m128 y, __m128i k) {
  return as_float(_mm_add_epi32(as_int(y), _mm_slli_epi32(k, 23)));
}

// expm1(u) for the arguments tanh gives it: 2 <= u < 44 or -2 < u < -2^-55.
inline __m128 expm1_lanes(__m128 u) {
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128i hu = _mm_and_si128(as_int(u), _mm_set1_epi32(0x7fffffff));
  const __m128i negative = _mm_srai_epi32(as_int(u), 31);

  // Reduction u = k*ln2 + r (+ c, the rounding error of r). k is 0 near zero,
  // +-1 a little further out, otherwise u/ln2 rounded half away from zero.
  const __m128 half = as_float(_mm_or_si128(as_int(_mm_set1_ps(0.5f)),
                                            _mm_and_si128(negative, _mm_set1_epi32(INT32_MIN))));
  const __m128i k_far = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(kInvLn2), u), half));
  const __m128i k_near = _mm_or_si128(negative, _mm_set1_epi32(1));  // -1 or 1
  const __m128i near = _mm_cmplt_epi32(hu, _mm_set1_epi32(kExpm1OneHalf));
  const __m128i unreduced = _mm_cmplt_epi32(hu, _mm_set1_epi32(kExpm1Half + 1));
  __m128i k = _mm_or_si128(_mm_and_si128(near, k_near), _mm_andnot_si128(near, k_far));
  k = _mm_andnot_si128(unreduced, k);
  const __m128 kf = _mm_cvtepi32_ps(k);
  const __m128 hi = _mm_sub_ps(u, _mm_mul_ps(kf, _mm_set1_ps(kLn2Hi)));
  const __m128 lo = _mm_mul_ps(kf, _mm_set1_ps(kLn2Lo));
  const __m128 r = _mm_sub_ps(hi, lo);
  const __m128 c = _mm_sub_ps(_mm_sub_ps(hi, r), lo);

  // The correction on the primary range.
  const __m128 hfx = _mm_mul_ps(_mm_set1_ps(0.5f), r);
  const __m128 hxs = _mm_mul_ps(r, hfx);
  __m128 p = _mm_add_ps(_mm_set1_ps(kQ4), _mm_mul_ps(hxs, _mm_set1_ps(kQ5)));
  p = _mm_add_ps(_mm_set1_ps(kQ3), _mm_mul_ps(hxs, p));
  p = _mm_add_ps(_mm_set1_ps(kQ2), _mm_mul_ps(hxs, p));
  p = _mm_add_ps(_mm_set1_ps(kQ1), _mm_mul_ps(hxs, p));
  const __m128 r1 = _mm_add_ps(one, _mm_mul_ps(hxs, p));
  const __m128 t = _mm_sub_ps(_mm_set1_ps(3.0f), _mm_mul_ps(r1, hfx));
  const __m128 e = _mm_mul_ps(
      hxs, _mm_div_ps(_mm_sub_ps(r1, t), _mm_sub_ps(_mm_set1_ps(6.0f), _mm_mul_ps(r, t))));

  // k == 0
  const __m128 y_zero = _mm_sub_ps(r, _mm_sub_ps(_mm_mul_ps(r, e), hxs));
  // k != 0
  const __m128 ek = _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(r, _mm_sub_ps(e, c)), c), hxs);
  // k == -1
  const __m128 y_minus_one =
      _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(0.5f), _mm_sub_ps(r, ek)), _mm_set1_ps(0.5f));
  // k <= -2 or k > 56
  const __m128 y_far =
      _mm_sub_ps(scale_by(_mm_sub_ps(one, _mm_sub_ps(ek, r)), k), one);
  // 2 <= k <= 56, with 2^-k
  const __m128 two_minus_k = as_float(_mm_slli_epi32(_mm_sub_epi32(_mm_set1_epi32(0x7f), k), 23));
  const __m128 y_low = scale_by(_mm_sub_ps(_mm_sub_ps(one, two_minus_k), _mm_sub_ps(ek, r)), k);
  const __m128 y_high =
      scale_by(_mm_add_ps(_mm_sub_ps(r, _mm_add_ps(ek, two_minus_k)), one), k);

  const __m128i is_far = _mm_or_si128(_mm_cmplt_epi32(k, _mm_set1_epi32(-1)),
                                      _mm_cmpgt_epi32(k, _mm_set1_epi32(56)));
  __m128 y = select(as_float(_mm_cmplt_epi32(k, _mm_set1_epi32(23))), y_low, y_high);
  y = select(as_float(is_far), y_far, y);
  y = select(as_float(_mm_cmpeq_epi32(k, _mm_set1_epi32(-1))), y_minus_one, y);
  y = select(as_float(_mm_cmpeq_epi32(k, _mm_setzero_si128())), y_zero, y);
  return select(as_float(_mm_cmplt_epi32(hu, _mm_set1_epi32(kExpm1Tiny))), u, y);
}

}  // namespace tanh_detail

// tanh_float of each lane, bit for bit.
inline __m128 tanh_lanes(__m128 x) {
  using namespace tanh_detail;
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 two = _mm_set1_ps(2.0f);
  const __m128 sign_bit = as_float(_mm_set1_epi32(INT32_MIN));
  const __m128i ix = _mm_and_si128(as_int(x), _mm_set1_epi32(0x7fffffff));
  const __m128 sign = _mm_and_ps(x, sign_bit);

  // Zero and tiny values keep themselves (zero's sign too). Silence is
  // common: four of them take no other work.
  const __m128 tiny = as_float(_mm_cmplt_epi32(ix, _mm_set1_epi32(kTanhTiny)));
  const __m128 y_tiny = _mm_mul_ps(x, _mm_add_ps(one, x));
  if (_mm_movemask_ps(tiny) == 0xf) return y_tiny;

  // |x| >= 1: 1 - 2/(expm1(2|x|)+2); below: -t/(t+2) with t = expm1(-2|x|).
  const __m128 large = as_float(_mm_cmpgt_epi32(ix, _mm_set1_epi32(kTanhOne - 1)));
  const __m128 two_ax = _mm_mul_ps(two, as_float(ix));
  const __m128 u = _mm_or_ps(two_ax, _mm_andnot_ps(large, sign_bit));
  const __m128 t = expm1_lanes(u);
  const __m128 q = _mm_div_ps(select(large, two, _mm_xor_ps(t, sign_bit)), _mm_add_ps(t, two));
  __m128 z = select(large, _mm_sub_ps(one, q), q);
  z = select(as_float(_mm_cmpgt_epi32(ix, _mm_set1_epi32(kTanhFlat - 1))), one, z);
  __m128 y = select(tiny, y_tiny, _mm_xor_ps(z, sign));
  const __m128 special = as_float(_mm_cmpgt_epi32(ix, _mm_set1_epi32(kTanhSpecial - 1)));
  if (_mm_movemask_ps(special) != 0) {
    // 1/x + 1 or 1/x - 1: +-1 for infinities, NaN stays NaN.
    const __m128 inv = _mm_div_ps(one, x);
    const __m128 s = select(as_float(_mm_cmpeq_epi32(as_int(sign), _mm_setzero_si128())),
                            _mm_add_ps(inv, one), _mm_sub_ps(inv, one));
    y = select(special, s, y);
  }
  return y;
}

#endif

}  // namespace tarvoku
