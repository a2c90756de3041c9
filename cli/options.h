// Command-line options of the renderer, parsed and checked before any work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvoku::cli {

enum class Command { render, info, midi, page, help, version };
// float32 and pcm24 are WAV; flac24 is 24-bit FLAC; opus is Ogg Opus.
enum class SampleFormat { float32, pcm24, flac24, opus };

inline constexpr std::uint32_t kMinBeat = 1;
inline constexpr std::uint32_t kMaxBeat = 9999;
// WAV headers hold whole hertz; below 8 kHz the mixdown's filters and
// delays are no longer meaningful, above 384 kHz no host runs.
inline constexpr std::uint32_t kMinRate = 8000;
inline constexpr std::uint32_t kMaxRate = 384000;

// Mastering levels the --master chain accepts.
inline constexpr float kMinLoudness = -40.0f;  // LUFS
inline constexpr float kMaxLoudness = -3.0f;
inline constexpr float kMinCeiling = -20.0f;  // dBTP
inline constexpr float kMaxCeiling = 0.0f;

struct CliOptions {
  Command command = Command::help;
  std::size_t style = 0;  // index into kStyleProfiles
  std::uint32_t beat = 1;  // the beat at hand: the first of `beats` until a batch sets it
  std::vector<std::uint32_t> beats{1};  // as listed, each once
  bool batch = false;  // --beat named a list or range: outputs are patterns or directories
  std::optional<float> tempo;  // the host tempo; none: the style draws its own
  std::uint32_t sample_rate = 48000;
  std::string out_path;   // empty: a default name in the current directory; page: its
                          // directory, or its .html file with the media beside it
  std::string stems_dir;  // empty: no stems
  SampleFormat format = SampleFormat::float32;
  std::string midi_path;  // empty: no MIDI file (render), default name (midi)
  bool json = false;
  bool master = false;
  float loudness = -10.0f;  // LUFS, with master
  float ceiling = -1.0f;    // dBTP, with master
  bool measure = false;     // info: render and measure the mix
};

struct ParseResult {
  std::optional<CliOptions> options;  // set on success
  std::string error;                  // set on failure
};

struct BuildFeatures;

// Arguments without the program name; only what `build` can do is accepted
// (by default, what this build can do).
ParseResult parse_options(std::span<const std::string_view> args);
ParseResult parse_options(std::span<const std::string_view> args, const BuildFeatures& build);

// A display name ("Cold 808"), a style key ("cold") or an index ("3");
// names and keys match without regard to case.
std::optional<std::size_t> parse_style(std::string_view text);

// "3,7,20-24": whole numbers and ranges from kMinBeat to kMaxBeat, each
// beat once in the order first named; nullopt if malformed.
std::optional<std::vector<std::uint32_t>> parse_beat_list(std::string_view text);

// "<style key>-<beat><extension>", e.g. "cold-42.wav".
std::string default_file_name(const CliOptions& options, std::string_view extension);

// The file name extension of a format: ".wav", ".flac" or ".opus".
std::string_view file_extension(SampleFormat format);

// The usage text, offering only what `build` can do.
std::string usage_text();
std::string usage_text(const BuildFeatures& build);

// "tarvo-ku 0.1.0".
std::string version_text();

// `text` in single quotes, as messages show what the user gave.
std::string quoted(std::string_view text);

// "0 soul \"Soul School\", 1 orchestra ...": every sound, for messages.
std::string style_list();

}  // namespace tarvoku::cli
