// Describing a beat from its plan: the key, the spelled chords and their
// text, the chord of every bar and the sections.
#include "tarvoku/beat_description.h"

#include <algorithm>

namespace tarvoku {
namespace {

constexpr std::int32_t kPitchClassOfE = 4;
constexpr std::string_view kChordSeparator = " \xC2\xB7 ";  // " · "

// "Gmaj7" -> "maj7": the table's names are spelled for E minor; only their
// quality is kept.
std::string_view quality_of(std::string_view name) {
  std::size_t root_length = 1;
  if (name.size() > 1 && (name[1] == '#' || name[1] == 'b')) root_length = 2;
  return name.substr(std::min(root_length, name.size()));
}

ChordName chord_name(const MinorKey& key, std::uint32_t chord_id) {
  const ChordShape& chord = kChordTable[std::min<std::uint32_t>(chord_id, 5)];
  return ChordName{spell_in_key(key, chord.root), quality_of(chord.name)};
}

}  // namespace

BeatDescription describe_plan(const BeatPlan& plan) {
  BeatDescription d;
  d.key = minor_key(kPitchClassOfE + plan.key_offset);
  for (std::size_t k = 0; k < plan.progression.size(); ++k) {
    d.progression[k] = chord_name(d.key, plan.progression[k]);
  }
  for (std::uint32_t bar = 0; bar < kBarsPerLoop; ++bar) {
    d.bar_chords[bar] = chord_name(d.key, chord_of_bar(bar, plan));
  }
  return d;
}

std::string chord_text(const ChordName& chord, Accidentals accidentals) {
  return note_text(chord.root, accidentals) + std::string(chord.quality);
}

std::string progression_text(const BeatDescription& description, Accidentals accidentals) {
  std::string text;
  for (const ChordName& chord : description.progression) {
    if (!text.empty()) text += kChordSeparator;
    text += chord_text(chord, accidentals);
  }
  return text;
}

}  // namespace tarvoku
