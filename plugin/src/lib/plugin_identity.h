// Who the plug-in is to every host: names, IDs and version, the stems it
// plays and the output layouts it offers. Both host interfaces read this one
// place, and plugin/CMakeLists.txt fills moduleinfo.json from the quoted
// strings below (so each stays a one-line `kName = "..."` definition).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "tarvoku/stem_buffers.h"

namespace tarvoku {

inline constexpr std::string_view kPluginName = "Tarvo-Ku";
inline constexpr std::string_view kPluginVendor = "TarvoTech";
inline constexpr std::string_view kPluginUrl = "https://tarvotech.com/tarvo-ku";
inline constexpr std::string_view kPluginEmail = "contact@tarvotech.com";
inline constexpr std::string_view kPluginDescription = "One button, one beat";
inline constexpr std::string_view kClapPluginId = "com.tarvotech.tarvo-ku";
// The VST3 class ID as every host prints it: these 16 bytes in order
// (546172766F4B75426561744D61636831), on every platform.
inline constexpr std::string_view kVst3ClassId = "TarvoKuBeatMach1";
// CMake's project version, passed in by the build.
inline constexpr std::string_view kPluginVersion = TARVOKU_VERSION;

static_assert(kVst3ClassId.size() == 16, "a class ID has 16 bytes");

// The stems are the engine's: kStemCount of them, named kStemNames, in the
// order of the engine's stems. Every layout's outputs are stereo.
enum class PortLayout : std::uint32_t { mix_and_stems = 0, stereo = 1 };

struct PortLayoutInfo {
  PortLayout layout;
  std::string_view name;         // what hosts show for the layout
  std::string_view main_output;  // the name of the mix, always output 0
  bool has_stems;                // outputs 1..kStemCount carry the stems
};

inline constexpr std::array<PortLayoutInfo, 2> kPortLayouts{{
    {PortLayout::mix_and_stems, "Mix and stems", "Mix", true},
    {PortLayout::stereo, "Stereo", "Output", false},
}};

inline constexpr std::string_view kNoteInputName = "Note Input";

constexpr const PortLayoutInfo& layout_info(PortLayout layout) {
  return layout == PortLayout::stereo ? kPortLayouts[1] : kPortLayouts[0];
}

// 1 + kStemCount for "Mix and stems", 1 for "Stereo".
constexpr std::uint32_t output_count(PortLayout layout) {
  return layout_info(layout).has_stems ? 1 + kStemCount : 1;
}

// Output `index` of a layout (below output_count): the mix, then the stems.
constexpr std::string_view output_name(PortLayout layout, std::uint32_t index) {
  return index == 0 ? layout_info(layout).main_output : kStemNames[index - 1];
}

}  // namespace tarvoku
