// A beat's summary as text lines or as one JSON object.
#include "beat_summary.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace tarvoku::cli {

namespace {

// Builds a beat's report from a filled BeatSummary, either as aligned text or as one line of JSON.
// Both forms read the same BeatDescription, but the text spells accidentals as signs and rounds
// levels to a tenth, while the JSON spells them in ASCII and rounds to hundredths. The helpers
// handle what plain formatting would get wrong: floats widened to double, the width of multi-byte
// characters and infinite levels. No state is kept between calls, so a report depends on its
// argument alone.
std::string format_number(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The float's shortest decimal form, so 123.4 prints as 123.4 and not as the
// double nearest the float.
double shortest(float value) {
  char text[32];
  // to_chars writes no terminator, so one byte of the buffer is held back for the zero that strtod
  // needs.
  const auto result = std::to_chars(text, text + sizeof text - 1, value);
  *result.ptr = '\0';
  return std::strtod(text, nullptr);
}

// Terminal columns of UTF-8 text: every byte but continuation bytes.
std::size_t columns(const std::string& text) {
  std::size_t n = 0;
  // The flat sign is three bytes in UTF-8 but only its lead byte counts, so "B♭maj7" is 8 bytes
  // and 6 columns.
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::string padded(std::string text, std::size_t width) {
  // Text already at the width or beyond comes back whole. The test also keeps the unsigned `width
  // - n` from wrapping round to a huge count.
  const std::size_t n = columns(text);
  if (n < width) text.append(width - n, ' ');
  return text;
}

constexpr std::size_t kBarsPerLine = 4;

// "  form    Intro   bars 1-4     | E♭maj7 | B♭maj7 | F7     | Gm7    |"
std::string form_text(const BeatDescription& d) {
  // The widest chord of the whole loop has to be known before the first row is laid out, or the
  // cells of different sections would not line up.
  std::array<std::string, kBarsPerLoop> chords;
  std::size_t width = 0;
  for (std::size_t bar = 0; bar < kBarsPerLoop; ++bar) {
    chords[bar] = chord_text(d.bar_chords[bar], Accidentals::signs);
    width = std::max(width, columns(chords[bar]));
  }
  std::string text;
  bool first_line = true;
  for (const FormSection& section : d.sections) {
    // first_bar counts from 0, so first_bar 4 with 8 bars prints as "bars 5-12".
    const std::string bars = "bars " + std::to_string(section.first_bar + 1) + "-" +
                             std::to_string(section.first_bar + section.bar_count);
    // A section of 6 bars takes two rows, k = 0 and k = 4, the second with two cells. A section
    // without bars prints no row and leaves the "form" label to the next one.
    for (std::uint32_t k = 0; k < section.bar_count; k += kBarsPerLine) {
      text += first_line ? "  form    " : "          ";
      first_line = false;
      // The blank of 20 stands for the name's 8 columns plus the range's 12; change the three
      // numbers together.
      text += k == 0 ? padded(std::string(section.name), 8) + padded(bars, 12) : std::string(20, ' ');
      text += "|";
      for (std::uint32_t i = k; i < k + kBarsPerLine && i < section.bar_count; ++i) {
        const std::uint32_t bar = section.first_bar + i;
        // `chords` has an entry only for bars inside the loop, so a section reaching past its end
        // just shows fewer cells.
        if (bar < kBarsPerLoop) text += " " + padded(chords[bar], width) + " |";
      }
      text += "\n";
    }
  }
  return text;
}

// dB figures to a tenth; silence prints as -inf.
std::string level(double value) { return format_number("%.1f", value); }

// JSON has no infinity: silence is null.
nlohmann::ordered_json level_json(double value) {
  // Rounds to hundredths: -14.237 becomes -1424 and then -14.24. NaN turns into null as well.
  return std::isfinite(value) ? nlohmann::ordered_json(std::round(value * 100.0) / 100.0)
                              : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::string summary_text(const BeatSummary& s) {
  // A rate of 0 gives 0 seconds instead of a division by zero; 1058400 frames at 44100 Hz give
  // 24.000.
  const double seconds = s.sample_rate > 0 ? double(s.loop_frames) / double(s.sample_rate) : 0.0;
  const BeatDescription& d = s.description;
  std::string text;
  text += s.style_name + ", beat " + std::to_string(s.beat) + ": " +
          key_title(d.key, Accidentals::signs) + "\n";
  text += "  chords  " + progression_text(d, Accidentals::signs) + "\n";
  // %g keeps six significant digits, which already hides the float's widening error, so shortest()
  // is not needed here.
  text += "  tempo   " + format_number("%g", double(s.tempo)) + " BPM\n";
  text += "  bars    " + std::to_string(s.bars) + "\n";
  text += "  loop    " + std::to_string(s.loop_frames) + " frames (" +
          format_number("%.3f", seconds) + " s at " + std::to_string(s.sample_rate) + " Hz)\n";
  if (s.loudness) {
    const LoudnessReport& l = *s.loudness;
    text += "  loudness " + level(l.mix.integrated_lufs) + " LUFS, true peak " +
            level(l.mix.true_peak_dbtp) + " dBTP\n";
    if (l.mastered) {
      // The make-up gain is printed with its sign, as +3.5 or -2.0, because it may go either way.
      text += "  mastered " + level(l.mastered->integrated_lufs) + " LUFS, true peak " +
              level(l.mastered->true_peak_dbtp) + " dBTP (make-up " +
              format_number("%+.1f", l.makeup_db) + " dB, compression up to " + level(l.compressor_db) +
              " dB, limiting up to " + level(l.limiter_db) + " dB, over 3 dB for " +
              format_number("%.1f", l.limited_percent) + " % of the loop)\n";
    }
  }
  text += form_text(d);
  return text;
}

std::string summary_json(const BeatSummary& s) {
  const BeatDescription& d = s.description;
  // ordered_json keeps keys in the order they are assigned, so moving a line below changes the
  // output.
  nlohmann::ordered_json j;
  j["style"] = s.style_key;
  j["beat"] = s.beat;
  j["sample_rate"] = s.sample_rate;
  j["tempo"] = shortest(s.tempo);
  j["key_offset"] = s.key_offset;
  j["title"] = key_title(d.key, Accidentals::ascii);
  j["chords"] = progression_text(d, Accidentals::ascii);
  j["bars"] = s.bars;
  j["loop_frames"] = s.loop_frames;
  nlohmann::ordered_json sections = nlohmann::ordered_json::array();
  for (const FormSection& section : d.sections) {
    nlohmann::ordered_json entry;
    entry["name"] = section.name;
    entry["first_bar"] = section.first_bar + 1;
    entry["bars"] = section.bar_count;
    sections.push_back(std::move(entry));
  }
  j["sections"] = std::move(sections);
  nlohmann::ordered_json bar_chords = nlohmann::ordered_json::array();
  for (const ChordName& chord : d.bar_chords) bar_chords.push_back(chord_text(chord, Accidentals::ascii));
  j["bar_chords"] = std::move(bar_chords);
  if (s.loudness) {
    const LoudnessReport& l = *s.loudness;
    j["loudness"] = {{"integrated_lufs", level_json(l.mix.integrated_lufs)},
                     {"true_peak_dbtp", level_json(l.mix.true_peak_dbtp)}};
    // "mastered" sits beside "loudness" and not inside it: "loudness" keeps describing the mix
    // before mastering, so a reader can compare the two.
    if (l.mastered) {
      j["mastered"] = {{"integrated_lufs", level_json(l.mastered->integrated_lufs)},
                       {"true_peak_dbtp", level_json(l.mastered->true_peak_dbtp)},
                       {"makeup_db", level_json(l.makeup_db)},
                       {"limiter_db", level_json(l.limiter_db)},
                       {"compressor_db", level_json(l.compressor_db)},
                       {"limited_percent", level_json(l.limited_percent)},
                       {"stem_trim_db", level_json(l.stem_trim_db)}};
    }
  }
  // dump() without an indent stays on one line, so several beats printed in turn give one object
  // per line.
  return j.dump() + "\n";
}

}  // namespace tarvoku::cli
