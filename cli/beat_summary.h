// What the command line tells about a beat, as text or as one JSON object.
#pragma once

#include <cstdint>
#include <string>

namespace tarvoku::cli {

struct BeatSummary {
  std::string style_key;
  std::string style_name;
  std::uint32_t beat = 0;
  std::uint32_t sample_rate = 0;
  float tempo = 0.0f;
  std::int32_t key_offset = 0;
  std::string title;
  std::string chords;
  std::uint32_t bars = 0;
  std::uint64_t loop_frames = 0;
};

std::string summary_text(const BeatSummary& summary);
// Keys: style, beat, sample_rate, tempo, key_offset, title, chords, bars, loop_frames.
std::string summary_json(const BeatSummary& summary);

}  // namespace tarvoku::cli
