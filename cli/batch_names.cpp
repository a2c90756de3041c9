// Output names with a list of beats: file-like names are refused.
#include "batch_names.h"

#include <string_view>

#include "output_names.h"

namespace tarvoku::cli {

namespace {

// A sound or MIDI file's extension, in any case.
bool file_like(std::string_view extension) {
  std::string lower(extension);
  for (char& c : lower) c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
  for (const std::string_view e : {".wav", ".flac", ".opus", ".mid", ".midi"}) {
    if (lower == e) return true;
  }
  return false;
}

}  // namespace

std::string batch_output_name_error(const CliOptions& options) {
  if (!options.batch || options.command == Command::page) return {};  // a page's --out is its own
  struct Named {
    const char* option;
    const std::string& value;
  };
  for (const Named named : {Named{"--out", options.out_path}, Named{"--midi", options.midi_path}}) {
    const std::string_view value = named.value;
    const std::string_view extension = extension_of(value);
    if (!file_like(extension) || value.find("<beat>") != std::string_view::npos) continue;
    const std::string meant =
        std::string(value.substr(0, value.size() - extension.size())) + "-<beat>" + std::string(extension);
    return std::string(named.option) + " " + std::string(value) +
           " names one file, but --beat lists several beats: each needs a name of its own, such as " +
           named.option + " '" + meant + "'";
  }
  return {};
}

}  // namespace tarvoku::cli
