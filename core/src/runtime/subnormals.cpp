// Subnormal floats flushed on their bits, and the processor's flush mode.
#include "tarvoku/subnormals.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace tarvoku {

namespace {

// A subnormal's magnitude bits are nonzero and below the smallest normal's;
// it keeps its sign bit only.
std::uint32_t flushed_bits(std::uint32_t bits) {
  const std::uint32_t magnitude = bits & 0x7fffffffu;
  return magnitude != 0 && magnitude < 0x00800000u ? bits & 0x80000000u : bits;
}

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
  // On the bits, whatever mode the arithmetic runs in. Four at a time in a
  // block the compiler turns into one vector step (SSE2, NEON) at -O2 too.
  float* x = samples.data();
  const std::size_t n = samples.size();
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    std::uint32_t bits[4];
    std::memcpy(bits, x + i, sizeof bits);
    for (std::uint32_t& b : bits) b = flushed_bits(b);
    std::memcpy(x + i, bits, sizeof bits);
  }
  for (; i < n; ++i) x[i] = std::bit_cast<float>(flushed_bits(std::bit_cast<std::uint32_t>(x[i])));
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
