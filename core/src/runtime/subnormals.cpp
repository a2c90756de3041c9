#include "tarvoku/subnormals.h"

#include <cmath>
#include <limits>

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
  for (; i + 4 <= samples.size(); i += 4) _mm_storeu_ps(x + i, flush_subnormal_lanes(_mm_loadu_ps(x + i)));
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
