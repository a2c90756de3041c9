#include "sample_codec.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace tarvoku {
namespace {

constexpr std::size_t kHeaderBytes = 4;
constexpr std::size_t kBlockSamples = 256;
constexpr int kEscapeOnes = 24;
constexpr int kEscapeBits = 20;

// MSB-first bit reader over a 64-bit accumulator. The next bit is the top bit
// of `bits`; `count` of them are valid. Bytes at or past the end read as zero.
struct BitReader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;  // next byte to load
  std::uint64_t bits = 0;
  int count = 0;

  // Tops the accumulator up to at least 56 valid bits. Away from the end it
  // loads eight bytes at once; the bits below `count` it ORs in are the true
  // next bits, so loading them again on the next refill changes nothing.
  void refill() {
    if (pos + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, data + pos, 8);
      if constexpr (std::endian::native == std::endian::little) {
        word = __builtin_bswap64(word);
      }
      bits |= word >> count;
      const int whole = (63 - count) >> 3;
      pos += static_cast<std::size_t>(whole);
      count += whole * 8;
      return;
    }
    while (count <= 56) {
      const std::uint64_t byte = pos < size ? data[pos] : 0;
      bits |= byte << (56 - count);
      ++pos;
      count += 8;
    }
  }

  // Takes n bits (0 < n < 64) already present in the accumulator.
  std::uint32_t take(int n) {
    const auto value = static_cast<std::uint32_t>(bits >> (64 - n));
    bits <<= n;
    count -= n;
    return value;
  }
};

}  // namespace

std::optional<std::vector<float>> decode_samples(std::span<const std::uint8_t> encoded) {
  if (encoded.size() < kHeaderBytes) {
    return std::nullopt;
  }
  const std::uint32_t n = static_cast<std::uint32_t>(encoded[0]) |
                          (static_cast<std::uint32_t>(encoded[1]) << 8) |
                          (static_cast<std::uint32_t>(encoded[2]) << 16) |
                          (static_cast<std::uint32_t>(encoded[3]) << 24);
  std::vector<float> out(n);
  if (n == 0) {
    return out;
  }

  BitReader reader{encoded.data(), encoded.size(), kHeaderBytes};
  // Wrapping 32-bit predictor state, kept unsigned so overflow is defined.
  std::uint32_t prev = 0;
  std::uint32_t before = 0;
  float* dst = out.data();
  std::size_t remaining = n;

  while (remaining > 0) {
    reader.refill();
    const int k = static_cast<int>(reader.take(5));
    const std::size_t block = remaining < kBlockSamples ? remaining : kBlockSamples;
    for (std::size_t i = 0; i < block; ++i) {
      // A code word is at most 24 + 1 + 31 = 56 bits, so one refill covers it.
      reader.refill();
      int q = std::countl_one(reader.bits);
      std::uint32_t u;
      if (q < kEscapeOnes) {
        // Drop the ones and the zero, then read k bits; the double shift
        // keeps k = 0 well-defined and yields 0.
        const std::uint64_t rest = reader.bits << (q + 1);
        const auto r = static_cast<std::uint32_t>((rest >> (63 - k)) >> 1);
        u = (static_cast<std::uint32_t>(q) << k) | r;
        const int used = q + 1 + k;
        reader.bits = rest << k;
        reader.count -= used;
      } else {
        reader.bits <<= kEscapeOnes;
        reader.count -= kEscapeOnes;
        u = reader.take(kEscapeBits);
      }
      const std::uint32_t e = (u >> 1) ^ (0u - (u & 1u));
      const std::uint32_t x = e + 2u * prev - before;
      before = prev;
      prev = x;
      *dst++ = static_cast<float>(static_cast<std::int32_t>(x)) * (1.0f / 32768.0f);
    }
    remaining -= block;
  }
  return out;
}

}  // namespace tarvoku
