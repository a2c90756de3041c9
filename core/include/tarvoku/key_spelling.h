// Note names as musicians write them in a minor key: every key has one
// conventional spelling, and every note of the key is spelled from its key
// signature (in G minor the sixth is Eb, never D#).
#pragma once

#include <cstdint>
#include <string>

namespace tarvoku {

// How an accidental is written. Text for people uses the signs; files that
// other programs read (JSON, MIDI) use plain ASCII.
enum class Accidentals : std::uint8_t { ascii, signs };  // "Bb", "F#" / "B♭", "F♯"

struct SpelledNote {
  char letter = 'C';       // 'A'..'G'
  std::int32_t alter = 0;  // semitones: -1 flat, +1 sharp, 0 natural
  bool operator==(const SpelledNote&) const = default;
};

struct MinorKey {
  SpelledNote tonic;
  std::int32_t signature = 0;  // sharps above 0, flats below: -6..5
};

// The minor key on a pitch class (0 = C, counted in semitones, any integer).
// Sharps for C#, F#, G#; flats for Eb and Bb; Eb minor (six flats) rather
// than D# minor (six sharps), as it is written far more often.
MinorKey minor_key(std::int32_t tonic_pitch_class);

// The note a number of semitones above the tonic, spelled as a degree of the
// natural minor scale; notes outside that scale are the raised degree below
// (the leading tone of E minor is D#), except the minor second (F in E minor).
SpelledNote spell_in_key(const MinorKey& key, std::int32_t semitones_above_tonic);

// "Bb", "F#", "E" (ascii) or "B♭", "F♯", "E" (signs); double accidentals
// repeat the sign.
std::string note_text(const SpelledNote& note, Accidentals accidentals);

// "Bb minor" / "B♭ minor".
std::string key_title(const MinorKey& key, Accidentals accidentals);

}  // namespace tarvoku
