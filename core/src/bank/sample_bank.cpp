// Parsing the manifest and building the bank from the embedded set.
#include "tarvoku/sample_bank.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>

#include "tarvoku/embedded_assets.h"
#include "tarvoku/sample_codec.h"

namespace tarvoku {
namespace {

// Byte length of the white-space character starting at s[i], or 0 when s[i]
// starts anything else. White space is the Unicode White_Space set, read from
// its UTF-8 form; a byte sequence that is not valid UTF-8 is never white space.
std::size_t whitespace_length(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D)) {
    return 1;
  }
  const auto at = [&](std::size_t j) {
    return i + j < s.size() ? static_cast<unsigned char>(s[i + j]) : 0u;
  };
  if (b0 == 0xC2) {  // U+0085, U+00A0
    const unsigned b1 = at(1);
    return b1 == 0x85 || b1 == 0xA0 ? 2 : 0;
  }
  if (b0 == 0xE1) {  // U+1680
    return at(1) == 0x9A && at(2) == 0x80 ? 3 : 0;
  }
  if (b0 == 0xE2) {
    const unsigned b1 = at(1);
    const unsigned b2 = at(2);
    if (b1 == 0x80) {
      // U+2000..U+200A, U+2028, U+2029, U+202F
      if ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) {
        return 3;
      }
      return 0;
    }
    return b1 == 0x81 && b2 == 0x9F ? 3 : 0;  // U+205F
  }
  if (b0 == 0xE3) {  // U+3000
    return at(1) == 0x80 && at(2) == 0x80 ? 3 : 0;
  }
  return 0;
}

// Splits a line into at most `max_fields` fields at runs of white space.
// Returns the number found.
template <std::size_t max_fields>
std::size_t split_fields(std::string_view line, std::string_view (&fields)[max_fields]) {
  std::size_t found = 0;
  std::size_t i = 0;
  while (i < line.size() && found < max_fields) {
    if (const std::size_t ws = whitespace_length(line, i); ws > 0) {
      i += ws;
      continue;
    }
    const std::size_t start = i;
    while (i < line.size() && whitespace_length(line, i) == 0) {
      ++i;
    }
    fields[found++] = line.substr(start, i - start);
  }
  return found;
}

// A decimal float read straight to 32 bits (one rounding). An optional "+"
// is accepted like the "-" that from_chars already takes; the whole field
// must be the number. Values outside the float range (too large, or too
// small to tell from zero), infinities and NaN fail: a pitch like that would
// turn every note of its row into NaN.
std::optional<float> parse_float(std::string_view field) {
  if (!field.empty() && field.front() == '+') {
    field.remove_prefix(1);
    if (field.empty() || field.front() == '-' || field.front() == '+') {
      return std::nullopt;
    }
  }
  float value = 0.0f;
  const char* end = field.data() + field.size();
  const auto [ptr, ec] = std::from_chars(field.data(), end, value);
  if (ec != std::errc{} || ptr != end || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// An unsigned 64-bit decimal: an optional single "+", then digits only.
std::optional<std::uint64_t> parse_u64(std::string_view field) {
  if (!field.empty() && field.front() == '+') {
    field.remove_prefix(1);
  }
  if (field.empty()) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char c : field) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) {
      return std::nullopt;
    }
    value = value * 10 + digit;
  }
  return value;
}

std::optional<SampleEntry> parse_row(std::string_view line, std::uint64_t sample_count) {
  std::string_view fields[4];
  if (split_fields(line, fields) < 4) {
    return std::nullopt;
  }
  const auto pitch = parse_float(fields[1]);
  const auto offset = parse_u64(fields[2]);
  const auto length = parse_u64(fields[3]);
  if (!pitch || !offset || !length) {
    return std::nullopt;
  }
  // offset + length <= sample_count, without overflowing the sum.
  if (*offset > sample_count || *length > sample_count - *offset) {
    return std::nullopt;
  }
  return SampleEntry{std::string(fields[0]), *offset, *length, *pitch};
}

}  // namespace

std::vector<SampleEntry> parse_manifest(std::string_view text, std::uint64_t sample_count) {
  std::vector<SampleEntry> entries;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    const std::size_t stop = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(start, stop - start);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (auto entry = parse_row(line, sample_count)) {
      entries.push_back(std::move(*entry));
    }
    if (lf == std::string_view::npos) {
      break;
    }
    start = lf + 1;
  }
  return entries;
}

std::vector<const SampleEntry*> entries_named(const SampleBank& bank, std::string_view name) {
  std::vector<const SampleEntry*> found;
  for (const SampleEntry& entry : bank.entries) {
    if (entry.name == name) {
      found.push_back(&entry);
    }
  }
  return found;
}

const SampleEntry* nearest_entry(const SampleBank& bank, std::string_view name, float pitch) {
  const SampleEntry* best = nullptr;
  float best_distance = 0.0f;
  for (const SampleEntry& entry : bank.entries) {
    if (entry.name != name) {
      continue;
    }
    const float distance = std::fabs(entry.root_pitch - pitch);
    if (best == nullptr || distance < best_distance) {
      best = &entry;
      best_distance = distance;
    }
  }
  return best;
}

namespace {
constexpr float kBankRate = 32000.0f;
}  // namespace

SampleBank make_sample_bank(std::span<const std::uint8_t> encoded, std::string_view manifest,
                            const SeekTable& seek_table) {
  SampleBank bank;
  if (auto samples = decode_samples(encoded, seek_table)) {
    bank.samples = std::move(*samples);
    bank.entries = parse_manifest(manifest, bank.samples.size());
  }
  bank.rate = kBankRate;
  return bank;
}

SampleBank load_sample_bank() {
  const std::optional<SeekTable> table = parse_seek_table(embedded_seek_table());
  return make_sample_bank(embedded_sample_data(), embedded_manifest(), table ? *table : SeekTable{});
}

SampleBank load_sample_entries() {
  SampleBank bank;
  if (const auto count = encoded_sample_count(embedded_sample_data())) {
    bank.entries = parse_manifest(embedded_manifest(), *count);
  }
  bank.rate = kBankRate;
  return bank;
}

}  // namespace tarvoku
