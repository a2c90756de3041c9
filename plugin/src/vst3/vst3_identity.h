// What the VST3 factory and its one class say about Tarvo-Ku: the shell's
// identity, plus the few fields only VST3 has.
#pragma once

#include <cstddef>
#include <string_view>

#include "plugin_identity.h"
#include "vst3_abi.h"

namespace tarvoku::vst3 {

// The bytes a host must hold to print `identity` (16 bytes) as its bytes in
// order. Windows hosts read a class ID as a COM GUID, whose first three
// fields are little-endian words printed as numbers, so there those fields
// are stored reversed; elsewhere the bytes stand as they are. Every system
// then prints, and saves projects under, the same text.
constexpr Uid class_id_for_hosts(std::string_view identity, bool com_order) {
  constexpr std::size_t kComOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  Uid u{};
  for (std::size_t i = 0; i < sizeof u.bytes && i < identity.size(); ++i) {
    u.bytes[i] = identity[com_order ? kComOrder[i] : i];
  }
  return u;
}

inline constexpr Uid kClassId = class_id_for_hosts(kVst3ClassId, TARVOKU_VST3_COM_ORDER != 0);

inline constexpr std::string_view kCategory = "Audio Module Class";
inline constexpr std::string_view kSubCategories = "Instrument|Drum|Stereo";
inline constexpr std::string_view kSdkVersion = "VST 3.6.14";
inline constexpr int32 kCardinality = PClassInfo::kManyInstances;
inline constexpr uint32 kClassFlags = kSimpleModeSupported;
inline constexpr int32 kFactoryFlags = PFactoryInfo::kUnicode;

}  // namespace tarvoku::vst3
