// Floats below the smallest normal magnitude. Reverb and filter tails decay
// through them for a long time; every later stage that touches them (ours
// or a producer's effects) runs many times slower, and they are inaudible.
#pragma once

#include <cstdint>
#include <span>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace tarvoku {

// Replaces every subnormal sample by a zero of the same sign.
void flush_subnormals(std::span<float> samples);

#if defined(__SSE2__) || defined(_M_X64)
// flush_subnormals() of four floats, on their bits: a subnormal's magnitude
// bits are nonzero and below the smallest normal's, whatever mode the
// arithmetic runs in.
inline __m128 flush_subnormal_lanes(__m128 v) {
  const __m128i magnitude = _mm_set1_epi32(0x7fffffff);
  const __m128i bits = _mm_castps_si128(v);
  const __m128i m = _mm_and_si128(bits, magnitude);
  const __m128i sub = _mm_andnot_si128(_mm_cmpeq_epi32(m, _mm_setzero_si128()),
                                       _mm_cmplt_epi32(m, _mm_set1_epi32(0x00800000)));
  // A subnormal keeps its sign bit only.
  return _mm_castsi128_ps(_mm_andnot_si128(_mm_and_si128(sub, magnitude), bits));
}
#endif

std::size_t count_subnormals(std::span<const float> samples);

// While alive, this thread's float arithmetic flushes subnormal results and
// reads subnormal operands as zero (where the processor has such a mode);
// the previous mode comes back on destruction. No system call.
class ScopedFlushToZero {
 public:
  ScopedFlushToZero();
  ~ScopedFlushToZero();
  ScopedFlushToZero(const ScopedFlushToZero&) = delete;
  ScopedFlushToZero& operator=(const ScopedFlushToZero&) = delete;

 private:
  std::uint64_t saved_ = 0;
};

}  // namespace tarvoku
