// The CLAP state container: a 64-bit little-endian byte count, then the
// saved document. Hosts may move fewer bytes per call than asked; the
// transfers here repeat until the request is met, the stream ends or fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "clap_abi.h"

namespace tarvoku::clap {

// False when the stream stops taking bytes before all are written.
bool write_state_container(const clap_ostream_t& stream, std::string_view document);

// Nothing when the stream ends or fails before the counted bytes arrived,
// or when the count exceeds kMaxStateDocumentBytes. Memory grows with what
// arrives, so a bogus count reserves nothing.
std::optional<std::string> read_state_container(const clap_istream_t& stream);

}  // namespace tarvoku::clap
