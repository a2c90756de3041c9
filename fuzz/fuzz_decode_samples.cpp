// Any byte string decodes without fault. Checks: exactly N samples, each
// an integer over 32768; missing bytes read as zero; and a decoded signal
// in 16-bit range packs and decodes back to itself; decoding between the
// stream's own seek points gives the same floats.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tarvoku/sample_codec.h"
#include "tarvoku/sample_packer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> input(data, data + size);
  if (size >= 4) {
    // Keep the sample count in proportion to the input so that no run
    // allocates gigabytes: a few bits per sample, plus room for a
    // truncated tail.
    std::uint32_t n = static_cast<std::uint32_t>(input[0]) | (static_cast<std::uint32_t>(input[1]) << 8) |
                      (static_cast<std::uint32_t>(input[2]) << 16) |
                      (static_cast<std::uint32_t>(input[3]) << 24);
    n %= static_cast<std::uint32_t>(4096 + 4 * size);
    for (int b = 0; b < 4; ++b) {
      input[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(n >> (8 * b));
    }
  }

  const auto decoded = tarvoku::decode_samples(input);
  if (size < 4) {
    if (decoded) std::abort();
    return 0;
  }
  if (!decoded) std::abort();
  const std::uint32_t n = static_cast<std::uint32_t>(input[0]) | (static_cast<std::uint32_t>(input[1]) << 8) |
                          (static_cast<std::uint32_t>(input[2]) << 16) |
                          (static_cast<std::uint32_t>(input[3]) << 24);
  if (decoded->size() != n) std::abort();

  bool in_range = true;
  std::vector<std::int32_t> ints;
  ints.reserve(n);
  for (const float s : *decoded) {
    const float scaled = s * 32768.0f;
    if (!std::isfinite(s) || scaled != std::trunc(scaled)) std::abort();
    in_range = in_range && scaled >= -32768.0f && scaled <= 32767.0f;
    if (in_range) ints.push_back(static_cast<std::int32_t>(scaled));
  }

  std::vector<std::uint8_t> padded = input;
  padded.resize(size + 64, 0);
  if (tarvoku::decode_samples(padded) != decoded) std::abort();

  if (tarvoku::decode_samples(input, tarvoku::find_seek_points(input, 2), 1) != decoded) std::abort();

  if (in_range) {
    if (tarvoku::decode_samples(tarvoku::pack_samples(ints)) != decoded) std::abort();
  }
  return 0;
}
