// Subnormal floats flushed on their bits, and the processor's flush mode.
#include "tarvoku/subnormals.h"

#include <bit>
#include <cmath>
#include <limits>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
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
  // On the bits, whatever mode the arithmetic runs in: a subnormal's
  // magnitude bits are nonzero and below the smallest normal's, and it keeps
  // its sign bit only. Branch-free, so the compiler runs it in vectors.
  for (float& x : samples) {
    const auto bits = std::bit_cast<std::uint32_t>(x);
    const std::uint32_t m = bits & 0x7fffffffu;
    const bool sub = m != 0 && m < 0x00800000u;
    x = std::bit_cast<float>(sub ? bits & 0x80000000u : bits);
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
