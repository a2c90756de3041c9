// The shared grid, the 24-bar form, the chords and the voice-led voicing.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "tarvoku/beat_rng.h"
#include "tarvoku/beat_setup.h"

namespace tarvoku {


// The fixed form of every loop: four sections back to back over the 24 bars.
// Drums and bass play in the first drum_bars bars of a section.
enum class Section : std::uint8_t { intro, verse, chorus, outro };

struct FormSection {
  Section section;
  std::string_view name;  // as musicians and the MIDI markers call it
  std::uint32_t first_bar;  // counted from 0
  std::uint32_t bar_count;
  std::uint32_t drum_bars;
};

inline constexpr std::array<FormSection, 4> kLoopForm{{
    {Section::intro, "Intro", 0, 4, 0},
    {Section::verse, "Verse", 4, 8, 8},
    {Section::chorus, "Chorus", 12, 8, 8},
    {Section::outro, "Outro", 20, 4, 2},
}};

struct SectionFlags {
  bool drums_on = false;
  bool verse = false;
  bool chorus = false;
  bool not_verse = false;
};

// Bars past the loop belong to no section: no drums, not in the verse.
SectionFlags section_flags(std::uint64_t bar);

using Voicing = std::array<float, 3>;
inline constexpr Voicing kInitialVoicing{64.0f, 67.0f, 71.0f};

struct ChordShape {
  std::array<std::int32_t, 4> tones;  // semitones above the tonic
  std::int32_t root;
  std::string_view name;  // spelled for the tonic E
};
extern const std::array<ChordShape, 6> kChordTable;
extern const std::array<std::array<std::uint32_t, 4>, 10> kProgressionTable;

struct BarHarmony {
  std::uint32_t chord_id = 0;
  std::int32_t chord_root = 0;
  std::array<float, 4> chord_notes{};
  float bass_note = 0.0f;
  Voicing voicing{};
  std::uint64_t bar_start_frame = 0;
};

// Where the composer's grid falls in the loop's frames.
struct BeatTiming {
  float sample_rate = 0.0f;
  float seconds_per_beat = 0.0f;
  float swing = 0.5f;
};

// The chord id (0..5) a bar plays: the progression advances every bar, or
// every two bars with slow harmony.
std::uint32_t chord_of_bar(std::uint64_t bar, const BeatPlan& plan);

// Frame of a grid position. With with_swing, an odd floor(step) is delayed by
// (swing - 0.5) * 2 steps; even steps are never delayed.
std::uint64_t step_frame(const BeatTiming& timing, std::uint64_t bar, float step, bool with_swing);

// The voice-led voicing of a chord from the previous bar's voicing.
Voicing voice_lead(const std::array<float, 4>& chord_notes, const Voicing& previous);

BarHarmony bar_harmony(std::uint64_t bar, const BeatPlan& plan, const Voicing& previous,
                       const BeatTiming& timing);

// One draw: 1 + (u - 0.5) * 0.12.
float humanize_gain(BeatRng& rng);

}  // namespace tarvoku
