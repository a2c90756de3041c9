// The buses Tarvo-Ku declares to VST3 hosts: the audio output layouts and
// the one note input.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vst3_abi.h"

namespace tarvoku::vst3 {

enum class PortLayout : std::uint8_t { mix_and_stems, stereo };

inline constexpr int32 kMaxOutputBuses = 5;   // "Mix" and the four stems
inline constexpr int32 kStemBusCount = 4;
inline constexpr int32 kNoteChannelCount = 16;
inline constexpr std::string_view kNoteBusName = "Note Input";

struct AudioBusDesc {
  std::string_view name;
  BusType type;
};

// Output buses of a layout, main bus first; every one is stereo.
std::span<const AudioBusDesc> output_buses(PortLayout layout);

// The layout a host's bus arrangement asks for, or nothing when it cannot be
// served: no inputs, and one or five stereo outputs.
std::optional<PortLayout> layout_for_arrangements(std::span<const SpeakerArrangement> inputs,
                                                  std::span<const SpeakerArrangement> outputs);

// Fills a BusInfo of `layout` (audio or event, input or output); false when
// there is no such bus.
bool describe_bus(PortLayout layout, MediaType type, BusDirection dir, int32 index, BusInfo& info);

int32 bus_count(PortLayout layout, MediaType type, BusDirection dir);

}  // namespace tarvoku::vst3
