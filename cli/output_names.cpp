// Output names against formats: which extension names which format.
#include "output_names.h"

#include <algorithm>
#include <optional>

#include "build_features.h"
#include "portable_paths.h"

namespace tarvoku::cli {

namespace {

// Changes only ASCII letters, whatever the locale, so the bytes of a UTF-8 name pass through
// unharmed.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
  return out;
}

std::optional<SampleFormat> format_of_extension(std::string_view extension) {
  const std::string e = lower(extension);
  // Two formats share .wav; the extension alone picks float32, and pcm24 is reached only through
  // --format.
  if (e == ".wav") return SampleFormat::float32;
  if (e == ".flac") return SampleFormat::flac24;
  if (e == ".opus") return SampleFormat::opus;
  return std::nullopt;
}

}  // namespace

std::string_view format_title(SampleFormat format) {
  switch (format) {
    case SampleFormat::flac24: return "FLAC";
    case SampleFormat::opus: return "Ogg Opus";
    case SampleFormat::float32:
    case SampleFormat::pcm24: break;
  }
  return "WAV";
}

std::vector<std::string_view> format_names(const BuildFeatures& build) {
  std::vector<std::string_view> names;
  for (const FormatSpec& f : kFormatSpecs) {
    if (can_write(build, f.format)) names.push_back(f.name);
  }
  return names;
}

std::string or_list(const std::vector<std::string_view>& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The last word is tested for after the first: three words join as "a, b or c", two as "a or
    // b", and a single one stands alone.
    text += i == 0 ? "" : i + 1 == words.size() ? " or " : ", ";
    text += words[i];
  }
  return text;
}

std::string_view extension_of(std::string_view path) {
  // Both separators count on every system, and only the last name is searched, so the dot in
  // "takes.old/mix" starts no extension.
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  // A view into the caller's text, dot included: it is valid only as long as that text is.
  return name.substr(dot);
}

std::string with_extension(std::string_view path, std::string_view extension) {
  // The extension is a suffix of the path, so cutting its length is enough: "out/mix.mp3" loses 4
  // of its 11 characters and becomes "out/mix.flac". Without an extension nothing is cut.
  return std::string(path.substr(0, path.size() - extension_of(path).size())) + std::string(extension);
}

// `format` goes both ways: without --format it is set from the extension, with --format it is only
// read. The checks run from the name to the build: an unknown extension, then a mismatch, then a
// format this build cannot write.
std::string agree_on_format(std::string_view option, std::string_view path, bool format_given,
                            const BuildFeatures& build, SampleFormat& format) {
  const std::string_view extension = extension_of(path);
  // Returns before `format` is touched or checked against the build, so a bare name leaves both
  // questions to the caller.
  if (extension.empty()) return {};
  const auto named = format_of_extension(extension);
  const std::string shown = cli::quoted(path);
  if (!named) {
    std::vector<std::string> names;
    for (const FormatSpec& f : kFormatSpecs) {
      if (f.format == SampleFormat::pcm24 || !can_write(build, f.format)) continue;  // .wav once
      names.push_back(cli::quoted(with_extension(path, file_extension(f.format))));
    }
    return std::string(option) + " " + shown + ": tarvo-ku writes no " + std::string(extension) +
           " files; name it " + or_list({names.begin(), names.end()});
  }
  // Extensions are compared rather than formats: "a.wav" names float32, yet with --format pcm24
  // both sides give .wav, so the name passes and the format stays pcm24.
  if (!format_given) {
    format = *named;
  } else if (file_extension(format) != file_extension(*named)) {
    return std::string(option) + " " + shown + " names a " + std::string(format_title(*named)) +
           " file, but --format " + std::string(format_name(format)) + " writes " +
           std::string(format_title(format)) + "; name it " +
           cli::quoted(with_extension(path, file_extension(format))) + ", or leave out --format";
  }
  if (!can_write(build, format)) {
    if (format_given) return std::string(option) + " " + shown + ": " + format_refusal(build, format);
    // Named by its extension: suggest the name of a format this build writes.
    const SampleFormat instead = format == SampleFormat::opus && build.flac ? SampleFormat::flac24
                                                                           : SampleFormat::float32;
    return std::string(option) + " " + shown + ": this build of tarvo-ku writes no " +
           std::string(format_title(format)) + " files; name it " +
           cli::quoted(with_extension(path, file_extension(instead)));
  }
  return {};
}

std::string agree_on_midi(std::string_view option, std::string_view path) {
  const std::string e = lower(extension_of(path));
  if (e.empty() || e == ".mid" || e == ".midi") return {};
  return std::string(option) + " " + cli::quoted(path) + " is the MIDI file; name it " +
         cli::quoted(with_extension(path, ".mid"));
}

bool is_page_file(std::string_view out_path) {
  const std::string e = lower(extension_of(out_path));
  return e == ".html" || e == ".htm";
}

std::filesystem::path page_file(const CliOptions& options) {
  const std::filesystem::path out = path_from_utf8(options.out_path);
  return is_page_file(options.out_path) ? out : out / "index.html";
}

// Derived from page_file so that both readings of --out agree: "site" and "site/a.html" both give
// "site". A bare "a.html" gives an empty path, which page_link takes as the current directory.
std::filesystem::path page_dir(const CliOptions& options) { return page_file(options).parent_path(); }

std::string page_link(const CliOptions& options, const std::filesystem::path& target) {
  std::error_code ec;
  const std::filesystem::path dir = page_dir(options);
  // Both made absolute first: a relative name whose folder does not exist
  // yet stays relative, and beside an existing (absolute) folder the link
  // would depend on which of the beats rendering side by side made its
  // folder first.
  const std::filesystem::path relative = std::filesystem::proximate(
      std::filesystem::absolute(target, ec), std::filesystem::absolute(dir.empty() ? "." : dir, ec), ec);
  // When no relative path can be worked out, the link falls back to the target as it was given.
  std::string text = utf8_of(ec ? target : relative);
  // Only where '/' is not the native separator: elsewhere a backslash may be part of a file's name
  // and must stay.
  if (std::filesystem::path::preferred_separator != '/') std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

}  // namespace tarvoku::cli
