// Reading a document to the end of an IBStream, and writing one to it.
#include "vst3_stream.h"

#include <algorithm>
#include <limits>

#include "saved_state.h"

namespace tarvoku::vst3 {

std::optional<std::string> read_rest_of_stream(IBStream* stream) {
  if (stream == nullptr) return std::nullopt;
  int64 start = 0;
  int64 end = 0;
  if (stream->tell(&start) != kResultOk) return std::nullopt;
  if (stream->seek(0, IBStream::kIBSeekEnd, &end) != kResultOk) return std::nullopt;
  int64 back = 0;
  if (stream->seek(start, IBStream::kIBSeekSet, &back) != kResultOk || back != start) return std::nullopt;
  if (end < start || static_cast<std::uint64_t>(end - start) > kMaxStateDocumentBytes) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(end - start), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto want = static_cast<int32>(bytes.size() - done);  // below kMaxStateDocumentBytes
    int32 got = 0;
    if (stream->read(bytes.data() + done, want, &got) != kResultOk) return std::nullopt;
    if (got <= 0) return std::nullopt;  // ended before the length it told
    done += static_cast<std::size_t>(std::min(got, want));
  }
  return bytes;
}

bool write_all(IBStream* stream, std::string_view bytes) {
  if (stream == nullptr) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto want = static_cast<int32>(
        std::min<std::size_t>(bytes.size() - done, std::numeric_limits<int32>::max()));
    int32 written = 0;
    // The interface takes a non-const buffer but only reads it.
    if (stream->write(const_cast<char*>(bytes.data() + done), want, &written) != kResultOk) return false;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(std::min(written, want));
  }
  return true;
}

}  // namespace tarvoku::vst3
