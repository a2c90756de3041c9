// One note of a soundfont preset, rendered dry with libfluidsynth.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tarvoku::forge {

struct SoundfontNote {
  int bank = 0;
  int program = 0;
  int key = 60;
  int velocity = 100;
  double hold_seconds = 1.0;  // note-off after this long (in output time)
  int channel = 0;            // 0 = left, 1 = right: stereo presets are not summed
};

// Keeps one synth with the soundfont loaded for its lifetime, so that
// fluidsynth's sample cache serves every later load of the same file.
class SoundfontCache {
 public:
  explicit SoundfontCache(const std::string& soundfont_path);
  ~SoundfontCache();
  SoundfontCache(const SoundfontCache&) = delete;
  SoundfontCache& operator=(const SoundfontCache&) = delete;

 private:
  void* settings_;
  void* synth_;
};

// Renders `frames` samples of the note with the synth running at render_rate.
// Played back at 32000 Hz the result sounds 1200 * log2(32000 / render_rate)
// cents higher: fluidsynth rounds pitch offsets to whole cents, the rate does not.
std::vector<float> render_soundfont_note(const std::string& soundfont_path, const SoundfontNote& note,
                                         double render_rate, std::size_t frames);

}  // namespace tarvoku::forge
