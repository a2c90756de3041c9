#include "vst3_stream.h"

#include <limits>

namespace tarvoku::vst3 {
namespace {

// A document is a few hundred bytes; anything far beyond is not ours.
constexpr int64 kMaxDocumentBytes = 1 << 20;

}  // namespace

std::optional<std::string> read_rest_of_stream(IBStream* stream) {
  if (stream == nullptr) return std::nullopt;
  int64 start = 0;
  int64 end = 0;
  if (stream->tell(&start) != kResultOk) return std::nullopt;
  if (stream->seek(0, IBStream::kIBSeekEnd, &end) != kResultOk) return std::nullopt;
  int64 back = 0;
  if (stream->seek(start, IBStream::kIBSeekSet, &back) != kResultOk || back != start) return std::nullopt;
  if (end < start || end - start > kMaxDocumentBytes) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(end - start), '\0');
  if (bytes.empty()) return bytes;
  int32 got = 0;
  if (stream->read(bytes.data(), static_cast<int32>(bytes.size()), &got) != kResultOk) return std::nullopt;
  if (got != static_cast<int32>(bytes.size())) return std::nullopt;
  return bytes;
}

std::int64_t BStreamOutput::write(const void* data, std::uint64_t size) {
  if (stream_ == nullptr || size > static_cast<std::uint64_t>(std::numeric_limits<int32>::max())) return -1;
  int32 written = 0;
  // The interface takes a non-const buffer but only reads it.
  if (stream_->write(const_cast<void*>(data), static_cast<int32>(size), &written) != kResultOk) return -1;
  return written;
}

}  // namespace tarvoku::vst3
