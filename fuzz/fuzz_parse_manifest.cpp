// Any text parses without fault, and every row that comes out is sound:
// non-empty name without white space, a region inside the sample count,
// and lookups by name and pitch find it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tarvoku/sample_bank.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte picks the sample count, so both fitting and overflowing
  // rows are reached; the rest is the manifest.
  std::uint64_t count = UINT64_MAX;
  if (size > 0) {
    count = data[0] == 0xFF ? UINT64_MAX : std::uint64_t{data[0]} * 1000u;
    ++data;
    --size;
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  tarvoku::SampleBank bank;
  bank.entries = tarvoku::parse_manifest(text, count);

  std::size_t lines = 1;
  for (const char c : text) lines += c == '\n';
  if (bank.entries.size() > lines) std::abort();

  for (const tarvoku::SampleEntry& e : bank.entries) {
    if (e.name.empty()) std::abort();
    for (const char c : e.name) {
      if (c == ' ' || (c >= '\t' && c <= '\r')) std::abort();
    }
    if (e.offset > count || e.length > count - e.offset) std::abort();
    if (text.find(e.name) == std::string_view::npos) std::abort();

    const auto named = tarvoku::entries_named(bank, e.name);
    bool found = false;
    for (const auto* p : named) {
      if (p->name != e.name) std::abort();
      found = found || p == &e;
    }
    if (!found) std::abort();

    const auto* nearest = tarvoku::nearest_entry(bank, e.name, e.root_pitch);
    if (nearest == nullptr || nearest->name != e.name) std::abort();
    if (!std::isfinite(e.root_pitch) || nearest->root_pitch != e.root_pitch) std::abort();
  }
  return 0;
}
