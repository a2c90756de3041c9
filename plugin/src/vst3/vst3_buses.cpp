// Bus counts, bus descriptions and the layout a host's arrangement asks for.
#include "vst3_buses.h"

#include <algorithm>
#include <cstring>

#include "vst3_strings.h"

namespace tarvoku::vst3 {

// Matches the speaker arrangements a host proposes to an entry of kPortLayouts, and answers
// questions about the buses of a given layout. Nothing is stored here: the caller passes the
// layout in each time. describe_bus takes its valid index range from bus_count, so a new kind of
// bus has to be added to both.
std::optional<PortLayout> layout_for_arrangements(std::span<const SpeakerArrangement> inputs,
                                                  std::span<const SpeakerArrangement> outputs) {
  if (!inputs.empty()) return std::nullopt;
  const bool all_stereo =
      std::all_of(outputs.begin(), outputs.end(), [](SpeakerArrangement a) { return a == kStereo; });
  if (!all_stereo) return std::nullopt;
  for (const PortLayoutInfo& layout : kPortLayouts) {
    // An empty output list passes the stereo test above, so this count match is what turns it
    // away.
    if (outputs.size() == output_count(layout.layout)) return layout.layout;
  }
  return std::nullopt;
}

int32 bus_count(PortLayout layout, MediaType type, BusDirection dir) {
  if (type == kAudio && dir == kOutput) return static_cast<int32>(output_count(layout));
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
    info.channel_count = 2;
    // With five outputs, index 0 is the main bus and 1 to 4 are auxiliary.
    info.bus_type = index == 0 ? kMain : kAux;
    copy_cut_utf16(info.name, std::size(info.name), output_name(layout, static_cast<std::uint32_t>(index)));
  } else {
    info.channel_count = kNoteChannelCount;
    info.bus_type = kMain;
    copy_cut_utf16(info.name, std::size(info.name), kNoteInputName);
  }
  return true;
}

}  // namespace tarvoku::vst3
