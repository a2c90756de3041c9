// The beat told as musicians read it: keys and chords spelled from the key
// signature, and the chord of every bar.
#include "tarvoku/beat_description.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace tarvoku {
namespace {

// Checks how a BeatPlan is turned into musical text: key names, key signatures, chord names and
// the chord of each bar. The plans are built by hand from a progression, a key offset and the
// harmony speed, and describe_plan turns them into a BeatDescription that the text functions print
// in ASCII or with real accidental signs. The spelling tests go one level lower and call minor_key
// and spell_in_key directly. Expected names are written out in full, so a note with the right
// pitch but the wrong letter still fails.
BeatPlan plan_with(std::array<std::uint32_t, 4> progression, std::int32_t key_offset, bool slow) {
  BeatPlan plan;
  plan.progression = progression;
  plan.key_offset = key_offset;
  plan.slow_harmony = slow;
  return plan;
}

// Progression row 8: VI III VII i (Cmaj7 Gmaj7 D7 Em7 in E minor).
constexpr std::array<std::uint32_t, 4> kSixThreeSevenOne{4, 1, 5, 0};

struct KeyCase {
  std::int32_t key_offset;  // tonic = E + this
  const char* title;        // ASCII
  const char* signed_title;
  // Positive values count sharps and negative ones flats: 1 for E minor, -3 for C minor.
  std::int32_t signature;
  const char* chords;  // ASCII, joined with " · "
};

std::ostream& operator<<(std::ostream& os, const KeyCase& c) { return os << c.title; }

class EveryMinorKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(EveryMinorKey, HasItsConventionalNameAndChordsFromItsSignature) {
  const KeyCase& c = GetParam();
  const BeatDescription d = describe_plan(plan_with(kSixThreeSevenOne, c.key_offset, false));
  EXPECT_EQ(key_title(d.key, Accidentals::ascii), c.title);
  EXPECT_EQ(key_title(d.key, Accidentals::signs), c.signed_title);
  EXPECT_EQ(d.key.signature, c.signature);
  EXPECT_EQ(progression_text(d, Accidentals::ascii), c.chords);
}

// The two bytes are the UTF-8 form of the middle dot. As a macro it expands to a string literal
// that joins with its neighbours at compile time.
#define SEP " \xC2\xB7 "
INSTANTIATE_TEST_SUITE_P(
    Keys, EveryMinorKey,
    ::testing::Values(
        KeyCase{-4, "C minor", "C minor", -3, "Abmaj7" SEP "Ebmaj7" SEP "Bb7" SEP "Cm7"},
        KeyCase{-3, "C# minor", "C\u266F minor", 4, "Amaj7" SEP "Emaj7" SEP "B7" SEP "C#m7"},
        KeyCase{-2, "D minor", "D minor", -1, "Bbmaj7" SEP "Fmaj7" SEP "C7" SEP "Dm7"},
        KeyCase{-1, "Eb minor", "E\u266D minor", -6, "Cbmaj7" SEP "Gbmaj7" SEP "Db7" SEP "Ebm7"},
        KeyCase{0, "E minor", "E minor", 1, "Cmaj7" SEP "Gmaj7" SEP "D7" SEP "Em7"},
        KeyCase{1, "F minor", "F minor", -4, "Dbmaj7" SEP "Abmaj7" SEP "Eb7" SEP "Fm7"},
        KeyCase{2, "F# minor", "F\u266F minor", 3, "Dmaj7" SEP "Amaj7" SEP "E7" SEP "F#m7"},
        KeyCase{3, "G minor", "G minor", -2, "Ebmaj7" SEP "Bbmaj7" SEP "F7" SEP "Gm7"},
        KeyCase{4, "G# minor", "G\u266F minor", 5, "Emaj7" SEP "Bmaj7" SEP "F#7" SEP "G#m7"},
        KeyCase{5, "A minor", "A minor", 0, "Fmaj7" SEP "Cmaj7" SEP "G7" SEP "Am7"},
        KeyCase{6, "Bb minor", "B\u266D minor", -5, "Gbmaj7" SEP "Dbmaj7" SEP "Ab7" SEP "Bbm7"},
        KeyCase{7, "B minor", "B minor", 2, "Gmaj7" SEP "Dmaj7" SEP "A7" SEP "Bm7"}));
#undef SEP

// Works out each accidental from the signature instead of from a table of names. The first |n|
// letters of the matching order are altered: E minor has n = 1, so only F is sharp, and C minor
// has n = -3, so B, E and A are flat.
TEST(KeySpelling, EveryDegreeOfEveryKeyCarriesExactlyTheSignaturesAccidentals) {
  constexpr std::string_view kSharpOrder = "FCGDAEB";
  constexpr std::string_view kFlatOrder = "BEADGCF";
  // Semitones above the tonic, not scale positions.
  constexpr std::int32_t kNaturalMinor[] = {0, 2, 3, 5, 7, 8, 10};
  for (std::int32_t pc = 0; pc < 12; ++pc) {
    const MinorKey key = minor_key(pc);
    SCOPED_TRACE(key_title(key, Accidentals::ascii));
    const std::int32_t n = key.signature;
    ASSERT_LE(std::abs(n), 6);
    std::set<char> letters;
    for (const std::int32_t degree : kNaturalMinor) {
      const SpelledNote note = spell_in_key(key, degree);
      letters.insert(note.letter);
      // The sign test comes first, so a negative count is never converted to an unsigned length.
      const bool sharp = n > 0 && kSharpOrder.substr(0, std::size_t(n)).find(note.letter) !=
                                      std::string_view::npos;
      const bool flat = n < 0 && kFlatOrder.substr(0, std::size_t(-n)).find(note.letter) !=
                                     std::string_view::npos;
      EXPECT_EQ(note.alter, sharp ? 1 : flat ? -1 : 0) << note.letter;
    }
    // The set drops repeats, so seven entries mean that no letter was used twice or left out.
    EXPECT_EQ(letters.size(), 7u);  // one of each letter
  }
}

TEST(KeySpelling, NotesOutsideTheScaleAreRaisedDegreesButTheMinorSecond) {
  const MinorKey e = minor_key(4);
  EXPECT_EQ(note_text(spell_in_key(e, 11), Accidentals::ascii), "D#");  // leading tone
  EXPECT_EQ(note_text(spell_in_key(e, 9), Accidentals::ascii), "C#");   // major sixth
  EXPECT_EQ(note_text(spell_in_key(e, 1), Accidentals::ascii), "F");
  const MinorKey g_sharp = minor_key(8);
  // G# minor already has F# in its signature, so raising that degree gives a double sharp and not
  // the plain letter G. Degree -1 on the next line wraps round to 11 and has the same spelling.
  EXPECT_EQ(note_text(spell_in_key(g_sharp, 11), Accidentals::ascii), "F##");
  EXPECT_EQ(note_text(spell_in_key(g_sharp, -1), Accidentals::signs), "F\u266F\u266F");
  // -9 + 12 = 3, which is the pitch class of Eb.
  const MinorKey e_flat = minor_key(-9);  // any integer: -9 is Eb
  EXPECT_EQ(key_title(e_flat, Accidentals::ascii), "Eb minor");
  EXPECT_EQ(note_text(spell_in_key(e_flat, 8), Accidentals::signs), "C\u266D");
}

TEST(DescribePlan, GivesTheChordOfEveryBarAtEitherHarmonySpeed) {
  // Row 2 in G minor: Cm7 F7 Bbmaj7 Gm7.
  const std::array<std::uint32_t, 4> row2{2, 5, 1, 0};
  const std::string names[] = {"Cm7", "F7", "Bbmaj7", "Gm7"};
  const BeatDescription fast = describe_plan(plan_with(row2, 3, false));
  const BeatDescription slow = describe_plan(plan_with(row2, 3, true));
  for (std::size_t bar = 0; bar < kBarsPerLoop; ++bar) {
    SCOPED_TRACE(bar);
    EXPECT_EQ(chord_text(fast.bar_chords[bar], Accidentals::ascii), names[bar % 4]);
    // Slow harmony holds each chord for two bars: bars 0 and 1 have Cm7, bars 2 and 3 have F7, and
    // bar 8 starts the row again.
    EXPECT_EQ(chord_text(slow.bar_chords[bar], Accidentals::ascii), names[(bar / 2) % 4]);
  }
  EXPECT_EQ(progression_text(fast, Accidentals::signs),
            "Cm7 \xC2\xB7 F7 \xC2\xB7 B\u266Dmaj7 \xC2\xB7 Gm7");
}

}  // namespace
}  // namespace tarvoku
