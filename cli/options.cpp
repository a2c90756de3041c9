// Parsing and checking the command line, the usage text and default names.
#include "options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "style_profiles.h"

namespace tarvoku::cli {

namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Only plain decimal digits: no sign, no spaces, no exponent.
std::optional<std::uint64_t> parse_whole(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + std::uint64_t(c - '0');
  }
  return value;
}

std::optional<float> parse_positive_finite(std::string_view text) {
  float value = 0.0f;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc{} || ptr != end || !std::isfinite(value) || !(value > 0.0f)) {
    return std::nullopt;
  }
  return value;
}

std::string quoted(std::string_view text) {
  // Built by appending: GCC 12 at -O3 misreads "'" + std::string(...) as an
  // overlapping copy.
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  out += text;
  out += '\'';
  return out;
}

std::string style_list() {
  std::string list;
  for (std::size_t i = 0; i < kStyleCount; ++i) {
    if (i) list += ", ";
    list += std::to_string(i) + " " + std::string(kStyleProfiles[i].style_key) + " \"" +
            std::string(kStyleProfiles[i].display_name) + "\"";
  }
  return list;
}

struct OptionSpec {
  std::string_view name;
  bool takes_value;
};

constexpr OptionSpec kOptionSpecs[] = {
    {"--sound", true}, {"--beat", true},   {"--tempo", true}, {"--rate", true}, {"--out", true},
    {"--stems", true}, {"--format", true}, {"--midi", true},  {"--json", false},
};

ParseResult fail(std::string message) { return ParseResult{std::nullopt, std::move(message)}; }

}  // namespace

std::optional<std::size_t> parse_style(std::string_view text) {
  for (std::size_t i = 0; i < kStyleCount; ++i) {
    if (equal_ignoring_case(text, kStyleProfiles[i].style_key) ||
        equal_ignoring_case(text, kStyleProfiles[i].display_name)) {
      return i;
    }
  }
  if (const auto index = parse_whole(text); index && *index < kStyleCount) {
    return static_cast<std::size_t>(*index);
  }
  return std::nullopt;
}

std::string default_file_name(const CliOptions& options, std::string_view extension) {
  return std::string(kStyleProfiles[options.style].style_key) + "-" +
         std::to_string(options.beat) + std::string(extension);
}

ParseResult parse_options(std::span<const std::string_view> args) {
  CliOptions options;
  if (args.empty()) return fail("no command given");

  // Asking for help never fails, whatever else the line holds.
  for (const std::string_view arg : args) {
    if (arg == "--help" || arg == "-h") {
      options.command = Command::help;
      return ParseResult{options, {}};
    }
  }

  const std::string_view command = args[0];
  if (command == "render") {
    options.command = Command::render;
  } else if (command == "info") {
    options.command = Command::info;
  } else if (command == "midi") {
    options.command = Command::midi;
  } else if (command == "help") {
    options.command = Command::help;
    return ParseResult{options, {}};
  } else {
    return fail("unknown command " + quoted(command) + " (use render, info, midi or help)");
  }

  std::vector<std::string_view> seen;
  for (std::size_t a = 1; a < args.size(); ++a) {
    const std::string_view arg = args[a];
    std::string_view name = arg;
    std::optional<std::string_view> value;
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    const auto spec = std::find_if(std::begin(kOptionSpecs), std::end(kOptionSpecs),
                                   [&](const OptionSpec& s) { return s.name == name; });
    if (spec == std::end(kOptionSpecs)) {
      if (!arg.starts_with("-")) return fail("unexpected argument " + quoted(arg));
      return fail("unknown option " + quoted(name));
    }
    if (std::find(seen.begin(), seen.end(), spec->name) != seen.end()) {
      return fail(std::string(spec->name) + " given twice");
    }
    seen.push_back(spec->name);
    if (!spec->takes_value) {
      if (value) return fail(std::string(spec->name) + " takes no value");
      options.json = true;
      continue;
    }
    if (!value) {
      if (a + 1 >= args.size()) return fail(std::string(spec->name) + " needs a value");
      value = args[++a];
    }
    const std::string_view v = *value;

    if (name == "--sound") {
      const auto style = parse_style(v);
      if (!style) return fail("unknown sound " + quoted(v) + "; choose one of: " + style_list());
      options.style = *style;
    } else if (name == "--beat") {
      const auto beat = parse_whole(v);
      if (!beat || *beat < kMinBeat || *beat > kMaxBeat) {
        return fail("--beat must be a whole number from 1 to 9999, not " + quoted(v));
      }
      options.beat = static_cast<std::uint32_t>(*beat);
    } else if (name == "--tempo") {
      const auto tempo = parse_positive_finite(v);
      if (!tempo) return fail("--tempo must be a positive number of BPM, not " + quoted(v));
      options.tempo = *tempo;
    } else if (name == "--rate") {
      const auto rate = parse_whole(v);
      if (!rate || *rate < kMinRate || *rate > kMaxRate) {
        return fail("--rate must be a whole number of Hz from " + std::to_string(kMinRate) +
                    " to " + std::to_string(kMaxRate) + ", not " + quoted(v));
      }
      options.sample_rate = static_cast<std::uint32_t>(*rate);
    } else if (name == "--format") {
      if (v == "float") {
        options.format = SampleFormat::float32;
      } else if (v == "pcm24") {
        options.format = SampleFormat::pcm24;
      } else {
        return fail("--format must be float or pcm24, not " + quoted(v));
      }
    } else {
      if (v.empty()) return fail(std::string(name) + " needs a non-empty path");
      std::string& target =
          name == "--out" ? options.out_path : name == "--stems" ? options.stems_dir : options.midi_path;
      target = std::string(v);
    }
  }

  const bool has_sound = std::find(seen.begin(), seen.end(), "--sound") != seen.end();
  const bool has_beat = std::find(seen.begin(), seen.end(), "--beat") != seen.end();
  if (!has_sound) return fail("--sound is required; choose one of: " + style_list());
  if (!has_beat) return fail("--beat is required (1 to 9999)");
  return ParseResult{options, {}};
}

std::string usage_text() {
  return R"(tarvo-ku: render a beat from a sound and a beat number.

Usage:
  tarvo-ku render --sound SOUND --beat N [options]   write the mix (and stems, MIDI)
  tarvo-ku info   --sound SOUND --beat N [options]   describe the beat, render nothing
  tarvo-ku midi   --sound SOUND --beat N [options]   write only the MIDI file
  tarvo-ku help

Options:
  --sound SOUND     a name such as "Cold 808", a key such as cold, or 0..6
  --beat N          beat number, 1 to 9999
  --tempo BPM       host tempo (limited to 60..180); absent: the sound picks its own
  --rate HZ         sample rate, 8000 to 384000 (default 48000)
  --out FILE        the mix as WAV (default <sound>-<beat>.wav); for midi, the MIDI file
  --stems DIR       also write Drums.wav, Bass.wav, Music.wav and Voice.wav into DIR
  --format F        float (32-bit, default) or pcm24
  --midi FILE       also write the composed parts as a Standard MIDI File
                    (midi: the MIDI file, default <sound>-<beat>.mid)
  --json            print the beat's description as one JSON object

info (and every render) tells the key, the chords, the tempo, the loop and the
form: which bars are Intro, Verse, Chorus and Outro, and the chord of each bar
(bars count from 1). )"
         "Text spells notes with signs (B\xE2\x99\xAD minor, F\xE2\x99\xAFm7),\n"
         R"(JSON and MIDI files in ASCII (Bb minor, F#m7). The JSON object has the keys
style, beat, sample_rate, tempo, key_offset, title, chords, bars, loop_frames,
sections (each with name, first_bar and bars) and bar_chords (one per bar).

Sounds: )" + style_list() +
         "\n\nNothing is written unless every option is valid and every output can be written.\n";
}

}  // namespace tarvoku::cli
