// Decoding SampleCodec streams into float samples.
#include "tarvoku/sample_codec.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace tarvoku {
namespace {

constexpr std::size_t kHeaderBytes = 4;
constexpr std::size_t kBlockSamples = 256;
constexpr int kEscapeOnes = 24;
constexpr int kEscapeBits = 20;

std::uint64_t load_be64(const std::uint8_t* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::little) {
#if defined(__GNUC__) || defined(__clang__)
    word = __builtin_bswap64(word);
#else
    std::uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i) {
      swapped = (swapped << 8) | ((word >> (8 * i)) & 0xFF);
    }
    word = swapped;
#endif
  }
  return word;
}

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
  // kInside: the caller has checked that eight bytes at pos exist.
  template <bool kInside>
  void refill() {
    if (kInside || pos + 8 <= size) {
      bits |= load_be64(data + pos) >> count;
      pos += static_cast<std::size_t>((63 - count) >> 3);
      count |= 56;  // = count + 8 * whole bytes taken, for count in 0..63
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

// A block reads at most 5 + 256 * 56 bits (1793 bytes); with this much input
// left past the reader it cannot reach the end, refills included.
constexpr std::size_t kBlockReach = 1800 + 8;

struct Predictor {
  std::uint32_t prev = 0;  // wrapping 32-bit state, unsigned so overflow is defined
  std::uint32_t before = 0;
};

template <bool kInside>
float* decode_block(BitReader& reader, Predictor& p, std::size_t block, float* dst) {
  reader.refill<kInside>();
  const int k = static_cast<int>(reader.take(5));
  std::uint64_t bits = reader.bits;
  int count = reader.count;
  std::uint32_t prev = p.prev;
  std::uint32_t before = p.before;
  for (std::size_t i = 0; i < block; ++i) {
    // A code word is at most 24 + 1 + 31 = 56 bits, so one refill covers it.
    reader.bits = bits;
    reader.count = count;
    reader.refill<kInside>();
    bits = reader.bits;
    count = reader.count;
    // Leading ones, capped at 24 by a zero planted at bit 24 of the inverted
    // word; that also keeps the count's argument non-zero.
    const int q = std::countl_zero(~bits | (std::uint64_t{1} << 39));
    std::uint32_t u;
    if (q < kEscapeOnes) [[likely]] {
      // Drop the ones and the zero, then read k bits; the double shift keeps
      // k = 0 well-defined and yields 0.
      const std::uint64_t rest = bits << (q + 1);
      u = (static_cast<std::uint32_t>(q) << k) |
          static_cast<std::uint32_t>((rest >> (63 - k)) >> 1);
      bits = rest << k;
      count -= q + 1 + k;
    } else {
      u = static_cast<std::uint32_t>((bits << kEscapeOnes) >> (64 - kEscapeBits));
      bits <<= kEscapeOnes + kEscapeBits;
      count -= kEscapeOnes + kEscapeBits;
    }
    const std::uint32_t e = (u >> 1) ^ (0u - (u & 1u));
    const std::uint32_t x = e + 2u * prev - before;
    before = prev;
    prev = x;
    *dst++ = static_cast<float>(static_cast<std::int32_t>(x)) * (1.0f / 32768.0f);
  }
  reader.bits = bits;
  reader.count = count;
  p.prev = prev;
  p.before = before;
  return dst;
}

}  // namespace

std::optional<std::uint32_t> encoded_sample_count(std::span<const std::uint8_t> encoded) {
  if (encoded.size() < kHeaderBytes) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(encoded[0]) | (static_cast<std::uint32_t>(encoded[1]) << 8) |
         (static_cast<std::uint32_t>(encoded[2]) << 16) |
         (static_cast<std::uint32_t>(encoded[3]) << 24);
}

std::optional<std::vector<float>> decode_samples(std::span<const std::uint8_t> encoded) {
  const std::optional<std::uint32_t> count = encoded_sample_count(encoded);
  if (!count) {
    return std::nullopt;
  }
  const std::uint32_t n = *count;
  std::vector<float> out(n);
  if (n == 0) {
    return out;
  }

  BitReader reader{encoded.data(), encoded.size(), kHeaderBytes};
  Predictor predictor;
  float* dst = out.data();
  for (std::size_t remaining = n; remaining > 0;) {
    const std::size_t block = remaining < kBlockSamples ? remaining : kBlockSamples;
    if (reader.pos + kBlockReach <= reader.size) {
      dst = decode_block<true>(reader, predictor, block, dst);
    } else {
      dst = decode_block<false>(reader, predictor, block, dst);
    }
    remaining -= block;
  }
  return out;
}

}  // namespace tarvoku
