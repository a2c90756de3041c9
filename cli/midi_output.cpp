// Writing a beat's MIDI file to disk.
#include "midi_output.h"

#include <fstream>
#include <vector>

#include "tarvoku/midi_export.h"

namespace tarvoku::cli {

std::string write_midi_file(const std::filesystem::path& path, const GeneratedBeat& beat) {
  const std::vector<std::uint8_t> bytes = midi_file_bytes(midi_song(beat));
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  file.close();
  return file ? std::string() : std::string("the file could not be written");
}

}  // namespace tarvoku::cli
