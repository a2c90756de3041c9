// The accessors of the embedded sample set and manifest, over the blobs the
// assembler (or, with TARVOKU_EMBED_FALLBACK, generated C++) provides.
#include "tarvoku/embedded_assets.h"

#include <cstddef>

// Labels placed around the .incbin blobs by embedded_assets.S.
extern "C" {
extern const std::uint8_t tarvoku_sample_data_begin[];
extern const std::uint8_t tarvoku_sample_data_end[];
extern const char tarvoku_manifest_begin[];
extern const char tarvoku_manifest_end[];
extern const std::uint8_t tarvoku_seek_table_begin[];
extern const std::uint8_t tarvoku_seek_table_end[];
}

namespace tarvoku {

std::span<const std::uint8_t> embedded_sample_data() {
  return {tarvoku_sample_data_begin,
          static_cast<std::size_t>(tarvoku_sample_data_end - tarvoku_sample_data_begin)};
}

std::string_view embedded_manifest() {
  return {tarvoku_manifest_begin,
          static_cast<std::size_t>(tarvoku_manifest_end - tarvoku_manifest_begin)};
}

std::span<const std::uint8_t> embedded_seek_table() {
  return {tarvoku_seek_table_begin,
          static_cast<std::size_t>(tarvoku_seek_table_end - tarvoku_seek_table_begin)};
}

}  // namespace tarvoku
