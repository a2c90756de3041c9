// Spelling notes in a minor key: the key signature of each tonic and the
// name of each note from it.
#include "tarvoku/key_spelling.h"

#include <array>

namespace tarvoku {
namespace {

constexpr std::string_view kLetters = "CDEFGAB";
constexpr std::array<std::int32_t, 7> kNaturalPitch{0, 2, 4, 5, 7, 9, 11};  // C D E F G A B
// Position of each letter on the circle of fifths, C = 0 (F = -1, B = 5).
constexpr std::array<std::int32_t, 7> kFifthsOfLetter{0, 2, 4, -1, 1, 3, 5};

// The tonic of each minor key, by pitch class from C.
constexpr std::array<SpelledNote, 12> kTonics{{
    {'C', 0}, {'C', 1}, {'D', 0}, {'E', -1}, {'E', 0}, {'F', 0},
    {'F', 1}, {'G', 0}, {'G', 1}, {'A', 0}, {'B', -1}, {'B', 0},
}};

// Semitones above the tonic -> (letters above the tonic's letter), for the
// natural minor scale and the notes between its degrees.
constexpr std::array<std::int32_t, 12> kLetterStep{0, 1, 1, 2, 2, 3, 3, 4, 5, 5, 6, 6};

std::int32_t wrap12(std::int32_t v) { return ((v % 12) + 12) % 12; }

std::size_t letter_index(char letter) {
  const std::size_t i = kLetters.find(letter);
  return i == std::string_view::npos ? 0 : i;
}

}  // namespace

MinorKey minor_key(std::int32_t tonic_pitch_class) {
  MinorKey key;
  key.tonic = kTonics[static_cast<std::size_t>(wrap12(tonic_pitch_class))];
  // A minor has no accidentals; each sharp moves the tonic a fifth up.
  const std::int32_t fifths = kFifthsOfLetter[letter_index(key.tonic.letter)] + 7 * key.tonic.alter;
  key.signature = fifths - kFifthsOfLetter[letter_index('A')];
  return key;
}

SpelledNote spell_in_key(const MinorKey& key, std::int32_t semitones_above_tonic) {
  const std::int32_t step = wrap12(semitones_above_tonic);
  const std::size_t tonic_letter = letter_index(key.tonic.letter);
  const std::size_t letter = (tonic_letter + std::size_t(kLetterStep[std::size_t(step)])) % 7;
  const std::int32_t tonic_pitch = kNaturalPitch[tonic_letter] + key.tonic.alter;
  const std::int32_t pitch = wrap12(tonic_pitch + step);
  std::int32_t alter = wrap12(pitch - kNaturalPitch[letter]);
  if (alter > 6) alter -= 12;
  return SpelledNote{kLetters[letter], alter};
}

std::string note_text(const SpelledNote& note, Accidentals accidentals) {
  const bool ascii = accidentals == Accidentals::ascii;
  const std::string_view sharp = ascii ? "#" : "\xE2\x99\xAF";  // ♯
  const std::string_view flat = ascii ? "b" : "\xE2\x99\xAD";   // ♭
  std::string text(1, note.letter);
  for (std::int32_t i = 0; i < note.alter; ++i) text += sharp;
  for (std::int32_t i = 0; i > note.alter; --i) text += flat;
  return text;
}

std::string key_title(const MinorKey& key, Accidentals accidentals) {
  return note_text(key.tonic, accidentals) + " minor";
}

}  // namespace tarvoku
