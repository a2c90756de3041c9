// Decoding SampleCodec streams into float samples, in one pass or between
// seek points side by side.
#include "tarvoku/sample_codec.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "tarvoku/parallel.h"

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

namespace {

std::size_t block_count(std::uint32_t n) { return (std::size_t{n} + kBlockSamples - 1) / kBlockSamples; }

// The bits taken so far: the reader has loaded every bit before byte `pos`
// and holds `count` of them untaken.
std::uint64_t bit_of(const BitReader& reader) {
  return std::uint64_t{reader.pos} * 8 - static_cast<std::uint64_t>(reader.count);
}

BitReader reader_at(std::span<const std::uint8_t> encoded, std::uint64_t bit) {
  BitReader reader{encoded.data(), encoded.size(), static_cast<std::size_t>(bit / 8)};
  if (bit % 8 != 0) {
    reader.refill<false>();
    reader.take(static_cast<int>(bit % 8));
  }
  return reader;
}

// Blocks [first, last) of a stream of n samples, into their place in `out`.
// `at_block` sees the reader and predictor before each block.
template <class AtBlock>
void decode_blocks(BitReader& reader, Predictor& p, std::size_t first, std::size_t last, std::uint32_t n,
                   float* out, AtBlock&& at_block) {
  float* dst = out + first * kBlockSamples;
  for (std::size_t b = first; b < last; ++b) {
    at_block(b, reader, p);
    const std::size_t block = std::min(kBlockSamples, std::size_t{n} - b * kBlockSamples);
    if (reader.pos + kBlockReach <= reader.size) {
      dst = decode_block<true>(reader, p, block, dst);
    } else {
      dst = decode_block<false>(reader, p, block, dst);
    }
  }
}

void put_le(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint64_t get_le(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= std::uint64_t{p[i]} << (8 * i);
  return v;
}

constexpr std::uint8_t kTableMagic[4] = {'T', 'K', 'S', 'P'};
constexpr std::size_t kTableHeader = 12;
constexpr std::size_t kPointBytes = 16;

}  // namespace

std::optional<std::vector<float>> decode_samples(std::span<const std::uint8_t> encoded) {
  const std::optional<std::uint32_t> count = encoded_sample_count(encoded);
  if (!count) {
    return std::nullopt;
  }
  std::vector<float> out(*count);
  BitReader reader{encoded.data(), encoded.size(), kHeaderBytes};
  Predictor predictor;
  decode_blocks(reader, predictor, 0, block_count(*count), *count, out.data(), [](auto&&...) {});
  return out;
}

SeekTable find_seek_points(std::span<const std::uint8_t> encoded, std::uint32_t spacing) {
  SeekTable table;
  table.spacing = spacing;
  const std::optional<std::uint32_t> count = encoded_sample_count(encoded);
  if (!count || spacing == 0) return table;
  std::vector<float> out(*count);
  BitReader reader{encoded.data(), encoded.size(), kHeaderBytes};
  Predictor predictor;
  decode_blocks(reader, predictor, 0, block_count(*count), *count, out.data(),
                [&](std::size_t b, const BitReader& r, const Predictor& p) {
                  if (b > 0 && b % spacing == 0) table.points.push_back({bit_of(r), p.prev, p.before});
                });
  return table;
}

std::vector<std::uint8_t> seek_table_bytes(const SeekTable& table) {
  std::vector<std::uint8_t> out(std::begin(kTableMagic), std::end(kTableMagic));
  put_le(out, table.spacing, 4);
  put_le(out, table.points.size(), 4);
  for (const SeekPoint& point : table.points) {
    put_le(out, point.bit, 8);
    put_le(out, point.prev, 4);
    put_le(out, point.before, 4);
  }
  return out;
}

std::optional<SeekTable> parse_seek_table(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kTableHeader || std::memcmp(bytes.data(), kTableMagic, 4) != 0) return std::nullopt;
  SeekTable table;
  table.spacing = static_cast<std::uint32_t>(get_le(bytes.data() + 4, 4));
  const std::uint64_t points = get_le(bytes.data() + 8, 4);
  if (table.spacing == 0 || bytes.size() != kTableHeader + points * kPointBytes) return std::nullopt;
  for (const std::uint8_t* p = bytes.data() + kTableHeader; p != bytes.data() + bytes.size(); p += kPointBytes) {
    table.points.push_back({get_le(p, 8), static_cast<std::uint32_t>(get_le(p + 8, 4)),
                            static_cast<std::uint32_t>(get_le(p + 12, 4))});
  }
  return table;
}

std::optional<std::vector<float>> decode_samples(std::span<const std::uint8_t> encoded,
                                                 const SeekTable& table, unsigned threads) {
  const std::optional<std::uint32_t> count = encoded_sample_count(encoded);
  if (!count) return std::nullopt;
  const std::size_t blocks = block_count(*count);
  // Points where this stream's would be: one per `spacing` blocks after
  // the first, rising, inside the bytes.
  bool fits = table.spacing > 0 && !table.points.empty() && table.points.size() == (blocks - 1) / table.spacing;
  std::uint64_t last_bit = kHeaderBytes * 8;
  for (std::size_t i = 0; fits && i < table.points.size(); ++i) {
    fits = table.points[i].bit > last_bit && table.points[i].bit <= std::uint64_t{encoded.size()} * 8;
    last_bit = table.points[i].bit;
  }
  if (!fits) return decode_samples(encoded);

  std::vector<float> out(*count);
  const std::size_t parts = table.points.size() + 1;
  std::vector<char> joins(parts, 1);  // each written by its own part
  parallel_for(parts, threads, [&](std::size_t part) {
    BitReader reader{encoded.data(), encoded.size(), kHeaderBytes};
    Predictor predictor;
    if (part > 0) {
      const SeekPoint& from = table.points[part - 1];
      reader = reader_at(encoded, from.bit);
      predictor = {from.prev, from.before};
    }
    const std::size_t first = part * table.spacing;
    decode_blocks(reader, predictor, first, std::min(blocks, first + table.spacing), *count, out.data(),
                  [](auto&&...) {});
    if (part + 1 < parts) {
      const SeekPoint& next = table.points[part];
      joins[part] = bit_of(reader) == next.bit && predictor.prev == next.prev && predictor.before == next.before;
    }
  });
  for (const char join : joins) {
    if (!join) return decode_samples(encoded);
  }
  return out;
}

}  // namespace tarvoku
