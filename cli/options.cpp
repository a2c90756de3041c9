// Parsing and checking the command line, the usage text and default names.
#include "options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

#include "build_features.h"
#include "output_names.h"
#include "suggestions.h"
#include "tarvoku/style_profiles.h"

namespace tarvoku::cli {

namespace {

// Folds only A to Z, so the result does not depend on the locale and other bytes must match
// exactly. The size check comes first because std::equal reads as many characters from b as a
// holds.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Only plain decimal digits: no sign, no spaces, no exponent.
std::optional<std::uint64_t> parse_whole(std::string_view text) {
  // Eighteen digits stay below 10^18, so the multiplication below cannot overflow 64 bits. Leading
  // zeros count towards the limit.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + std::uint64_t(c - '0');
  }
  return value;
}

// from_chars ignores the locale and refuses leading spaces and a plus sign. It stops quietly at
// trailing text, as in "120bpm", so ptr must have reached the end; it also accepts "inf" and
// "nan", hence the isfinite test.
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

// Without a precision, to_chars writes the shortest text that reads back as the same float, so
// -9.5 gives "-9.5". It adds no terminator, so the length comes from result.ptr.
std::string decimal(float value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// Rates an Opus stream may carry.
bool opus_rate(std::uint32_t rate) {
  return rate == 8000 || rate == 12000 || rate == 16000 || rate == 24000 || rate == 48000;
}

// Which commands an option means something to; given to any other, it is
// refused rather than silently ignored.
enum : unsigned { kRender = 1, kInfo = 2, kMidi = 4, kPage = 8, kSound = kRender | kInfo | kPage,
                  // The union of the four bits above; a new command needs its own bit and a larger
                  // value here.
                  kAll = 15 };

struct CommandSpec {
  std::string_view name;
  Command command;
  unsigned bit;
};

// The order here is the order in which commands_of lists names. help has no bit, so it never
// appears there, and parse_options returns before it would test that bit.
constexpr CommandSpec kCommandSpecs[] = {
    {"render", Command::render, kRender}, {"info", Command::info, kInfo},
    {"midi", Command::midi, kMidi},       {"page", Command::page, kPage},
    {"help", Command::help, 0},
};

struct OptionSpec {
  std::string_view name;
  bool takes_value;
  unsigned used_by;
};

// parse_options relies on this set in two places: a flag other than --json and --master sets
// options.measure, and a valued option with no branch of its own ends up as the MIDI path. A new
// row therefore needs a branch there too. --master counts as a flag although a number may follow
// it.
constexpr OptionSpec kOptionSpecs[] = {
    {"--sound", true, kAll},       {"--beat", true, kAll},          {"--tempo", true, kAll},
    {"--rate", true, kAll},        {"--out", true, kRender | kMidi | kPage},
    {"--stems", true, kRender | kPage},                              {"--format", true, kRender | kPage},
    {"--midi", true, kRender | kMidi | kPage},                       {"--json", false, kAll},
    {"--master", false, kSound},   {"--loudness", true, kSound},    {"--ceiling", true, kSound},
    {"--measure", false, kInfo},
};

// The two extras let suggestions cover --help and --version, which have no row in either table.
template <std::size_t N, typename Spec>
std::array<std::string_view, N + 2> names_of(const Spec (&specs)[N], std::string_view extra1,
                                             std::string_view extra2) {
  std::array<std::string_view, N + 2> names{};
  for (std::size_t i = 0; i < N; ++i) names[i] = specs[i].name;
  names[N] = extra1;
  names[N + 1] = extra2;
  return names;
}

// "render and page", "render, midi and page".
std::string commands_of(unsigned used_by) {
  std::vector<std::string_view> names;
  for (const CommandSpec& c : kCommandSpecs) {
    if (c.bit & used_by) names.push_back(c.name);
  }
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    text += i == 0 ? "" : i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

// Offers both spellings of every style, because parse_style accepts either.
std::vector<std::string_view> style_words() {
  std::vector<std::string_view> words;
  for (const StyleProfile& profile : kStyleProfiles) {
    words.push_back(profile.style_key);
    words.push_back(profile.display_name);
  }
  return words;
}

ParseResult fail(std::string message) { return ParseResult{std::nullopt, std::move(message)}; }

}  // namespace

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

// The numbers shown are the indexes parse_style accepts in place of a name.
std::string style_list() {
  std::string list;
  for (std::size_t i = 0; i < kStyleCount; ++i) {
    if (i) list += ", ";
    list += std::to_string(i) + " " + std::string(kStyleProfiles[i].style_key) + " \"" +
            std::string(kStyleProfiles[i].display_name) + "\"";
  }
  return list;
}

// Names are tried before numbers, so a style named with digits alone would win over the index of
// the same value. The result is a position in kStyleProfiles.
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

// Keeps the order of first mention and drops repeats: "5,3-6" gives 5, 3, 4, 6. One bad item
// refuses the whole list, and a list that is returned holds at least one beat.
std::optional<std::vector<std::uint32_t>> parse_beat_list(std::string_view text) {
  std::vector<std::uint32_t> beats;
  // Indexed by the beat number itself, hence one slot more than kMaxBeat.
  std::vector<bool> listed(kMaxBeat + 1, false);
  while (true) {
    const std::size_t comma = text.find(',');
    // With no comma left, npos as the length takes the rest of the text; the dash below works the
    // same way.
    const std::string_view item = text.substr(0, comma);
    const std::size_t dash = item.find('-');
    const auto first = parse_whole(item.substr(0, dash));
    const auto last = dash == std::string_view::npos ? first : parse_whole(item.substr(dash + 1));
    // Checking the lower bound on first, the upper on last and their order bounds the whole range,
    // which keeps the index into listed valid. Empty parts, as in "3,,7" or "-5", were already
    // refused by parse_whole, and so was the "2-3" left over from "1-2-3".
    if (!first || !last || *first < kMinBeat || *last > kMaxBeat || *first > *last) {
      return std::nullopt;
    }
    for (std::uint64_t b = *first; b <= *last; ++b) {
      if (!listed[b]) beats.push_back(static_cast<std::uint32_t>(b));
      listed[b] = true;
    }
    if (comma == std::string_view::npos) break;
    // After a trailing comma the text is empty, so one more turn runs and parse_whole refuses it.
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

// Beat 7 with ".wav" gives the style key followed by "-7.wav". options.style must already be below
// kStyleCount, as nothing here checks it.
std::string default_file_name(const CliOptions& options, std::string_view extension) {
  return std::string(kStyleProfiles[options.style].style_key) + "-" +
         std::to_string(options.beat) + std::string(extension);
}

ParseResult parse_options(std::span<const std::string_view> args) {
  return parse_options(args, this_build());
}

// Works in stages: the scan for help and version, the command, the options from left to right,
// then the rules that span several options. Those wait until the loop is done because options may
// come in any order. The first error ends the parse, and options are returned only when every
// stage passes.
ParseResult parse_options(std::span<const std::string_view> args, const BuildFeatures& build) {
  CliOptions options;
  if (args.empty()) return fail("no command given");

  // Asking for help or the version never fails, whatever else the line holds.
  for (const Command asked : {Command::help, Command::version}) {
    // The whole line is scanned for help before version, so help wins in either order. Even a word
    // standing where an option's value would be counts.
    for (const std::string_view arg : args) {
      if (asked == Command::help ? arg == "--help" || arg == "-h" : arg == "--version") {
        options.command = asked;
        return ParseResult{options, {}};
      }
    }
  }

  const std::string_view command = args[0];
  const auto command_spec = std::find_if(std::begin(kCommandSpecs), std::end(kCommandSpecs),
                                         [&](const CommandSpec& c) { return c.name == command; });
  if (command_spec == std::end(kCommandSpecs)) {
    const auto commands = names_of(kCommandSpecs, "--help", "--version");
    return fail("unknown command " + quoted(command) + did_you_mean(command, commands) +
                " (use render, info, midi, page or help)");
  }
  options.command = command_spec->command;
  // Returns before the remaining arguments are read, so nothing after help can cause an error.
  if (options.command == Command::help) return ParseResult{options, {}};

  // Holds names as spelled in kOptionSpecs, plus "--loudness" when --master brings a number. It
  // serves both the check for repeats and the rules after the loop.
  std::vector<std::string_view> seen;
  for (std::size_t a = 1; a < args.size(); ++a) {
    const std::string_view arg = args[a];
    std::string_view name = arg;
    std::optional<std::string_view> value;
    // Splits at the first equals sign only, so "--out=a=b" has the value "a=b". "--out=" yields an
    // empty value, which is not the same as none.
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    const auto spec = std::find_if(std::begin(kOptionSpecs), std::end(kOptionSpecs),
                                   [&](const OptionSpec& s) { return s.name == name; });
    if (spec == std::end(kOptionSpecs)) {
      if (!arg.starts_with("-")) return fail("unexpected argument " + quoted(arg));
      const auto names = names_of(kOptionSpecs, "--help", "--version");
      return fail("unknown option " + quoted(name) + did_you_mean(name, names));
    }
    if (std::find(seen.begin(), seen.end(), spec->name) != seen.end()) {
      return fail(std::string(spec->name) + " given twice");
    }
    seen.push_back(spec->name);
    if (name == "--master") {
      // A number after it is the loudness target: --master -14, --master=-14.
      if (!value && a + 1 < args.size() && !args[a + 1].starts_with("--") && parse_finite(args[a + 1])) {
        value = args[++a];
      }
      if (value) {
        // Catches --loudness given before --master with a number. The other order is caught by the
        // check for repeats, because the name is recorded just below.
        if (std::find(seen.begin(), seen.end(), "--loudness") != seen.end()) {
          return fail("--master " + std::string(*value) + " and --loudness both give the loudness");
        }
        seen.push_back("--loudness");
        // Sends the number through the --loudness branch and its range check, while spec still
        // points to --master, so an error names the option the user typed.
        name = "--loudness";
      }
    }
    // After --master took a number, name no longer equals spec->name, so this branch is skipped
    // and the value is handled below.
    if (!spec->takes_value && name == spec->name) {
      if (value) return fail(std::string(spec->name) + " takes no value");
      (name == "--json" ? options.json : name == "--master" ? options.master : options.measure) = true;
      continue;
    }
    if (spec->name == "--master") options.master = true;
    if (!value) {
      if (a + 1 >= args.size()) return fail(std::string(spec->name) + " needs a value");
      // Takes the next argument as it stands, even with a leading dash, which "--ceiling -1"
      // depends on.
      value = args[++a];
    }
    const std::string_view v = *value;

    if (name == "--sound") {
      const auto style = parse_style(v);
      if (!style) {
        const std::string guess = did_you_mean(v, style_words());
        return fail("unknown sound " + quoted(v) + (guess.empty() ? "; choose" : guess + " Choose") +
                    " one of: " + style_list());
      }
      options.style = *style;
    } else if (name == "--beat") {
      auto beats = parse_beat_list(v);
      if (!beats) {
        return fail("--beat must be a whole number from 1 to 9999, or a list of them and ranges "
                    "such as 3,7,20-24, not " + quoted(v));
      }
      options.beats = std::move(*beats);
      options.beat = options.beats.front();
      // Decided by the spelling, not by the count: "5-5" is a batch of one beat, "5" is not a
      // batch.
      options.batch = v.find_first_of(",-") != std::string_view::npos;
    } else if (name == "--loudness" || name == "--ceiling") {
      const bool loudness = name == "--loudness";
      const float low = loudness ? kMinLoudness : kMinCeiling;
      const float high = loudness ? kMaxLoudness : kMaxCeiling;
      const auto level = parse_in_range(v, low, high);
      if (!level) {
        return fail(std::string(spec->name) + " must be a number from " + decimal(low) + " to " +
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
      // The range was checked on the 64-bit value, before narrowing could wrap a huge number into
      // it.
      options.sample_rate = static_cast<std::uint32_t>(*rate);
    } else if (name == "--format") {
      // Searches all known formats, not just this build's, so that a known format the build
      // refuses gets its reason and only an unknown name gets a suggestion.
      const auto format = std::find_if(std::begin(kFormatSpecs), std::end(kFormatSpecs),
                                       [&](const FormatSpec& f) { return f.name == v; });
      const std::vector<std::string_view> available = format_names(build);
      if (format == std::end(kFormatSpecs)) {
        return fail("--format must be " + or_list(available) + ", not " + quoted(v) +
                    did_you_mean(v, available));
      }
      if (const std::string refusal = format_refusal(build, format->format); !refusal.empty()) {
        return fail("--format " + std::string(v) + ": " + refusal);
      }
      options.format = format->format;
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
  // "--master -14" passes, since it set options.master as well as recording --loudness.
  if ((given("--loudness") || given("--ceiling")) && !options.master) {
    return fail(std::string(given("--loudness") ? "--loudness" : "--ceiling") + " needs --master");
  }
  // The table check below would refuse these two cases as well; testing them here gives a more
  // direct message.
  if (options.measure && options.command != Command::info) return fail("--measure is for info");
  if (options.master && options.command == Command::midi) return fail("--master is for sound files, not midi");
  for (const std::string_view option : seen) {
    // Always finds a row, because seen holds only names from the table.
    const auto spec = std::find_if(std::begin(kOptionSpecs), std::end(kOptionSpecs),
                                   [&](const OptionSpec& s) { return s.name == option; });
    // "info --out x" fails here with "info does not use --out, which is for render, midi and
    // page".
    if (!(spec->used_by & command_spec->bit)) {
      return fail(std::string(command) + " does not use " + std::string(option) + ", which is for " +
                  commands_of(spec->used_by));
    }
  }
  if (options.master && options.command == Command::info && !options.measure) {
    return fail("--master with info needs --measure (info renders nothing otherwise)");
  }
  if ((options.master || options.measure) && !build.loudness) {
    return fail("this build of tarvo-ku cannot measure loudness, so it offers no --master or "
                "--measure; render without them");
  }
  if (options.command == Command::page) {
    if (options.out_path.empty()) return fail("page needs --out DIR or --out FILE.html, the page");
    // Must run before the opus rate check below, which reads the format chosen here.
    if (!given("--format")) options.format = page_format(build);
  }
  // Names and formats agree. A batch's output without <beat> is a directory.
  const auto is_directory = [&](const std::string& value) {
    // For beats 1-50, "out" is a directory and "<beat>.wav" a file name pattern. For a single beat
    // the path always counts as a file.
    return options.batch && value.find("<beat>") == std::string::npos;
  };
  if (options.command == Command::render && !options.out_path.empty() && !is_directory(options.out_path)) {
    if (std::string e = agree_on_format("--out", options.out_path, given("--format"), build, options.format);
        !e.empty()) {
      return fail(std::move(e));
    }
  }
  // --out names a MIDI file only under the midi command; the null pointer makes the loop skip it
  // for the others.
  const std::pair<std::string_view, const std::string*> midi_files[] = {
      {"--midi", &options.midi_path}, {"--out", options.command == Command::midi ? &options.out_path : nullptr}};
  for (const auto& [option, value] : midi_files) {
    if (value == nullptr || value->empty() || is_directory(*value)) continue;
    if (std::string e = agree_on_midi(option, *value); !e.empty()) return fail(std::move(e));
  }
  // Comes last because the format and the rate may be set in either order, or the format by page's
  // default. Opus at 44100 is refused here, not resampled.
  if (options.format == SampleFormat::opus && !opus_rate(options.sample_rate) &&
      (options.command == Command::render || options.command == Command::page)) {
    return fail("--format opus needs --rate 8000, 12000, 16000, 24000 or 48000");
  }
  return ParseResult{options, {}};
}

}  // namespace tarvoku::cli
