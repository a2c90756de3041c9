// What a beat is, told as musicians read it: its key, its chords spelled
// from the key signature, the chord of every bar and the sections of the
// form. Known from the setup alone; renders nothing.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tarvoku/beat_setup.h"
#include "tarvoku/harmony.h"
#include "tarvoku/key_spelling.h"

namespace tarvoku {

struct ChordName {
  SpelledNote root;
  std::string_view quality;  // "m7", "maj7", "7"
};

struct BeatDescription {
  MinorKey key;
  std::array<ChordName, 4> progression{};
  std::array<ChordName, kBarsPerLoop> bar_chords{};
  std::span<const FormSection> sections = kLoopForm;
};

BeatDescription describe_plan(const BeatPlan& plan);

// "Ebmaj7" / "E♭maj7".
std::string chord_text(const ChordName& chord, Accidentals accidentals);

// The progression's chords joined with " · ".
std::string progression_text(const BeatDescription& description, Accidentals accidentals);

}  // namespace tarvoku
