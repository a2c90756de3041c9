// Floats below the smallest normal magnitude. Reverb and filter tails decay
// through them for a long time; every later stage that touches them (ours
// or a producer's effects) runs many times slower, and they are inaudible.
#pragma once

#include <cstdint>
#include <span>

namespace tarvoku {

// Replaces every subnormal sample by a zero of the same sign.
void flush_subnormals(std::span<float> samples);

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
