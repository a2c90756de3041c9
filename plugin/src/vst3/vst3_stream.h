// The host's IBStream as the saved-state code needs it.
#pragma once

#include <optional>
#include <string>

#include "instrument.h"
#include "vst3_abi.h"

namespace tarvoku::vst3 {

// The bytes from the stream's current position to its end: tell, seek to the
// end, seek back, one read. Nothing when the stream cannot tell its length,
// when the document would be implausibly large, or on a short read.
std::optional<std::string> read_rest_of_stream(IBStream* stream);

// Passes each write straight to the host stream.
class BStreamOutput final : public StateOutput {
 public:
  explicit BStreamOutput(IBStream* stream) : stream_(stream) {}
  std::int64_t write(const void* data, std::uint64_t size) override;

 private:
  IBStream* stream_;
};

}  // namespace tarvoku::vst3
