#include "vst3_buses.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "vst3_strings.h"

namespace tarvoku::vst3 {
namespace {

constexpr std::array<AudioBusDesc, kMaxOutputBuses> kMixAndStems = {{
    {"Mix", kMain},
    {"Drums", kAux},
    {"Bass", kAux},
    {"Music", kAux},
    {"Voice", kAux},
}};
constexpr std::array<AudioBusDesc, 1> kStereoOnly = {{{"Output", kMain}}};

}  // namespace

std::span<const AudioBusDesc> output_buses(PortLayout layout) {
  if (layout == PortLayout::stereo) return kStereoOnly;
  return kMixAndStems;
}

std::optional<PortLayout> layout_for_arrangements(std::span<const SpeakerArrangement> inputs,
                                                  std::span<const SpeakerArrangement> outputs) {
  if (!inputs.empty()) return std::nullopt;
  const bool all_stereo =
      std::all_of(outputs.begin(), outputs.end(), [](SpeakerArrangement a) { return a == kStereo; });
  if (!all_stereo) return std::nullopt;
  if (outputs.size() == kStereoOnly.size()) return PortLayout::stereo;
  if (outputs.size() == kMixAndStems.size()) return PortLayout::mix_and_stems;
  return std::nullopt;
}

int32 bus_count(PortLayout layout, MediaType type, BusDirection dir) {
  if (type == kAudio && dir == kOutput) return static_cast<int32>(output_buses(layout).size());
  if (type == kEvent && dir == kInput) return 1;
  return 0;
}

bool describe_bus(PortLayout layout, MediaType type, BusDirection dir, int32 index, BusInfo& info) {
  if (index < 0 || index >= bus_count(layout, type, dir)) return false;
  std::memset(&info, 0, sizeof info);
  info.media_type = type;
  info.direction = dir;
  info.flags = BusInfo::kDefaultActive;
  if (type == kAudio) {
    const AudioBusDesc& bus = output_buses(layout)[static_cast<std::size_t>(index)];
    info.channel_count = 2;
    info.bus_type = bus.type;
    copy_cut_utf16(info.name, std::size(info.name), bus.name);
  } else {
    info.channel_count = kNoteChannelCount;
    info.bus_type = kMain;
    copy_cut_utf16(info.name, std::size(info.name), kNoteBusName);
  }
  return true;
}

}  // namespace tarvoku::vst3
