// A sung phrase from a source-filter voice model: a glottal pulse with
// vibrato, jitter and shimmer, pulsed breath noise, a five-formant vocal
// tract that glides between vowels, and consonant onsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tarvoku::forge {

struct SungNote {
  double midi;
  double beats;  // relative length; a phrase's notes are stretched to fill it
};

struct Syllable {
  // The consonant the syllable starts with: 0 (a fresh vowel onset), 'h',
  // 'm', 'n', 'l', 'd', 'b', 'y', 'w' or 's'.
  char onset = 0;
  // Vowels passed through in order: 'a' (father), 'e' (yeah), 'i' (see),
  // 'o' (go), 'u' (ooh), 'U' (put), 'A' (cup).
  std::string_view vowels;
  std::vector<SungNote> notes;  // sung on the syllable, gliding from one to the next
  double loudness = 1.0;
};

struct SungPhrase {
  std::vector<Syllable> syllables;
  std::uint32_t seed = 1;
  double lead_in_seconds = 0.012;
  double vibrato_rate_hz = 5.5;
  double vibrato_depth_cents = 30.0;
  double breathiness = 0.3;  // 0 = pressed, 1 = airy
  double formant_scale = 1.0; // vocal tract length: above 1 is smaller and brighter
};

// `frames` samples at `rate` Hz; the phrase ends with a breathy release
// about 0.1 s before the end.
std::vector<float> synthesize_sung_phrase(const SungPhrase& phrase, std::size_t frames, double rate);

}  // namespace tarvoku::forge
