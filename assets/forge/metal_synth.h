// Percussion no packaged recording has: struck metal and an 808-style boom.
#pragma once

#include <cstddef>
#include <vector>

namespace tarvoku::forge {

// A struck anvil: bright, long-ringing inharmonic partials and a hard strike.
std::vector<float> synthesize_anvil(std::size_t frames, double rate);
// A brake drum: lower, denser, shorter clang.
std::vector<float> synthesize_brake_drum(std::size_t frames, double rate);
// A long sine boom with a falling pitch, a click and soft saturation.
std::vector<float> synthesize_boom(std::size_t frames, double rate);

}  // namespace tarvoku::forge
