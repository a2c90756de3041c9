// What the command line tells about a beat, as text or as one JSON object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tarvoku/beat_description.h"
#include "loudness.h"

namespace tarvoku::cli {

// Measured on the rendered mix, and on the mastered one with --master.
struct LoudnessReport {
  Loudness mix;
  std::optional<Loudness> mastered;
  double makeup_db = 0.0;
  double limiter_db = 0.0;  // the deepest gain reduction
  double compressor_db = 0.0;  // the compressor's deepest gain reduction
  double limited_percent = 0.0;  // of the loop, limited by more than 3 dB
  double stem_trim_db = 0.0;     // the further gain of integer stems that would clip
};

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
  std::optional<LoudnessReport> loudness;  // only when measured
};

// Note names with the signs (B♭, F♯), bars counted from 1, and the chord of
// every bar laid out under its section, four bars a line.
std::string summary_text(const BeatSummary& summary);
// Keys: style, beat, sample_rate, tempo, key_offset, title, chords, bars,
// loop_frames, sections (name, first_bar counted from 1, bars), bar_chords
// (one per bar, the first is bar 1). Note names in ASCII (Bb, F#). When
// measured also loudness {integrated_lufs, true_peak_dbtp} and, mastered,
// mastered {integrated_lufs, true_peak_dbtp, makeup_db, limiter_db,
// compressor_db, limited_percent, stem_trim_db}.
std::string summary_json(const BeatSummary& summary);

}  // namespace tarvoku::cli
