// SampleCodec: block-adaptive Rice code of second-order prediction residuals
// over 16-bit-range integers. This is the decoding half, used by the engine,
// with the seek points that let one stream decode on several cores.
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

// Where decoding may start without the blocks before: a block's first bit,
// counted from the start of the encoded bytes (header included), and the
// two predictor values there.
struct SeekPoint {
  std::uint64_t bit = 0;
  std::uint32_t prev = 0;
  std::uint32_t before = 0;
  bool operator==(const SeekPoint&) const = default;
};

// The seek points of a stream at blocks spacing, 2 * spacing, ... A stream
// has no bit alignment, so they can only be found by decoding it once; the
// embedded set's table is kept beside it.
struct SeekTable {
  std::uint32_t spacing = 0;
  std::vector<SeekPoint> points;
  bool operator==(const SeekTable&) const = default;
};

// Blocks between the embedded set's seek points (16384 samples): about 230
// parts, plenty for every core, and under 4 KB of table.
inline constexpr std::uint32_t kSeekPointSpacing = 64;

// Decodes the whole stream once, noting a point every `spacing` blocks
// (spacing > 0). Empty points for an input shorter than its header.
SeekTable find_seek_points(std::span<const std::uint8_t> encoded, std::uint32_t spacing);

// The table as bytes: "TKSP", the spacing and the number of points (32
// bits each), then per point its bit (64 bits), prev and before (32 bits),
// all little-endian. parse_seek_table() takes exactly that back, or nullopt.
std::vector<std::uint8_t> seek_table_bytes(const SeekTable& table);
std::optional<SeekTable> parse_seek_table(std::span<const std::uint8_t> bytes);

// The same floats as decode_samples(encoded), the parts between the
// table's points decoded side by side on up to `threads` (0: one per core).
// Each part must end exactly where the next one starts, bit and predictor;
// a table that is not the stream's (another stream's, or damaged) is found
// out so, and the stream is then decoded from the start in one pass.
std::optional<std::vector<float>> decode_samples(std::span<const std::uint8_t> encoded,
                                                 const SeekTable& table, unsigned threads = 0);

}  // namespace tarvoku
