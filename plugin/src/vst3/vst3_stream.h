// The VST3 state container on the host's IBStream: the saved document alone,
// from the stream's position to its end. Hosts may move fewer bytes per call
// than asked; both directions repeat until done, the stream ends or fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vst3_abi.h"

namespace tarvoku::vst3 {

// The bytes from the stream's current position to its end: tell, seek to the
// end, seek back, then read. Nothing when the stream cannot tell its length,
// when the document would be implausibly large, or when it ends early.
std::optional<std::string> read_rest_of_stream(IBStream* stream);

// False when the stream stops taking bytes before all are written.
bool write_all(IBStream* stream, std::string_view bytes);

}  // namespace tarvoku::vst3
