// What the command line tells about a beat, as text or as one JSON object.
#pragma once

#include <cstdint>
#include <string>

#include "beat_description.h"

namespace tarvoku::cli {

struct BeatSummary {
  std::string style_key;
  std::string style_name;
  std::uint32_t beat = 0;
  std::uint32_t sample_rate = 0;
  float tempo = 0.0f;
  std::int32_t key_offset = 0;
  BeatDescription description;  // key, chords, form
  std::uint32_t bars = 0;
  std::uint64_t loop_frames = 0;
};

// Note names with the signs (B♭, F♯), bars counted from 1, and the chord of
// every bar laid out under its section, four bars a line.
std::string summary_text(const BeatSummary& summary);
// Keys: style, beat, sample_rate, tempo, key_offset, title, chords, bars,
// loop_frames, sections (name, first_bar counted from 1, bars), bar_chords
// (one per bar, the first is bar 1). Note names in ASCII (Bb, F#).
std::string summary_json(const BeatSummary& summary);

}  // namespace tarvoku::cli
