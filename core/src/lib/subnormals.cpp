#include "subnormals.h"

#include <cmath>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace tarvoku {

namespace {

bool is_subnormal(float x) {
  // Written without fpclassify so the loop stays a compare and a select.
  const float a = std::fabs(x);
  return a < std::numeric_limits<float>::min() && a != 0.0f;
}

#if defined(__SSE__) || defined(_M_X64)
constexpr unsigned kFlushToZero = 0x8000;     // MXCSR.FTZ
constexpr unsigned kDenormalsAreZero = 0x0040;  // MXCSR.DAZ
#elif defined(__aarch64__)
constexpr std::uint64_t kFlushToZero = std::uint64_t{1} << 24;  // FPCR.FZ
#endif

}  // namespace

void flush_subnormals(std::span<float> samples) {
  float* x = samples.data();
  std::size_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
  // Four at a time on the bits: a subnormal's magnitude bits are nonzero and
  // below the smallest normal's, whatever mode the arithmetic runs in.
  const __m128i magnitude = _mm_set1_epi32(0x7fffffff);
  const __m128i smallest_normal = _mm_set1_epi32(0x00800000);
  const __m128i zero = _mm_setzero_si128();
  for (; i + 4 <= samples.size(); i += 4) {
    const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
    const __m128i m = _mm_and_si128(bits, magnitude);
    const __m128i sub = _mm_andnot_si128(_mm_cmpeq_epi32(m, zero), _mm_cmplt_epi32(m, smallest_normal));
    // A subnormal keeps its sign bit only.
    const __m128i flushed = _mm_andnot_si128(_mm_and_si128(sub, magnitude), bits);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(x + i), flushed);
  }
#endif
  for (; i < samples.size(); ++i) {
    if (is_subnormal(x[i])) x[i] = std::copysign(0.0f, x[i]);
  }
}

std::size_t count_subnormals(std::span<const float> samples) {
  std::size_t n = 0;
  for (const float x : samples) n += is_subnormal(x) ? 1 : 0;
  return n;
}

// Out of line on purpose: a call the compiler cannot see into keeps the
// arithmetic of the guarded code from moving across the mode change.
ScopedFlushToZero::ScopedFlushToZero() {
#if defined(__SSE__) || defined(_M_X64)
  saved_ = _mm_getcsr();
  _mm_setcsr(static_cast<unsigned>(saved_) | kFlushToZero | kDenormalsAreZero);
#elif defined(__aarch64__)
  std::uint64_t fpcr = 0;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
  saved_ = fpcr;
  fpcr |= kFlushToZero;
  __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr));
#endif
}

ScopedFlushToZero::~ScopedFlushToZero() {
#if defined(__SSE__) || defined(_M_X64)
  _mm_setcsr(static_cast<unsigned>(saved_));
#elif defined(__aarch64__)
  __asm__ __volatile__("msr fpcr, %0" : : "r"(saved_));
#endif
}

}  // namespace tarvoku
