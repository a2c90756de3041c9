// The buses Tarvo-Ku declares to VST3 hosts: the audio output layouts and
// the one note input.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "plugin_identity.h"
#include "vst3_processing_abi.h"

namespace tarvoku::vst3 {

inline constexpr int32 kNoteChannelCount = 16;

// The layout a host's bus arrangement asks for, or nothing when it cannot be
// served: no inputs, and one or five stereo outputs.
std::optional<PortLayout> layout_for_arrangements(std::span<const SpeakerArrangement> inputs,
                                                  std::span<const SpeakerArrangement> outputs);

// Fills a BusInfo of `layout` (audio or event, input or output); false when
// there is no such bus.
bool describe_bus(PortLayout layout, MediaType type, BusDirection dir, int32 index, BusInfo& info);

int32 bus_count(PortLayout layout, MediaType type, BusDirection dir);

}  // namespace tarvoku::vst3
