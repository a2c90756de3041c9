#include "embedded_assets.h"

extern "C" {
extern const std::uint8_t tarvoku_sample_data_begin[];
extern const std::uint8_t tarvoku_sample_data_end[];
extern const char tarvoku_manifest_begin[];
extern const char tarvoku_manifest_end[];
}

namespace tarvoku {

std::span<const std::uint8_t> embedded_sample_data() {
  return {tarvoku_sample_data_begin, tarvoku_sample_data_end};
}

std::string_view embedded_manifest() {
  return {tarvoku_manifest_begin,
          static_cast<std::size_t>(tarvoku_manifest_end - tarvoku_manifest_begin)};
}

}  // namespace tarvoku
