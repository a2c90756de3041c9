// The CLAP state container and the one loop each way over the host's
// streams.
#include "clap_state_container.h"

#include <algorithm>
#include <array>

#include "saved_state.h"

namespace tarvoku::clap {
namespace {

// Offers all remaining bytes on each call and moves on by the number taken, so a short write
// resumes where it stopped. With nothing left to send the result is true, so an empty document is
// stored as its count alone.
bool write_all(const clap_ostream_t& stream, const std::uint8_t* data, std::uint64_t left) {
  if (stream.write == nullptr) return false;
  while (left > 0) {
    const std::int64_t n = stream.write(&stream, data, left);
    if (n <= 0) return false;
    // The cap keeps left from wrapping below zero if the stream reports more bytes than it was
    // offered.
    const auto moved = std::min(static_cast<std::uint64_t>(n), left);
    data += moved;
    left -= moved;
  }
  return true;
}

bool read_all(const clap_istream_t& stream, std::uint8_t* data, std::uint64_t left) {
  if (stream.read == nullptr) return false;
  while (left > 0) {
    const std::int64_t n = stream.read(&stream, data, left);
    if (n <= 0) return false;  // 0: the stream ended early
    const auto moved = std::min(static_cast<std::uint64_t>(n), left);
    data += moved;
    left -= moved;
  }
  return true;
}

}  // namespace

bool write_state_container(const clap_ostream_t& stream, std::string_view document) {
  std::array<std::uint8_t, 8> count{};
  const std::uint64_t size = document.size();
  // Low byte first on any machine: a size of 300 is written as 44, 1 and six zeros.
  for (std::size_t i = 0; i < count.size(); ++i) count[i] = static_cast<std::uint8_t>(size >> (8 * i));
  return write_all(stream, count.data(), count.size()) &&
         write_all(stream, reinterpret_cast<const std::uint8_t*>(document.data()), size);
}

std::optional<std::string> read_state_container(const clap_istream_t& stream) {
  std::array<std::uint8_t, 8> count{};
  if (!read_all(stream, count.data(), count.size())) return std::nullopt;
  std::uint64_t size = 0;
  for (std::size_t i = 0; i < count.size(); ++i) size |= std::uint64_t{count[i]} << (8 * i);
  if (size > kMaxStateDocumentBytes) return std::nullopt;

  std::string document;
  constexpr std::uint64_t kChunk = 64 * 1024;
  // Each pass grows the string by at most 64 KiB and fills it before growing again: 150000 bytes
  // arrive as 65536, 65536 and 18928.
  while (document.size() < size) {
    const std::uint64_t want = std::min<std::uint64_t>(kChunk, size - document.size());
    const std::size_t at = document.size();
    document.resize(at + want);
    if (!read_all(stream, reinterpret_cast<std::uint8_t*>(document.data() + at), want)) return std::nullopt;
  }
  return document;
}

}  // namespace tarvoku::clap
