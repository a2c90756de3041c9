// The lane operations on x86-64 (lane_ops.h): __m128, four lanes of SSE2,
// which every x86-64 processor has; in the translation units built for AVX2
// (lanes/avx2) also those of lane_ops_avx2.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include <emmintrin.h>

namespace tarvoku::lanes {
namespace {

// index_base(p, k) holds p[l] + k of each lane, in the form that
// index_address(base, w) adds a whole number w (0 <= w < 2^31, a
// whole_part()) to, giving the address of float p[l] + k + w: w + 2^52 as a
// double has w in its low bits, so the bits of 2^52 come off the base.
constexpr std::int64_t kWholeBits = std::int64_t{0x433} << 52;  // of the double 2^52
inline long long index_bits(const float* p, std::ptrdiff_t k) {
  return static_cast<long long>(reinterpret_cast<std::uintptr_t>(p) +
                                static_cast<std::uintptr_t>(k * 4) -
                                (static_cast<std::uintptr_t>(kWholeBits) << 2));
}

// The registers of a width, named by their lane count (a register type as a
// template argument would lose its attributes).
template <int kLanes>
struct Lanes;

template <>
struct Lanes<4> {
  using Float = __m128;
  using Int = __m128i;
  static constexpr int kWidth = 4;
  static __m128 splat(float v) { return _mm_set1_ps(v); }
  static __m128i splat_int(std::int32_t v) { return _mm_set1_epi32(v); }
  static __m128 load(const float* p) { return _mm_loadu_ps(p); }
  static void store(float* p, __m128 v) { _mm_storeu_ps(p, v); }
  static __m128i load_int(const std::int32_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  static void store_int(std::int32_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  }

  // Doubles: a register holds half the lanes, the low one lanes [0, W/2).
  // truncate() and to_float() of one give those lanes' int32s or floats in
  // the low half of a register; join() puts two such halves side by side.
  using Double = __m128d;
  static __m128d load_double(const double* p) { return _mm_loadu_pd(p); }
  static void store_double(double* p, __m128d v) { _mm_storeu_pd(p, v); }
  static __m128d to_double(__m128i v) { return _mm_cvtepi32_pd(v); }
  static __m128d splat_double(double v) { return _mm_set1_pd(v); }
  // Lanes [0, W/2) or [W/2, W) of a float register, widened.
  static __m128d low_to_double(__m128 v) { return _mm_cvtps_pd(v); }
  static __m128d high_to_double(__m128 v) { return _mm_cvtps_pd(_mm_movehl_ps(v, v)); }
  static __m128 join(__m128 lo, __m128 hi) { return _mm_movelh_ps(lo, hi); }
  static __m128i join(__m128i lo, __m128i hi) { return _mm_unpacklo_epi64(lo, hi); }

  // Addresses, 64 bits, one for each lane of a register of doubles (see
  // index_base()).
  using Address = __m128i;
  static __m128i index_base(const float* const* p, std::ptrdiff_t k) {
    return _mm_set_epi64x(index_bits(p[1], k), index_bits(p[0], k));
  }
  static void store_addresses(const float** to, __m128i a) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), a);
  }

  // Stereo frames: a, b in every pair of lanes; W/2 floats from p, each in
  // a pair of lanes.
  static __m128 splat_pairs(float a, float b) { return _mm_setr_ps(a, b, a, b); }
  static __m128 load_pairs(const float* p) { return _mm_setr_ps(p[0], p[0], p[1], p[1]); }

  // Four floats from each lane's address: q_k takes element k of them.
  static void load_quads(const float* const* at, __m128& q0, __m128& q1, __m128& q2,
                         __m128& q3);
  // The converse: four floats to each lane's address, element k from q_k.
  static void store_quads(float* const* at, __m128 q0, __m128 q1, __m128 q2, __m128 q3);
  // One channel of an interleaved stereo buffer: p[0], p[2], p[4], ... Float
  // by float, so that the other channel's floats are never touched.
  static __m128 load_every_second(const float* p) { return _mm_setr_ps(p[0], p[2], p[4], p[6]); }
  static void store_every_second(float* p, __m128 v) {
    _mm_store_ss(p, v);
    _mm_store_ss(p + 2, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
    _mm_store_ss(p + 4, _mm_movehl_ps(v, v));
    _mm_store_ss(p + 6, _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)));
  }
  // A stereo frame (two floats) from each of two places, and back.
  static __m128 load_stereo_frames(const float* const* p, std::size_t at) {
    const __m128 low = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p[0] + at));
    return _mm_loadh_pi(low, reinterpret_cast<const __m64*>(p[1] + at));
  }
  static void store_stereo_frames(float* const* p, std::size_t at, __m128 v) {
    _mm_storel_pi(reinterpret_cast<__m64*>(p[0] + at), v);
    _mm_storeh_pi(reinterpret_cast<__m64*>(p[1] + at), v);
  }
  // One stereo frame in lanes 0 and 1 (2 and 3 zero), and back.
  static __m128 load_frame(const float* p) {
    return _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p));
  }
  static void store_frame(float* p, __m128 v) { _mm_storel_pi(reinterpret_cast<__m64*>(p), v); }
};

inline __m128 add(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
inline __m128 sub(__m128 a, __m128 b) { return _mm_sub_ps(a, b); }
inline __m128 mul(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }
inline __m128 div(__m128 a, __m128 b) { return _mm_div_ps(a, b); }
inline __m128 bit_and(__m128 a, __m128 b) { return _mm_and_ps(a, b); }
inline __m128 bit_or(__m128 a, __m128 b) { return _mm_or_ps(a, b); }
inline __m128 bit_xor(__m128 a, __m128 b) { return _mm_xor_ps(a, b); }
inline __m128 and_not(__m128 a, __m128 b) { return _mm_andnot_ps(a, b); }  // ~a & b
inline __m128 select(__m128 mask, __m128 yes, __m128 no) {
  return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}
inline int sign_mask(__m128 v) { return _mm_movemask_ps(v); }
inline __m128 as_float(__m128i v) { return _mm_castsi128_ps(v); }
inline __m128i as_int(__m128 v) { return _mm_castps_si128(v); }
inline __m128i truncate(__m128 v) { return _mm_cvttps_epi32(v); }
inline __m128 to_float(__m128i v) { return _mm_cvtepi32_ps(v); }

inline __m128i add(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
inline __m128i sub(__m128i a, __m128i b) { return _mm_sub_epi32(a, b); }
inline __m128i bit_and(__m128i a, __m128i b) { return _mm_and_si128(a, b); }
inline __m128i bit_or(__m128i a, __m128i b) { return _mm_or_si128(a, b); }
inline __m128i and_not(__m128i a, __m128i b) { return _mm_andnot_si128(a, b); }
inline __m128i less(__m128i a, __m128i b) { return _mm_cmplt_epi32(a, b); }
inline __m128i greater(__m128i a, __m128i b) { return _mm_cmpgt_epi32(a, b); }
inline __m128i equal(__m128i a, __m128i b) { return _mm_cmpeq_epi32(a, b); }
template <int kBits>
inline __m128i shift_left(__m128i v) { return _mm_slli_epi32(v, kBits); }
template <int kBits>
inline __m128i shift_right_signed(__m128i v) { return _mm_srai_epi32(v, kBits); }

inline __m128d add(__m128d a, __m128d b) { return _mm_add_pd(a, b); }
inline __m128d sub(__m128d a, __m128d b) { return _mm_sub_pd(a, b); }
inline __m128d mul(__m128d a, __m128d b) { return _mm_mul_pd(a, b); }
// Lanes (a, b) of a register of doubles.
inline __m128d double_pair(double a, double b) { return _mm_setr_pd(a, b); }
// (v0 v0 v2 v2) and (v1 v1 v3 v3): each stereo frame's left, or right, twice.
inline __m128 even_lanes_twice(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 0, 0)); }
inline __m128 odd_lanes_twice(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 1, 1)); }
// (a0 b1 a2 b3): lanes alternately from a and b.
inline __m128 even_odd(__m128 a, __m128 b) {
  return _mm_castsi128_ps(_mm_or_si128(
      _mm_and_si128(_mm_castps_si128(a), _mm_setr_epi32(-1, 0, -1, 0)),
      _mm_andnot_si128(_mm_setr_epi32(-1, 0, -1, 0), _mm_castps_si128(b))));
}
inline __m128i truncate(__m128d v) { return _mm_cvttpd_epi32(v); }
inline __m128 to_float(__m128d v) { return _mm_cvtpd_ps(v); }
// v rounded toward zero, for |v| < 2^31.
inline __m128d whole_part(__m128d v) { return _mm_cvtepi32_pd(_mm_cvttpd_epi32(v)); }
inline __m128i index_address(__m128i base, __m128d whole) {
  return _mm_add_epi64(base, _mm_slli_epi64(_mm_castpd_si128(_mm_add_pd(whole, _mm_set1_pd(0x1p52))), 2));
}
inline __m128d bit_and(__m128d a, __m128d b) { return _mm_and_pd(a, b); }
inline __m128d less_equal(__m128d a, __m128d b) { return _mm_cmple_pd(a, b); }
inline __m128d greater_equal(__m128d a, __m128d b) { return _mm_cmpge_pd(a, b); }
inline bool all_lanes(__m128d mask) { return _mm_movemask_pd(mask) == 0x3; }

// Rows a, b, c, d of a 4x4 block become its columns.
inline void transpose_quads(__m128& a, __m128& b, __m128& c, __m128& d) {
  const __m128 ab_lo = _mm_unpacklo_ps(a, b);
  const __m128 cd_lo = _mm_unpacklo_ps(c, d);
  const __m128 ab_hi = _mm_unpackhi_ps(a, b);
  const __m128 cd_hi = _mm_unpackhi_ps(c, d);
  a = _mm_movelh_ps(ab_lo, cd_lo);
  b = _mm_movehl_ps(cd_lo, ab_lo);
  c = _mm_movelh_ps(ab_hi, cd_hi);
  d = _mm_movehl_ps(cd_hi, ab_hi);
}

inline void Lanes<4>::load_quads(const float* const* at, __m128& q0, __m128& q1, __m128& q2,
                                 __m128& q3) {
  q0 = _mm_loadu_ps(at[0]);
  q1 = _mm_loadu_ps(at[1]);
  q2 = _mm_loadu_ps(at[2]);
  q3 = _mm_loadu_ps(at[3]);
  transpose_quads(q0, q1, q2, q3);
}

inline void Lanes<4>::store_quads(float* const* at, __m128 q0, __m128 q1, __m128 q2,
                                  __m128 q3) {
  transpose_quads(q0, q1, q2, q3);
  _mm_storeu_ps(at[0], q0);
  _mm_storeu_ps(at[1], q1);
  _mm_storeu_ps(at[2], q2);
  _mm_storeu_ps(at[3], q3);
}

// Rows become columns: rows[i] lane j goes to rows[j] lane i. Moves only.
inline void transpose(__m128 (&rows)[4]) {
  _MM_TRANSPOSE4_PS(rows[0], rows[1], rows[2], rows[3]);
}

// Whether a mask is true in all its lanes, or in any.
inline bool all_lanes(__m128 mask) { return sign_mask(mask) == 0xf; }
inline bool any_lane(__m128 mask) { return sign_mask(mask) != 0; }

// Float compares, all false in a lane holding a NaN (ordered), as the SSE
// ones are: a mask of all-ones lanes where the relation holds.
inline __m128 less(__m128 a, __m128 b) { return _mm_cmplt_ps(a, b); }
inline __m128 greater(__m128 a, __m128 b) { return _mm_cmpgt_ps(a, b); }
inline __m128 greater_equal(__m128 a, __m128 b) { return _mm_cmpge_ps(a, b); }

// Lane l gets p[l][i]: one float from each of kLanes places.
template <int kLanes>
typename Lanes<kLanes>::Float gather(const float* const* p, std::size_t i);
template <>
inline __m128 gather<4>(const float* const* p, std::size_t i) {
  return _mm_setr_ps(p[0][i], p[1][i], p[2][i], p[3][i]);
}

// rows[l][2i] = lane l of a, rows[l][2i + 1] = lane l of b: a pair of
// floats into each lane's own row.
inline void store_pairs(float* const* rows, std::size_t i, __m128 a, __m128 b) {
  const __m128 ab01 = _mm_unpacklo_ps(a, b);  // a0 b0 a1 b1
  const __m128 ab23 = _mm_unpackhi_ps(a, b);
  _mm_storel_pi(reinterpret_cast<__m64*>(rows[0] + 2 * i), ab01);
  _mm_storeh_pi(reinterpret_cast<__m64*>(rows[1] + 2 * i), ab01);
  _mm_storel_pi(reinterpret_cast<__m64*>(rows[2] + 2 * i), ab23);
  _mm_storeh_pi(reinterpret_cast<__m64*>(rows[3] + 2 * i), ab23);
}

// out[2i] += y[i] and out[2i + 1] += y[i] for the lanes' i: a mono value
// added into both channels of interleaved stereo frames.
inline void add_to_both_channels(float* out, __m128 y) {
  _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), _mm_unpacklo_ps(y, y)));
  _mm_storeu_ps(out + 4, _mm_add_ps(_mm_loadu_ps(out + 4), _mm_unpackhi_ps(y, y)));
}

}  // namespace
}  // namespace tarvoku::lanes

#if defined(__AVX2__)
#include "lanes/lane_ops_avx2.h"
#endif
