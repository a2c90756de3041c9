// SampleCodec: block-adaptive Rice code of second-order prediction residuals
// over 16-bit-range integers. This is the decoding half, used by the engine.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tarvoku {

// Decodes a whole SampleCodec stream into floats (x / 32768).
// Returns nullopt when the input is shorter than its 4-byte header; a stream
// that ends early is not an error (missing bytes read as zero).
std::optional<std::vector<float>> decode_samples(std::span<const std::uint8_t> encoded);

// The number of samples the stream's header announces, without decoding;
// nullopt as for decode_samples().
std::optional<std::uint32_t> encoded_sample_count(std::span<const std::uint8_t> encoded);

}  // namespace tarvoku
