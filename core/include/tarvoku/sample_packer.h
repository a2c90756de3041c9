// The packing half of SampleCodec: a build-time tool, not part of the plug-in.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tarvoku {

// Encodes integer samples (16-bit range) by the packing rule: 256-sample
// blocks, the cheapest Rice parameter per block (ties to the smaller),
// escapes for quotients of 24 and above.
std::vector<std::uint8_t> pack_samples(std::span<const std::int32_t> samples);

}  // namespace tarvoku
