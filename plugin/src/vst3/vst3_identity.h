// What the VST3 factory and its one class say about Tarvo-Ku: the shell's
// identity, plus the few fields only VST3 has.
#pragma once

#include <cstddef>
#include <string_view>

#include "plugin_identity.h"
#include "vst3_abi.h"

namespace tarvoku::vst3 {

constexpr Uid uid_from_bytes(std::string_view bytes) {
  Uid u{};
  for (std::size_t i = 0; i < sizeof u.bytes && i < bytes.size(); ++i) u.bytes[i] = bytes[i];
  return u;
}

// The class ID is the identity's 16 bytes as they stand, on every platform.
inline constexpr Uid kClassId = uid_from_bytes(kVst3ClassId);

inline constexpr std::string_view kCategory = "Audio Module Class";
inline constexpr std::string_view kSubCategories = "Instrument|Drum|Stereo";
inline constexpr std::string_view kSdkVersion = "VST 3.6.14";
inline constexpr int32 kCardinality = PClassInfo::kManyInstances;
inline constexpr uint32 kClassFlags = kSimpleModeSupported;
inline constexpr int32 kFactoryFlags = PFactoryInfo::kUnicode;

}  // namespace tarvoku::vst3
