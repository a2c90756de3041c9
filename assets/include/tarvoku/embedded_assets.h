// The sample set, its seek table and the manifest compiled into the library.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tarvoku {

std::span<const std::uint8_t> embedded_sample_data();
std::string_view embedded_manifest();
// The sample set's seek table (sample_codec.h), empty when the build has none.
std::span<const std::uint8_t> embedded_seek_table();

}  // namespace tarvoku
