// Rendering single soundfont notes dry with libfluidsynth, with the loaded
// fonts cached.
#include "soundfont_render.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <stdexcept>

namespace tarvoku::forge {

namespace {

// These deleters let unique_ptr free the fluidsynth handles on every way out of a render,
// including the throws.
struct SynthDeleter {
  void operator()(fluid_synth_t* s) const { delete_fluid_synth(s); }
};
struct SettingsDeleter {
  void operator()(fluid_settings_t* s) const { delete_fluid_settings(s); }
};

}  // namespace

// Members initialise in declaration order, so settings_ must stay declared before synth_, which is
// built from it. Both are void pointers so that the header needs no fluidsynth include, hence the
// casts.
SoundfontCache::SoundfontCache(const std::string& soundfont_path)
    : settings_(new_fluid_settings()), synth_(new_fluid_synth(static_cast<fluid_settings_t*>(settings_))) {
  if (synth_ == nullptr ||
      fluid_synth_sfload(static_cast<fluid_synth_t*>(synth_), soundfont_path.c_str(), 0) == FLUID_FAILED) {
    throw std::runtime_error("fluidsynth: cannot load " + soundfont_path);
  }
}

SoundfontCache::~SoundfontCache() {
  // The synth goes first because it still refers to the settings it was built from.
  delete_fluid_synth(static_cast<fluid_synth_t*>(synth_));
  delete_fluid_settings(static_cast<fluid_settings_t*>(settings_));
}

namespace {

// Builds a fresh synth for each call, so no voice or controller state carries over from one note
// to the next.
std::vector<float> render_frames(const std::string& soundfont_path, const SoundfontNote& note, double render_rate,
                                 std::size_t frames) {
  // Declared before the synth so that it is destroyed after it.
  std::unique_ptr<fluid_settings_t, SettingsDeleter> settings(new_fluid_settings());
  fluid_settings_setnum(settings.get(), "synth.sample-rate", render_rate);
  fluid_settings_setint(settings.get(), "synth.reverb.active", 0);
  fluid_settings_setint(settings.get(), "synth.chorus.active", 0);
  fluid_settings_setint(settings.get(), "synth.cpu-cores", 1);
  fluid_settings_setnum(settings.get(), "synth.gain", 0.5);
  std::unique_ptr<fluid_synth_t, SynthDeleter> synth(new_fluid_synth(settings.get()));
  if (!synth) throw std::runtime_error("fluidsynth: cannot create a synth");
  const int font = fluid_synth_sfload(synth.get(), soundfont_path.c_str(), 0);
  if (font == FLUID_FAILED) throw std::runtime_error("fluidsynth: cannot load " + soundfont_path);
  // Bank 128 holds the drum kits and plays on channel index 9, MIDI's percussion channel; other
  // banks use channel 0.
  const int midi_channel = note.bank == 128 ? 9 : 0;
  if (note.bank == 128) fluid_synth_set_channel_type(synth.get(), midi_channel, CHANNEL_TYPE_DRUM);
  if (fluid_synth_program_select(synth.get(), midi_channel, font, note.bank, note.program) != FLUID_OK) {
    throw std::runtime_error("fluidsynth: no preset " + std::to_string(note.bank) + ":" +
                             std::to_string(note.program));
  }
  fluid_synth_set_interp_method(synth.get(), -1, FLUID_INTERP_HIGHEST);
  fluid_synth_noteon(synth.get(), midi_channel, note.key, note.velocity);

  // Time is counted in output frames: the synth's frame i is output frame i.
  const auto off_frame = std::min(frames, static_cast<std::size_t>(note.hold_seconds * 32000.0));
  std::vector<float> left(frames), right(frames);
  constexpr std::size_t kBlock = 64;
  for (std::size_t pos = 0; pos < frames;) {
    if (pos == off_frame) fluid_synth_noteoff(synth.get(), midi_channel, note.key);
    std::size_t block = std::min(kBlock, frames - pos);
    // Cuts the block short so that pos lands exactly on off_frame; the equality test above would
    // otherwise step over it and the note would never be released. With off_frame 100 the blocks
    // are 64 and 36, then the note-off.
    if (pos < off_frame) block = std::min(block, off_frame - pos);
    fluid_synth_write_float(synth.get(), static_cast<int>(block), left.data() + pos, 0, 1,
                            right.data() + pos, 0, 1);
    pos += block;
  }
  return note.channel == 0 ? left : right;
}

// Where the kept lead-in begins: kLeadInKeptSeconds before the first 1 ms
// window whose RMS reaches -20 dB re the peak sample.
std::size_t onset_start(const std::vector<float>& x) {
  constexpr std::size_t kWindow = 32;  // 1 ms at 32 kHz
  double peak = 0.0;
  for (float v : x) peak = std::max(peak, std::abs(static_cast<double>(v)));
  // Comparing sums of squares avoids a root and a division per sample: a peak of 0.5 gives 0.25 *
  // 0.01 * 32 = 0.08, the sum of 32 samples at RMS 0.05.
  const double level = peak * peak * 0.01 * kWindow;  // -20 dB, as a sum of squares
  double sum = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sum += static_cast<double>(x[i]) * x[i];
    // Drops the sample leaving the window, so sum covers the last 32 samples only.
    if (i >= kWindow) sum -= static_cast<double>(x[i - kWindow]) * x[i - kWindow];
    if (i + 1 >= kWindow && sum >= level) {
      // i is the window's last sample, so its length is added to the 64 kept frames: a hit at i =
      // 1000 has its window start at 969 and returns 905. An onset too early for that returns 0.
      const auto kept = static_cast<std::size_t>(kLeadInKeptSeconds * 32000.0) + kWindow;
      return i + 1 > kept ? i + 1 - kept : 0;
    }
  }
  return 0;
}

}  // namespace

std::vector<float> render_soundfont_note(const std::string& soundfont_path, const SoundfontNote& note,
                                         double render_rate, std::size_t frames, std::size_t* lead_in) {
  if (!note.from_onset) return render_frames(soundfont_path, note, render_rate, frames);
  // Longer than any lead-in, so the cut note still fills its frames.
  constexpr std::size_t kLongestLeadIn = 6400;
  std::vector<float> x = render_frames(soundfont_path, note, render_rate, frames + kLongestLeadIn);
  // A caller that wants the onset measured and stored must set *lead_in to kLeadInUnknown first;
  // any other value is taken as the cut to repeat.
  std::size_t start = lead_in != nullptr && *lead_in != kLeadInUnknown ? *lead_in : onset_start(x);
  // The buffer holds frames + kLongestLeadIn samples, so this bound keeps the copied range inside
  // it, for a passed-in cut too.
  start = std::min(start, kLongestLeadIn);
  if (lead_in != nullptr) *lead_in = start;
  return std::vector<float>(x.begin() + static_cast<std::ptrdiff_t>(start),
                            x.begin() + static_cast<std::ptrdiff_t>(start + frames));
}

}  // namespace tarvoku::forge
