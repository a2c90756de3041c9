// Parsing and checking the command line, the usage text and default names.
#include "options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "tarvoku/style_profiles.h"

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

std::optional<float> parse_finite(std::string_view text) {
  float value = 0.0f;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc{} || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<float> parse_positive_finite(std::string_view text) {
  const auto value = parse_finite(text);
  if (!value || !(*value > 0.0f)) return std::nullopt;
  return value;
}

std::optional<float> parse_in_range(std::string_view text, float low, float high) {
  const auto value = parse_finite(text);
  if (!value || *value < low || *value > high) return std::nullopt;
  return value;
}

std::string decimal(float value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// Rates an Opus stream may carry.
bool opus_rate(std::uint32_t rate) {
  return rate == 8000 || rate == 12000 || rate == 16000 || rate == 24000 || rate == 48000;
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
    {"--sound", true},   {"--beat", true},     {"--tempo", true},   {"--rate", true},
    {"--out", true},     {"--stems", true},    {"--format", true},  {"--midi", true},
    {"--json", false},   {"--master", false},  {"--loudness", true}, {"--ceiling", true},
    {"--measure", false},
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

std::optional<std::vector<std::uint32_t>> parse_beat_list(std::string_view text) {
  std::vector<std::uint32_t> beats;
  std::vector<bool> listed(kMaxBeat + 1, false);
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const std::size_t dash = item.find('-');
    const auto first = parse_whole(item.substr(0, dash));
    const auto last = dash == std::string_view::npos ? first : parse_whole(item.substr(dash + 1));
    if (!first || !last || *first < kMinBeat || *last > kMaxBeat || *first > *last) {
      return std::nullopt;
    }
    for (std::uint64_t b = *first; b <= *last; ++b) {
      if (!listed[b]) beats.push_back(static_cast<std::uint32_t>(b));
      listed[b] = true;
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return beats;
}

std::string_view file_extension(SampleFormat format) {
  switch (format) {
    case SampleFormat::flac24: return ".flac";
    case SampleFormat::opus: return ".opus";
    case SampleFormat::float32:
    case SampleFormat::pcm24: break;
  }
  return ".wav";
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
  } else if (command == "page") {
    options.command = Command::page;
  } else if (command == "help") {
    options.command = Command::help;
    return ParseResult{options, {}};
  } else {
    return fail("unknown command " + quoted(command) + " (use render, info, midi, page or help)");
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
      (name == "--json" ? options.json : name == "--master" ? options.master : options.measure) = true;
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
      auto beats = parse_beat_list(v);
      if (!beats) {
        return fail("--beat must be a whole number from 1 to 9999, or a list of them and ranges "
                    "such as 3,7,20-24, not " + quoted(v));
      }
      options.beats = std::move(*beats);
      options.beat = options.beats.front();
      options.batch = v.find_first_of(",-") != std::string_view::npos;
    } else if (name == "--loudness" || name == "--ceiling") {
      const bool loudness = name == "--loudness";
      const float low = loudness ? kMinLoudness : kMinCeiling;
      const float high = loudness ? kMaxLoudness : kMaxCeiling;
      const auto level = parse_in_range(v, low, high);
      if (!level) {
        return fail(std::string(name) + " must be a number from " + decimal(low) + " to " +
                    decimal(high) + (loudness ? " LUFS" : " dBTP") + ", not " + quoted(v));
      }
      (loudness ? options.loudness : options.ceiling) = *level;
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
      } else if (v == "flac") {
        options.format = SampleFormat::flac24;
      } else if (v == "opus") {
        options.format = SampleFormat::opus;
      } else {
        return fail("--format must be float, pcm24, flac or opus, not " + quoted(v));
      }
    } else {
      if (v.empty()) return fail(std::string(name) + " needs a non-empty path");
      std::string& target =
          name == "--out" ? options.out_path : name == "--stems" ? options.stems_dir : options.midi_path;
      target = std::string(v);
    }
  }

  const auto given = [&](std::string_view option) {
    return std::find(seen.begin(), seen.end(), option) != seen.end();
  };
  if (!given("--sound")) return fail("--sound is required; choose one of: " + style_list());
  if (!given("--beat")) return fail("--beat is required (1 to 9999, or a list such as 1-50)");
  if ((given("--loudness") || given("--ceiling")) && !options.master) {
    return fail(std::string(given("--loudness") ? "--loudness" : "--ceiling") + " needs --master");
  }
  if (options.measure && options.command != Command::info) return fail("--measure is for info");
  if (options.master && options.command == Command::midi) return fail("--master is for sound files, not midi");
  if (options.command == Command::page) {
    if (options.out_path.empty()) return fail("page needs --out DIR, the page's directory");
    if (given("--stems") || given("--midi")) return fail("page writes no stems or MIDI files");
    if (!given("--format")) options.format = SampleFormat::opus;
  }
  if (options.format == SampleFormat::opus && !opus_rate(options.sample_rate) &&
      (options.command == Command::render || options.command == Command::page)) {
    return fail("--format opus needs --rate 8000, 12000, 16000, 24000 or 48000");
  }
  return ParseResult{options, {}};
}

std::string usage_text() {
  return R"(tarvo-ku: render a beat from a sound and a beat number.

Usage:
  tarvo-ku render --sound SOUND --beat N [options]   write the mix (and stems, MIDI)
  tarvo-ku info   --sound SOUND --beat N [options]   describe the beat, render nothing
  tarvo-ku midi   --sound SOUND --beat N [options]   write only the MIDI file
  tarvo-ku page   --sound SOUND --beat LIST --out DIR
                                                     render the beats and an audition page
                                                     DIR/index.html (Opus unless --format)
  tarvo-ku help

Options:
  --sound SOUND     a name such as "Cold 808", a key such as cold, or 0..6
  --beat N|LIST     beat number, 1 to 9999, or a list and ranges such as 1-50 or 3,7,20-24;
                    a list renders on all cores, each beat to its own files
  --tempo BPM       host tempo (limited to 60..180); absent: the sound picks its own
  --rate HZ         sample rate, 8000 to 384000 (default 48000)
  --out FILE        the mix (default <sound>-<beat>.wav); for midi, the MIDI file.
                    <sound> and <beat> in FILE are replaced; with a list of beats, a
                    FILE without <beat> is the directory the default names go into
  --stems DIR       also write Drums, Bass, Music and Voice files into DIR; with a list
                    of beats, a DIR without <beat> holds one <sound>-<beat>-stems/ each
  --format F        float (32-bit WAV, default), pcm24 (WAV), flac (24-bit) or opus
                    (rates 8000, 12000, 16000, 24000 or 48000)
  --midi FILE       also write the composed parts as a Standard MIDI File
                    (midi: the MIDI file, default <sound>-<beat>.mid)
  --json            print the beat's description as one JSON object (one a line for a list)
  --master          master the mix: make-up gain to the loudness target, then a
                    lookahead true-peak limiter; stems get the same make-up gain
                    as the mix but no limiting, so they still line up (and may
                    peak above the ceiling)
  --loudness LUFS   integrated loudness of the mastered mix (default -10)
  --ceiling DBTP    true-peak ceiling of the mastered mix (default -1.0)
  --measure         info: render the mix and report its loudness and true peak
                    (with --master: before and after mastering)

info (and every render) tells the key, the chords, the tempo, the loop and the
form: which bars are Intro, Verse, Chorus and Outro, and the chord of each bar
(bars count from 1). )"
         "Text spells notes with signs (B\xE2\x99\xAD minor, F\xE2\x99\xAFm7),\n"
         R"(JSON and MIDI files in ASCII (Bb minor, F#m7). The JSON object has the keys
style, beat, sample_rate, tempo, key_offset, title, chords, bars, loop_frames,
sections (each with name, first_bar and bars) and bar_chords (one per bar);
measured, also loudness (integrated_lufs, true_peak_dbtp) and, mastered,
mastered (integrated_lufs, true_peak_dbtp, makeup_db, limiter_db).

Sounds: )" + style_list() +
         "\n\nNothing is written unless every option is valid and every output can be written.\n"
         "A beat's files appear together when all of them are complete; Ctrl-C keeps the\n"
         "beats already written and leaves no partial file.\n";
}

}  // namespace tarvoku::cli
