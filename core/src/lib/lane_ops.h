// Float and integer operations on SIMD registers, one name for every width:
// __m128 (four lanes, SSE2, every x86-64 processor) and, in the translation
// units built for AVX2 (core/src/wide), __m256 (eight lanes). A kernel
// written once as a template over the float register type does in each lane
// exactly the IEEE operations it spells out, in that order, whatever the
// width, so both widths give the same bits.
//
// Everything here is in an anonymous namespace, and so must be the kernels
// built on it: each translation unit gets its own copy, compiled for its own
// instruction set. A shared (weak) copy would let the linker keep the AVX2
// build of a four-lane function, which faults on a processor without AVX2.
#pragma once

#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define TARVOKU_LANE_OPS 1
#else
#define TARVOKU_LANE_OPS 0
#endif

#if TARVOKU_LANE_OPS && defined(__AVX2__)
#include <immintrin.h>
#define TARVOKU_LANE_OPS_WIDE 1
#else
#define TARVOKU_LANE_OPS_WIDE 0
#endif

#if TARVOKU_LANE_OPS

namespace tarvoku::lanes {
namespace {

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

#if TARVOKU_LANE_OPS_WIDE

template <>
struct Lanes<8> {
  using Float = __m256;
  using Int = __m256i;
  static constexpr int kWidth = 8;
  static __m256 splat(float v) { return _mm256_set1_ps(v); }
  static __m256i splat_int(std::int32_t v) { return _mm256_set1_epi32(v); }
  static __m256 load(const float* p) { return _mm256_loadu_ps(p); }
  static void store(float* p, __m256 v) { _mm256_storeu_ps(p, v); }
};

inline __m256 add(__m256 a, __m256 b) { return _mm256_add_ps(a, b); }
inline __m256 sub(__m256 a, __m256 b) { return _mm256_sub_ps(a, b); }
inline __m256 mul(__m256 a, __m256 b) { return _mm256_mul_ps(a, b); }
inline __m256 div(__m256 a, __m256 b) { return _mm256_div_ps(a, b); }
inline __m256 bit_and(__m256 a, __m256 b) { return _mm256_and_ps(a, b); }
inline __m256 bit_or(__m256 a, __m256 b) { return _mm256_or_ps(a, b); }
inline __m256 bit_xor(__m256 a, __m256 b) { return _mm256_xor_ps(a, b); }
inline __m256 and_not(__m256 a, __m256 b) { return _mm256_andnot_ps(a, b); }
inline __m256 select(__m256 mask, __m256 yes, __m256 no) {
  return _mm256_or_ps(_mm256_and_ps(mask, yes), _mm256_andnot_ps(mask, no));
}
inline int sign_mask(__m256 v) { return _mm256_movemask_ps(v); }
inline __m256 as_float(__m256i v) { return _mm256_castsi256_ps(v); }
inline __m256i as_int(__m256 v) { return _mm256_castps_si256(v); }
inline __m256i truncate(__m256 v) { return _mm256_cvttps_epi32(v); }
inline __m256 to_float(__m256i v) { return _mm256_cvtepi32_ps(v); }

inline __m256i add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
inline __m256i sub(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }
inline __m256i bit_and(__m256i a, __m256i b) { return _mm256_and_si256(a, b); }
inline __m256i bit_or(__m256i a, __m256i b) { return _mm256_or_si256(a, b); }
inline __m256i and_not(__m256i a, __m256i b) { return _mm256_andnot_si256(a, b); }
inline __m256i less(__m256i a, __m256i b) { return _mm256_cmpgt_epi32(b, a); }
inline __m256i greater(__m256i a, __m256i b) { return _mm256_cmpgt_epi32(a, b); }
inline __m256i equal(__m256i a, __m256i b) { return _mm256_cmpeq_epi32(a, b); }
template <int kBits>
inline __m256i shift_left(__m256i v) { return _mm256_slli_epi32(v, kBits); }
template <int kBits>
inline __m256i shift_right_signed(__m256i v) { return _mm256_srai_epi32(v, kBits); }

#endif

// Whether a mask is true in all its lanes, or in any.
inline bool all_lanes(__m128 mask) { return sign_mask(mask) == 0xf; }
inline bool any_lane(__m128 mask) { return sign_mask(mask) != 0; }
#if TARVOKU_LANE_OPS_WIDE
inline bool all_lanes(__m256 mask) { return sign_mask(mask) == 0xff; }
inline bool any_lane(__m256 mask) { return sign_mask(mask) != 0; }
#endif

}  // namespace
}  // namespace tarvoku::lanes

#endif
