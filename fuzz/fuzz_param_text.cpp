// Any text typed into any parameter: refused, or a plain value in range
// whose display text is accepted again and which a host may set.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "instrument_params.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  using tarvoku::InstrumentParams;
  const auto index = static_cast<tarvoku::ParamIndex>(data[0] % tarvoku::kParamCount);
  const tarvoku::ParamInfo& info = tarvoku::kParamInfos[index];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  if (const auto plain = InstrumentParams::text_to_plain(index, text)) {
    if (!(*plain >= info.min && *plain <= info.max)) __builtin_trap();
    const std::string shown = InstrumentParams::value_to_text(index, *plain, true);
    const auto again = InstrumentParams::text_to_plain(index, shown);
    if (!again) __builtin_trap();
    // Names and integers come back exactly; dB text has one decimal.
    if (info.kind != tarvoku::ParamKind::gain && *again != *plain) __builtin_trap();
    const double n = InstrumentParams::plain_to_normalized(index, *plain);
    if (!(n >= 0.0 && n <= 1.0)) __builtin_trap();
    // Set as a host sets it, by plain value and by normalised value.
    InstrumentParams params;
    params.set_plain(index, *plain);
    if (!(params.normalized(index) >= 0.0 && params.normalized(index) <= 1.0)) __builtin_trap();
    params.set_normalized(index, n);
    if (!(params.plain(index) >= info.min && params.plain(index) <= info.max)) __builtin_trap();
    if (params.sound_index() < 0 || params.sound_index() >= tarvoku::kSoundCount) __builtin_trap();
  }
  if (InstrumentParams::find_by_text_id(info.id) != index) __builtin_trap();
  if (InstrumentParams::find_by_numeric_id(info.numeric_id) != index) __builtin_trap();

  // The same bytes as a raw value, as a host or a foreign state may pass it.
  if (size >= 1 + sizeof(double)) {
    double raw;
    std::memcpy(&raw, data + 1, sizeof raw);
    (void)InstrumentParams::value_to_text(index, raw, true);
    const double n = InstrumentParams::plain_to_normalized(index, raw);
    if (!(n >= 0.0 && n <= 1.0)) __builtin_trap();
    const double back = InstrumentParams::normalized_to_plain(index, raw);
    if (!(back >= info.min && back <= info.max)) __builtin_trap();
  }
  return 0;
}
