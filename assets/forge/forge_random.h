// Seeded noise for the synthesised recordings: the same seed, the same bytes.
#pragma once

#include <cstdint>

namespace tarvoku::forge {

struct ForgeRandom {
  std::uint32_t state;
  explicit ForgeRandom(std::uint32_t seed) : state(seed == 0 ? 0x9E3779B9u : seed) {}
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  double uniform() { return static_cast<double>(next()) / 4294967296.0; }  // [0, 1)
  double bipolar() { return 2.0 * uniform() - 1.0; }                       // [-1, 1)
};

// Noise low-passed by a one-pole filter and scaled to about unit deviation:
// the slow wander of pitch, loudness and vibrato.
struct SmoothNoise {
  ForgeRandom random;
  double coeff;
  double scale;
  double value = 0.0;
  SmoothNoise(std::uint32_t seed, double cutoff_hz, double rate);
  double next() {
    value += coeff * (random.bipolar() - value);
    return value * scale;
  }
};

}  // namespace tarvoku::forge
