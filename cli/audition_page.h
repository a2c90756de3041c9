// The audition page: one card per beat with a player, what the beat is, a
// picture of its form (each stem's loudness per bar), its files to download
// and what to set in the plug-in to get it in a DAW. Plain HTML with
// inline SVG and a few lines of script; it works from the file system.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tarvoku/stem_buffers.h"

namespace tarvoku::cli {

struct PageSection {
  std::string name;  // "Intro", "Verse", ...
  std::uint32_t first_bar = 0;  // counted from 0
  std::uint32_t bars = 0;
};

struct PageDownload {
  std::string label;  // "Mix", "Drums", ..., "MIDI"
  std::string href;   // relative to the page
  std::string name;   // the name to save it under
};

struct PageCard {
  std::string style_name;
  std::uint32_t beat = 0;
  std::string key;  // "B♭ minor"
  float tempo = 0.0f;
  std::string chords;  // the progression, joined with " · "
  std::vector<PageSection> sections;
  std::vector<std::string> bar_chords;  // one per bar
  std::string file;    // the player's source, relative to the page
  std::vector<PageDownload> downloads;  // the beat's files, the mix first
  double seconds = 0.0;
  std::optional<double> loudness_lufs;  // of the file, when measured
  std::array<std::vector<float>, kStemCount> bar_levels_db;  // one value per bar
};

// RMS level in dBFS of each of `bars` equal parts of one stem's loop
// (interleaved stereo), floored at -90.
std::vector<float> bar_levels_db(std::span<const float> stem, std::uint32_t bars);

std::string audition_page_html(const std::string& heading, const std::vector<PageCard>& cards);

}  // namespace tarvoku::cli
