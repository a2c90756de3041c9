#include "beat_summary.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace tarvoku::cli {

namespace {

std::string format_number(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The float's shortest decimal form, so 123.4 prints as 123.4 and not as the
// double nearest the float.
double shortest(float value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text - 1, value);
  *result.ptr = '\0';
  return std::strtod(text, nullptr);
}

}  // namespace

std::string summary_text(const BeatSummary& s) {
  const double seconds = s.sample_rate > 0 ? double(s.loop_frames) / double(s.sample_rate) : 0.0;
  std::string text;
  text += s.style_name + ", beat " + std::to_string(s.beat) + ": " + s.title + "\n";
  text += "  chords  " + s.chords + "\n";
  text += "  tempo   " + format_number("%g", double(s.tempo)) + " BPM\n";
  text += "  bars    " + std::to_string(s.bars) + "\n";
  text += "  loop    " + std::to_string(s.loop_frames) + " frames (" +
          format_number("%.3f", seconds) + " s at " + std::to_string(s.sample_rate) + " Hz)\n";
  return text;
}

std::string summary_json(const BeatSummary& s) {
  nlohmann::ordered_json j;
  j["style"] = s.style_key;
  j["beat"] = s.beat;
  j["sample_rate"] = s.sample_rate;
  j["tempo"] = shortest(s.tempo);
  j["key_offset"] = s.key_offset;
  j["title"] = s.title;
  j["chords"] = s.chords;
  j["bars"] = s.bars;
  j["loop_frames"] = s.loop_frames;
  return j.dump() + "\n";
}

}  // namespace tarvoku::cli
