// Output file names and the formats they name: the extension picks the
// format, a mismatch or a file this program does not write is refused, so no
// file's name lies about what it holds.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "options.h"

namespace tarvoku::cli {

struct BuildFeatures;

struct FormatSpec {
  std::string_view name;  // the --format value
  SampleFormat format;
  std::string_view what;  // as the usage text describes it
};

inline constexpr FormatSpec kFormatSpecs[] = {
    {"float", SampleFormat::float32, "32-bit float WAV"},
    {"pcm24", SampleFormat::pcm24, "24-bit WAV"},
    {"flac", SampleFormat::flac24, "24-bit FLAC"},
    {"opus", SampleFormat::opus, "Ogg Opus"},
};

// The --format values `build` writes, in the order above.
std::vector<std::string_view> format_names(const BuildFeatures& build);

// "WAV", "FLAC" or "Ogg Opus".
std::string_view format_title(SampleFormat format);

// "a, b or c".
std::string or_list(const std::vector<std::string_view>& words);

// The extension of the last name in `path` as given, dot included; empty
// when it has none (".hidden" and "name." have none).
std::string_view extension_of(std::string_view path);

// `path` with its extension replaced by (or given) `extension`.
std::string with_extension(std::string_view path, std::string_view extension);

// Checks the sound file `path` given to `option` against the format: with
// no --format its extension (.wav, .flac, .opus) picks the format; otherwise
// they must agree. A name without an extension is taken as it is. Returns the
// refusal, naming the file to use instead, or nothing.
std::string agree_on_format(std::string_view option, std::string_view path, bool format_given,
                            const BuildFeatures& build, SampleFormat& format);

// The same for a MIDI file: .mid, .midi or none.
std::string agree_on_midi(std::string_view option, std::string_view path);

// A page named as an .html file rather than a directory.
bool is_page_file(std::string_view out_path);

// The page's file: --out itself when it names an .html file, else
// index.html in the --out directory. Its players' files go beside it.
std::filesystem::path page_file(const CliOptions& options);
std::filesystem::path page_dir(const CliOptions& options);

// A link from the page to `target`, relative where it can be, with '/'.
std::string page_link(const CliOptions& options, const std::filesystem::path& target);

}  // namespace tarvoku::cli
