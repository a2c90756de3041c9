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
  // Start at the note's onset: some samples open with a quiet lead-in
  // (finger noise before the pluck) that makes the note speak late.
  bool from_onset = false;
};

// How much of a lead-in is kept before the onset (the first 1 ms that
// reaches -20 dB re the peak), so the pluck itself is not cut.
inline constexpr double kLeadInKeptSeconds = 0.002;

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
// With note.from_onset the result starts kLeadInKeptSeconds before the
// onset; given `lead_in`, the first render stores how much it cut there and
// later renders (the same note at a nearby rate, while tuning) cut as much,
// so the note does not move against its frames from one render to the next.
inline constexpr std::size_t kLeadInUnknown = static_cast<std::size_t>(-1);
std::vector<float> render_soundfont_note(const std::string& soundfont_path, const SoundfontNote& note,
                                         double render_rate, std::size_t frames,
                                         std::size_t* lead_in = nullptr);

}  // namespace tarvoku::forge
