// The sample set and manifest compiled into the library.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tarvoku {

std::span<const std::uint8_t> embedded_sample_data();
std::string_view embedded_manifest();

}  // namespace tarvoku
