// The notes a beat is made of, as the composer places them and the voices
// render them: which voice, which stem, where in the loop and how it sounds.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <variant>

#include "tarvoku/sample_bank.h"

namespace tarvoku {

enum StemIndex : std::uint32_t { kDrumsStem = 0, kBassStem = 1, kMusicStem = 2, kVoiceStem = 3 };
inline constexpr std::uint32_t kStemCount = 4;
inline constexpr std::array<std::string_view, kStemCount> kStemNames{"Drums", "Bass", "Music",
                                                                      "Voice"};

// How a sampled note sounds (all levels linear).
struct SampleNote {
  float max_seconds = 0.0f;
  float gain = 0.0f;
  float pan = 0.0f;
  float send = 0.0f;
  float cutoff = 15000.0f;  // 15000 and above: no filter
};

// How a supersaw note sounds.
struct SawNote {
  float seconds = 0.0f;
  float gain = 0.0f;
  float cutoff = 0.0f;
  float env_amount = 0.0f;
  float spread = 0.0f;
  float send = 0.0f;
};

// How a sine-bass note sounds.
struct SineBassNote {
  float seconds = 0.0f;
  float gain = 0.0f;
  float drive = 1.0f;  // above 0
};

struct SampleVoiceEvent {
  std::uint32_t stem = 0;
  const SampleEntry* entry = nullptr;  // the region played (for note listings)
  std::uint64_t sample_offset = 0;
  std::uint64_t sample_length = 0;
  std::uint64_t start_frame = 0;
  float semitones = 0.0f;
  SampleNote note;
};

struct SupersawEvent {
  std::uint32_t stem = 0;
  std::uint64_t start_frame = 0;
  float pitch = 0.0f;
  SawNote note;
  std::array<float, 5> start_phases{};  // drawn when the note was placed
};

struct SineBassEvent {
  std::uint64_t start_frame = 0;
  float pitch = 0.0f;
  SineBassNote note;
};

using VoiceEvent = std::variant<SampleVoiceEvent, SupersawEvent, SineBassEvent>;

}  // namespace tarvoku
