// The lane operations of the translation units built for AVX2 (lanes/avx2),
// beside the four-lane ones of lane_ops_x86.h: __m256 (eight lanes) and
// pairs of them stepped together (sixteen).
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "lanes/lane_ops_x86.h"

namespace tarvoku::lanes {
namespace {

// Spells the lane operations for AVX2, so that a kernel written against Lanes and the overloaded
// free functions runs on eight or sixteen lanes with the same calls. Data enters through the loads
// and splats of Lanes, passes through free functions picked by register type, and leaves through
// the stores. Many AVX shuffles work inside each 128-bit half, so the transposes and interleaving
// stores also have to move halves about. The sixteen-lane operations call the eight-lane ones on
// each register of a pair, so those must be declared first. Nothing here keeps state, and loads
// and stores accept unaligned addresses.
template <>
struct Lanes<8> {
  using Float = __m256;
  using Int = __m256i;
  static constexpr int kWidth = 8;
  static __m256 splat(float v) { return _mm256_set1_ps(v); }
  static __m256i splat_int(std::int32_t v) { return _mm256_set1_epi32(v); }
  static __m256 load(const float* p) { return _mm256_loadu_ps(p); }
  static void store(float* p, __m256 v) { _mm256_storeu_ps(p, v); }
  static __m256i load_int(const std::int32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static void store_int(std::int32_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
  }

  using Double = __m256d;
  static __m256d load_double(const double* p) { return _mm256_loadu_pd(p); }
  static void store_double(double* p, __m256d v) { _mm256_storeu_pd(p, v); }
  // Takes a whole __m128i, since four int32 lanes fill one __m256d; the four-lane version reads
  // only the low half of its argument.
  static __m256d to_double(__m128i v) { return _mm256_cvtepi32_pd(v); }
  static __m256d splat_double(double v) { return _mm256_set1_pd(v); }
  static __m256d low_to_double(__m256 v) { return _mm256_cvtps_pd(_mm256_castps256_ps128(v)); }
  static __m256d high_to_double(__m256 v) { return _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)); }
  // The cast leaves the upper four lanes undefined until the insert fills them with hi. Both
  // arguments count in full here, while the four-lane join() takes just the low half of each.
  static __m256 join(__m128 lo, __m128 hi) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
  }
  static __m256i join(__m128i lo, __m128i hi) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
  }

  using Address = __m256i;
  // Reads p[0] to p[3]: a register of doubles covers four of the eight lanes, so the other four
  // need a base of their own.
  static __m256i index_base(const float* const* p, std::ptrdiff_t k) {
    return _mm256_setr_epi64x(index_bits(p[0], k), index_bits(p[1], k), index_bits(p[2], k),
                              index_bits(p[3], k));
  }
  // Writes four 64-bit pointers, so to needs room for four.
  static void store_addresses(const float** to, __m256i a) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), a);
  }

  static __m256 splat_pairs(float a, float b) { return _mm256_setr_ps(a, b, a, b, a, b, a, b); }
  // Reads four floats and gives p0 p0 p1 p1 | p2 p2 p3 p3, one value for each stereo frame.
  static __m256 load_pairs(const float* p) {
    const __m128 v = _mm_loadu_ps(p);
    return join(_mm_unpacklo_ps(v, v), _mm_unpackhi_ps(v, v));
  }

  static void load_quads(const float* const* at, __m256& q0, __m256& q1, __m256& q2,
                         __m256& q3);
  static void store_quads(float* const* at, __m256 q0, __m256 q1, __m256 q2, __m256 q3);
  // The last float read is p[14], so the buffer may end there; a load of whole registers would
  // touch p[15] too.
  static __m256 load_every_second(const float* p) {
    return _mm256_setr_ps(p[0], p[2], p[4], p[6], p[8], p[10], p[12], p[14]);
  }
  static void store_every_second(float* p, __m256 v) {
    // Four lanes spread over eight floats, so lane 4 belongs at p[8], where the second call
    // starts.
    Lanes<4>::store_every_second(p, _mm256_castps256_ps128(v));
    Lanes<4>::store_every_second(p + 8, _mm256_extractf128_ps(v, 1));
  }
  // A stereo frame from each of four places.
  static __m256 load_stereo_frames(const float* const* p, std::size_t at) {
    // _mm256_set_m128 takes the high half first: the frames of p[2] and p[3] go to lanes 4 to 7,
    // those of p[0] and p[1] to lanes 0 to 3.
    return _mm256_set_m128(Lanes<4>::load_stereo_frames(p + 2, at),
                           Lanes<4>::load_stereo_frames(p, at));
  }
  static void store_stereo_frames(float* const* p, std::size_t at, __m256 v) {
    Lanes<4>::store_stereo_frames(p, at, _mm256_castps256_ps128(v));
    Lanes<4>::store_stereo_frames(p + 2, at, _mm256_extractf128_ps(v, 1));
  }
};

inline __m256 add(__m256 a, __m256 b) { return _mm256_add_ps(a, b); }
inline __m256 sub(__m256 a, __m256 b) { return _mm256_sub_ps(a, b); }
inline __m256 mul(__m256 a, __m256 b) { return _mm256_mul_ps(a, b); }
inline __m256 div(__m256 a, __m256 b) { return _mm256_div_ps(a, b); }
inline __m256 bit_and(__m256 a, __m256 b) { return _mm256_and_ps(a, b); }
inline __m256 bit_or(__m256 a, __m256 b) { return _mm256_or_ps(a, b); }
inline __m256 bit_xor(__m256 a, __m256 b) { return _mm256_xor_ps(a, b); }
// The first operand is the inverted one: ~a & b. Swapping the arguments changes the result.
inline __m256 and_not(__m256 a, __m256 b) { return _mm256_andnot_ps(a, b); }
// Chooses bit by bit, so each mask lane must be all ones or all zeros; a mask with only its sign
// bit set would mix yes and no within a lane.
inline __m256 select(__m256 mask, __m256 yes, __m256 no) {
  return _mm256_or_ps(_mm256_and_ps(mask, yes), _mm256_andnot_ps(mask, no));
}
inline int sign_mask(__m256 v) { return _mm256_movemask_ps(v); }
inline __m256 as_float(__m256i v) { return _mm256_castsi256_ps(v); }
inline __m256i as_int(__m256 v) { return _mm256_castps_si256(v); }
// Rounds toward zero. A NaN or a value outside the int32 range gives 0x80000000 in its lane.
inline __m256i truncate(__m256 v) { return _mm256_cvttps_epi32(v); }
// Inexact beyond 2^24 in magnitude, where a float can no longer hold every integer.
inline __m256 to_float(__m256i v) { return _mm256_cvtepi32_ps(v); }

inline __m256i add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
inline __m256i sub(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }
inline __m256i bit_and(__m256i a, __m256i b) { return _mm256_and_si256(a, b); }
inline __m256i bit_or(__m256i a, __m256i b) { return _mm256_or_si256(a, b); }
inline __m256i and_not(__m256i a, __m256i b) { return _mm256_andnot_si256(a, b); }
// AVX2 has only a greater-than compare for signed integers, so the operands are swapped.
inline __m256i less(__m256i a, __m256i b) { return _mm256_cmpgt_epi32(b, a); }
inline __m256i greater(__m256i a, __m256i b) { return _mm256_cmpgt_epi32(a, b); }
inline __m256i equal(__m256i a, __m256i b) { return _mm256_cmpeq_epi32(a, b); }
template <int kBits>
inline __m256i shift_left(__m256i v) { return _mm256_slli_epi32(v, kBits); }
// Copies of the sign bit come in from the left, so it rounds down rather than toward zero: -5
// shifted by 1 is -3.
template <int kBits>
inline __m256i shift_right_signed(__m256i v) { return _mm256_srai_epi32(v, kBits); }

inline __m256d add(__m256d a, __m256d b) { return _mm256_add_pd(a, b); }
inline __m256d sub(__m256d a, __m256d b) { return _mm256_sub_pd(a, b); }
inline __m256d mul(__m256d a, __m256d b) { return _mm256_mul_pd(a, b); }
inline __m128i truncate(__m256d v) { return _mm256_cvttpd_epi32(v); }
inline __m128 to_float(__m256d v) { return _mm256_cvtpd_ps(v); }
// Rounds within the double format, without the trip through int32 that limits the SSE2 version to
// |v| < 2^31: -2.7 becomes -2.
inline __m256d whole_part(__m256d v) { return _mm256_round_pd(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }
// For whole = 5, adding 2^52 leaves 5 in the low bits of the double. The shift by 2 turns that
// into 20 bytes, and the shifted bits of 2^52 cancel against those index_bits() took off, modulo
// 2^64. A fraction or a negative value in whole would break this, hence whole_part() first.
inline __m256i index_address(__m256i base, __m256d whole) {
  return _mm256_add_epi64(
      base, _mm256_slli_epi64(_mm256_castpd_si256(_mm256_add_pd(whole, _mm256_set1_pd(0x1p52))), 2));
}
inline __m256d bit_and(__m256d a, __m256d b) { return _mm256_and_pd(a, b); }
// Ordered compare: a lane with a NaN on either side is false, here and in greater_equal().
inline __m256d less_equal(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
inline __m256d greater_equal(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
// Four lanes of doubles give four sign bits, so all true is 0xf.
inline bool all_lanes(__m256d mask) { return _mm256_movemask_pd(mask) == 0xf; }

// The 4x4 transpose in each half: lanes [0, 4) and [4, 8) are two blocks.
inline void transpose_quads(__m256& a, __m256& b, __m256& c, __m256& d) {
  // Interleaves within each half: a0 b0 a1 b1 | a4 b4 a5 b5.
  const __m256 ab_lo = _mm256_unpacklo_ps(a, b);
  const __m256 cd_lo = _mm256_unpacklo_ps(c, d);
  const __m256 ab_hi = _mm256_unpackhi_ps(a, b);
  const __m256 cd_hi = _mm256_unpackhi_ps(c, d);
  // 0x44 takes the lower two lanes of each source and 0xee the upper two, in both halves: a
  // becomes a0 b0 c0 d0 | a4 b4 c4 d4, and b becomes a1 b1 c1 d1 | a5 b5 c5 d5.
  a = _mm256_shuffle_ps(ab_lo, cd_lo, 0x44);
  b = _mm256_shuffle_ps(ab_lo, cd_lo, 0xee);
  c = _mm256_shuffle_ps(ab_hi, cd_hi, 0x44);
  d = _mm256_shuffle_ps(ab_hi, cd_hi, 0xee);
}

// Lane l and lane l + 4 share a register while transposed.
inline void Lanes<8>::load_quads(const float* const* at, __m256& q0, __m256& q1, __m256& q2,
                                 __m256& q3) {
  // Pairing at[0] with at[4] puts lane 4 in the upper half, so after the transpose q0 holds
  // element 0 of all eight places in lane order. Four floats are read from every address.
  q0 = join(_mm_loadu_ps(at[0]), _mm_loadu_ps(at[4]));
  q1 = join(_mm_loadu_ps(at[1]), _mm_loadu_ps(at[5]));
  q2 = join(_mm_loadu_ps(at[2]), _mm_loadu_ps(at[6]));
  q3 = join(_mm_loadu_ps(at[3]), _mm_loadu_ps(at[7]));
  transpose_quads(q0, q1, q2, q3);
}

inline void Lanes<8>::store_quads(float* const* at, __m256 q0, __m256 q1, __m256 q2,
                                  __m256 q3) {
  // The transpose is its own inverse, so it undoes load_quads(). It works on the by-value
  // parameters and leaves the caller's registers alone.
  transpose_quads(q0, q1, q2, q3);
  _mm_storeu_ps(at[0], _mm256_castps256_ps128(q0));
  _mm_storeu_ps(at[1], _mm256_castps256_ps128(q1));
  _mm_storeu_ps(at[2], _mm256_castps256_ps128(q2));
  _mm_storeu_ps(at[3], _mm256_castps256_ps128(q3));
  _mm_storeu_ps(at[4], _mm256_extractf128_ps(q0, 1));
  _mm_storeu_ps(at[5], _mm256_extractf128_ps(q1, 1));
  _mm_storeu_ps(at[6], _mm256_extractf128_ps(q2, 1));
  _mm_storeu_ps(at[7], _mm256_extractf128_ps(q3, 1));
}

// Swaps rows and columns of an 8x8 block in place: rows[i] lane j goes to rows[j] lane i. Each
// group of four rows is first transposed within its halves, then the halves are paired across the
// two groups.
inline void transpose(__m256 (&rows)[8]) {
  __m256 t[8];
  __m256 s[8];
  for (int i = 0; i < 8; i += 4) {
    t[i] = _mm256_unpacklo_ps(rows[i], rows[i + 1]);
    t[i + 1] = _mm256_unpackhi_ps(rows[i], rows[i + 1]);
    t[i + 2] = _mm256_unpacklo_ps(rows[i + 2], rows[i + 3]);
    t[i + 3] = _mm256_unpackhi_ps(rows[i + 2], rows[i + 3]);
    // Columns i/4 .. of the rows i .. i + 3: 0 and 4, 1 and 5, 2 and 6, 3 and 7.
    s[i] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(1, 0, 1, 0));
    s[i + 1] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(3, 2, 3, 2));
    s[i + 2] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(1, 0, 1, 0));
    s[i + 3] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(3, 2, 3, 2));
  }
  for (int j = 0; j < 4; ++j) {
    // s[j] holds columns j and j + 4 of rows 0 to 3, and s[j + 4] the same columns of rows 4 to 7.
    // 0x20 joins the two low halves, 0x31 the two high ones: s[1] and s[5] give columns 1 and 5.
    rows[j] = _mm256_permute2f128_ps(s[j], s[j + 4], 0x20);
    rows[j + 4] = _mm256_permute2f128_ps(s[j], s[j + 4], 0x31);
  }
}

// (v0 v0 v2 v2 ...) and (v1 v1 v3 v3 ...): each stereo frame's left, or
// right, twice; (a0 b1 a2 b3 ...): lanes alternately from a and b.
inline __m256 even_lanes_twice(__m256 v) { return _mm256_moveldup_ps(v); }
inline __m256 odd_lanes_twice(__m256 v) { return _mm256_movehdup_ps(v); }
// Bits 1, 3, 5 and 7 of 0xaa are set, and a set bit takes the lane from b.
inline __m256 even_odd(__m256 a, __m256 b) { return _mm256_blend_ps(a, b, 0xaa); }

inline bool all_lanes(__m256 mask) { return sign_mask(mask) == 0xff; }
inline bool any_lane(__m256 mask) { return sign_mask(mask) != 0; }

// Since a NaN makes these compares false, the inverse of less() is not the same as
// greater_equal().
inline __m256 less(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
inline __m256 greater(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
inline __m256 greater_equal(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }

template <>
inline __m256 gather<8>(const float* const* p, std::size_t i) {
  // One index serves all the lanes; only the row differs.
  return _mm256_setr_ps(p[0][i], p[1][i], p[2][i], p[3][i], p[4][i], p[5][i], p[6][i], p[7][i]);
}

// Writes exactly two floats to each of eight rows, so neighbouring i never overlap: with i = 3,
// lane 5 goes to rows[5][6] and rows[5][7].
inline void store_pairs(float* const* rows, std::size_t i, __m256 a, __m256 b) {
  const __m256 lo = _mm256_unpacklo_ps(a, b);  // a0 b0 a1 b1 | a4 b4 a5 b5
  const __m256 hi = _mm256_unpackhi_ps(a, b);  // a2 b2 a3 b3 | a6 b6 a7 b7
  // The unpacks stay within halves, so the pairs of lanes 4 and 5 sit in the upper half of lo, not
  // in hi.
  const __m128 ab01 = _mm256_castps256_ps128(lo);
  const __m128 ab23 = _mm256_castps256_ps128(hi);
  const __m128 ab45 = _mm256_extractf128_ps(lo, 1);
  const __m128 ab67 = _mm256_extractf128_ps(hi, 1);
  _mm_storel_pi(reinterpret_cast<__m64*>(rows[0] + 2 * i), ab01);
  _mm_storeh_pi(reinterpret_cast<__m64*>(rows[1] + 2 * i), ab01);
  _mm_storel_pi(reinterpret_cast<__m64*>(rows[2] + 2 * i), ab23);
  _mm_storeh_pi(reinterpret_cast<__m64*>(rows[3] + 2 * i), ab23);
  _mm_storel_pi(reinterpret_cast<__m64*>(rows[4] + 2 * i), ab45);
  _mm_storeh_pi(reinterpret_cast<__m64*>(rows[5] + 2 * i), ab45);
  _mm_storel_pi(reinterpret_cast<__m64*>(rows[6] + 2 * i), ab67);
  _mm_storeh_pi(reinterpret_cast<__m64*>(rows[7] + 2 * i), ab67);
}

// Reads and rewrites sixteen floats at out, eight stereo frames.
inline void add_to_both_channels(float* out, __m256 y) {
  const __m256 lo = _mm256_unpacklo_ps(y, y);  // y0 y0 y1 y1 | y4 y4 y5 y5
  const __m256 hi = _mm256_unpackhi_ps(y, y);  // y2 y2 y3 y3 | y6 y6 y7 y7
  // Puts the frames back in order: lo holds frames 0, 1, 4 and 5, so storing it as it is would add
  // y4 and y5 to frames 2 and 3.
  const __m256 first = _mm256_permute2f128_ps(lo, hi, 0x20);   // frames 0-3
  const __m256 second = _mm256_permute2f128_ps(lo, hi, 0x31);  // frames 4-7
  _mm256_storeu_ps(out, _mm256_add_ps(_mm256_loadu_ps(out), first));
  _mm256_storeu_ps(out + 8, _mm256_add_ps(_mm256_loadu_ps(out + 8), second));
}

// Eight lanes as two halves of four.
inline __m256 join_halves(__m128 low, __m128 high) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
}
inline __m128 low_half(__m256 v) { return _mm256_castps256_ps128(v); }
inline __m128 high_half(__m256 v) { return _mm256_extractf128_ps(v, 1); }
// Selector 0x00 takes the low half for both halves, giving v0 to v3 twice; 0x11 below does so with
// v4 to v7.
inline __m256 low_half_twice(__m256 v) { return _mm256_permute2f128_ps(v, v, 0x00); }
inline __m256 high_half_twice(__m256 v) { return _mm256_permute2f128_ps(v, v, 0x11); }

// Sixteen lanes: two eight-lane registers stepped together, each operation
// on one register then the same on the other. A kernel whose chain of
// dependent operations is much longer than the processor's window of
// instructions in flight (tanh) keeps two chains in that window this way.
struct Float16 {
  // Lanes 0 to 7; hi has lanes 8 to 15, which load() and store() keep at p + 8.
  __m256 lo;
  __m256 hi;
};
struct Int16 {
  __m256i lo;
  __m256i hi;
};

template <>
struct Lanes<16> {
  using Float = Float16;
  using Int = Int16;
  static constexpr int kWidth = 16;
  static Float16 splat(float v) { return {_mm256_set1_ps(v), _mm256_set1_ps(v)}; }
  static Int16 splat_int(std::int32_t v) { return {_mm256_set1_epi32(v), _mm256_set1_epi32(v)}; }
  static Float16 load(const float* p) { return {_mm256_loadu_ps(p), _mm256_loadu_ps(p + 8)}; }
  static void store(float* p, Float16 v) {
    _mm256_storeu_ps(p, v.lo);
    _mm256_storeu_ps(p + 8, v.hi);
  }
};

// The inner calls pick the __m256 or __m256i overload of the same name by argument type. These are
// ordinary functions, not templates, so that overload must already be declared above the
// expansion.
#define TARVOKU_LANES16_BINARY(R, A, name) \
  inline R name(A a, A b) { return {name(a.lo, b.lo), name(a.hi, b.hi)}; }
TARVOKU_LANES16_BINARY(Float16, Float16, add)
TARVOKU_LANES16_BINARY(Float16, Float16, sub)
TARVOKU_LANES16_BINARY(Float16, Float16, mul)
TARVOKU_LANES16_BINARY(Float16, Float16, div)
TARVOKU_LANES16_BINARY(Float16, Float16, bit_and)
TARVOKU_LANES16_BINARY(Float16, Float16, bit_or)
TARVOKU_LANES16_BINARY(Float16, Float16, bit_xor)
TARVOKU_LANES16_BINARY(Float16, Float16, and_not)
TARVOKU_LANES16_BINARY(Int16, Int16, add)
TARVOKU_LANES16_BINARY(Int16, Int16, sub)
TARVOKU_LANES16_BINARY(Int16, Int16, bit_and)
TARVOKU_LANES16_BINARY(Int16, Int16, bit_or)
TARVOKU_LANES16_BINARY(Int16, Int16, and_not)
TARVOKU_LANES16_BINARY(Int16, Int16, less)
TARVOKU_LANES16_BINARY(Int16, Int16, greater)
TARVOKU_LANES16_BINARY(Int16, Int16, equal)
#undef TARVOKU_LANES16_BINARY

inline Float16 select(Float16 mask, Float16 yes, Float16 no) {
  // Each half of the mask governs only its own register.
  return {select(mask.lo, yes.lo, no.lo), select(mask.hi, yes.hi, no.hi)};
}
inline Float16 as_float(Int16 v) { return {as_float(v.lo), as_float(v.hi)}; }
inline Int16 as_int(Float16 v) { return {as_int(v.lo), as_int(v.hi)}; }
inline Int16 truncate(Float16 v) { return {truncate(v.lo), truncate(v.hi)}; }
inline Float16 to_float(Int16 v) { return {to_float(v.lo), to_float(v.hi)}; }
template <int kBits>
inline Int16 shift_left(Int16 v) {
  return {shift_left<kBits>(v.lo), shift_left<kBits>(v.hi)};
}
template <int kBits>
inline Int16 shift_right_signed(Int16 v) {
  return {shift_right_signed<kBits>(v.lo), shift_right_signed<kBits>(v.hi)};
}
// True only if all sixteen lanes are; any_lane() needs just one lane in either half.
inline bool all_lanes(Float16 mask) { return all_lanes(mask.lo) && all_lanes(mask.hi); }
inline bool any_lane(Float16 mask) { return any_lane(mask.lo) || any_lane(mask.hi); }

}  // namespace
}  // namespace tarvoku::lanes
