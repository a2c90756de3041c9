// Writing a beat's MIDI file to disk.
#include "midi_output.h"

#include <vector>

#include "output_file.h"
#include "tarvoku/midi_export.h"

namespace tarvoku::cli {

// Builds all the bytes in memory before the output file object is created; the result of close
// alone picks the empty success string or the error.
std::string write_midi_file(const std::filesystem::path& path, const GeneratedBeat& beat) {
  const std::vector<std::uint8_t> bytes = midi_file_bytes(midi_song(beat));
  OutputFile file(path);
  file.write(bytes.data(), bytes.size());
  return file.close() ? std::string() : std::string("the file could not be written");
}

}  // namespace tarvoku::cli
