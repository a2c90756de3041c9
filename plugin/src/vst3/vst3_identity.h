// What the VST3 factory and its one class say about Tarvo-Ku.
#pragma once

#include <string_view>

#include "vst3_abi.h"

namespace tarvoku::vst3 {

// The class ID is these 16 bytes as they stand, on every platform.
inline constexpr Uid kClassId = {{'T', 'a', 'r', 'v', 'o', 'K', 'u', 'B', 'e', 'a', 't', 'M', 'a', 'c', 'h', '1'}};

inline constexpr std::string_view kVendor = "TarvoTech";
inline constexpr std::string_view kUrl = "https://tarvotech.com/tarvo-ku";
inline constexpr std::string_view kEmail = "contact@tarvotech.com";
inline constexpr std::string_view kName = "Tarvo-Ku";
inline constexpr std::string_view kCategory = "Audio Module Class";
inline constexpr std::string_view kSubCategories = "Instrument|Drum|Stereo";
inline constexpr std::string_view kVersion = "0.1.0";
inline constexpr std::string_view kSdkVersion = "VST 3.6.14";
inline constexpr int32 kCardinality = PClassInfo::kManyInstances;
inline constexpr uint32 kClassFlags = kSimpleModeSupported;
inline constexpr int32 kFactoryFlags = PFactoryInfo::kUnicode;

}  // namespace tarvoku::vst3
