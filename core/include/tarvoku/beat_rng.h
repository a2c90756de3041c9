// The one random stream of a beat: 32-bit xorshift (13, 17, 5).
#pragma once

#include <cstdint>

namespace tarvoku {

struct BeatRng {
  std::uint32_t state = 1;  // never 0

  std::uint32_t next_u32() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }

  // [0, 1) with 24-bit resolution.
  float next_f32() { return static_cast<float>(next_u32() >> 8) * 5.9604645e-8f; }

  // The float product can round up to exactly n, hence the modulo.
  std::uint64_t next_index(std::uint64_t n) {
    const float u = next_f32();
    const auto i = static_cast<std::uint64_t>(u * static_cast<float>(n));
    return n == 0 ? 0 : i % n;
  }

  std::int32_t next_int_in(std::int32_t lo, std::int32_t hi) {
    return lo + static_cast<std::int32_t>(
                    next_index(static_cast<std::uint64_t>(static_cast<std::int64_t>(hi) - lo + 1)));
  }

  std::uint32_t coin() { return static_cast<std::uint32_t>(next_f32() * 2.0f) & 1u; }
};

}  // namespace tarvoku
