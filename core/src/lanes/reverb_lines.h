// The reverb's delay lines as its lane kernels see them: the comb lengths and
// the block within which no line wraps, and a channel's lines and states as
// plain pointers.
#pragma once

#include <array>
#include <cstddef>

namespace tarvoku::detail {

constexpr std::array<float, 8> kCombMs{29.7f, 37.1f, 41.1f, 43.7f, 31.3f, 34.7f, 46.3f, 49.9f};
constexpr std::size_t kCombs = kCombMs.size();
constexpr std::size_t kAllpasses = 2;
constexpr std::size_t kLines = kCombs + kAllpasses;
constexpr std::size_t kReverbBlock = 256;

// A channel's lines and states as plain pointers, for the lane kernels.
struct ReverbLines {
  float* const* line;
  const std::size_t* length;
  std::size_t* index;
  float* state;
  const float* feedback;
  float damping;
  std::size_t predelay;
};

}  // namespace tarvoku::detail
