// The recipe of every recording of the manifest, in manifest order.
#include "recording_table.h"

#include <cmath>

namespace tarvoku::forge {

namespace {

// Bank and program of each preset in the general MIDI soundfont.
struct Preset {
  int bank;
  int program;
};
constexpr Preset kGrandPiano{0, 0};
constexpr Preset kChurchOrgan{0, 19};
constexpr Preset kViolinsFast{20, 48};
constexpr Preset kCelliFast{40, 48};
constexpr Preset kViolinsPizzicato{20, 45};
constexpr Preset kHarp{0, 46};
constexpr Preset kTrumpet{0, 56};
constexpr Preset kTrombone{0, 57};
constexpr Preset kFingeredBass{0, 33};
constexpr Preset kTimpani{0, 47};
constexpr Preset kVoiceOohs{0, 53};
constexpr Preset kStandardKit{128, 0};
constexpr Preset kElectronicKit{128, 24};

RecordingRecipe played(std::string_view name, Preset preset, int key, int velocity, double hold,
                       double fade_in, double release, int channel = 0) {
  RecordingRecipe r;
  r.name = name;
  r.source = Source::soundfont;
  r.note = {preset.bank, preset.program, key, velocity, hold, channel};
  r.shape = {fade_in, release};
  return r;
}

RecordingRecipe made(std::string_view name, Source source, double release) {
  RecordingRecipe r;
  r.name = name;
  r.source = source;
  r.shape = {0.0003, release};
  return r;
}

RecordingRecipe sung(SungPhrase phrase) {
  RecordingRecipe r;
  r.name = "chop";
  r.source = Source::sung_phrase;
  r.phrase = std::move(phrase);
  r.shape = {0.0, 0.1};
  return r;
}

// E minor around E4: the notes the chops are sung on.
constexpr double B3 = 59, D4 = 62, E4 = 64, Fs4 = 66, G4 = 67, A4 = 69, B4 = 71;

std::vector<SungPhrase> chop_phrases() {
  std::vector<SungPhrase> p;
  // "oh, yeah": a held E, a lift to G that falls back through F#.
  p.push_back({{{0, "o", {{E4, 1.1}}, 0.9}, {'y', "ea", {{G4, 0.7}, {Fs4, 0.4}, {E4, 1.3}}, 1.0}},
               11, 0.003, 5.4, 32, 0.35, 1.0});
  // "la da dee, ay": stepping up to B and easing down.
  p.push_back({{{'l', "a", {{E4, 1.0}}, 0.85},
                {'d', "a", {{G4, 1.0}}, 0.95},
                {'d', "i", {{B4, 1.4}}, 1.0},
                {0, "ei", {{A4, 0.8}, {G4, 0.6}, {E4, 1.6}}, 0.9}},
               22, 0.003, 5.7, 28, 0.3, 1.02});
  // "hey, yeah": a call from B down to E.
  p.push_back({{{'h', "ei", {{B4, 1.2}}, 1.0}, {'y', "ea", {{A4, 0.5}, {G4, 0.5}, {E4, 1.4}}, 0.9}},
               33, 0.003, 5.9, 26, 0.45, 1.0});
  // "mah, mah, ah": a hummed onset that opens up.
  p.push_back({{{'m', "a", {{E4, 1.0}}, 0.9},
                {'m', "a", {{G4, 1.2}}, 1.0},
                {0, "ao", {{Fs4, 0.7}, {E4, 1.7}}, 0.9}},
               44, 0.003, 5.2, 35, 0.3, 0.98});
  // "na na na": short repeated syllables.
  p.push_back({{{'n', "a", {{E4, 0.6}}, 0.95},
                {'n', "a", {{D4, 0.85}}, 0.85},
                {'n', "a", {{E4, 0.7}}, 1.0},
                {'n', "ai", {{G4, 0.55}, {E4, 1.1}}, 0.9}},
               55, 0.003, 5.8, 24, 0.25, 1.0});
  // "whoa, no, oh": a scoop from B3 and a long descending line.
  p.push_back({{{'w', "o", {{B3, 0.5}, {E4, 1.3}}, 1.0},
                {'n', "o", {{G4, 1.1}}, 0.95},
                {0, "ou", {{Fs4, 0.6}, {E4, 2.0}}, 0.9}},
               66, 0.003, 5.3, 38, 0.4, 0.97});
  // "doo, wee, doo, bah".
  p.push_back({{{'d', "u", {{E4, 1.0}}, 1.0},
                {'w', "i", {{G4, 0.9}}, 1.0},
                {'d', "u", {{Fs4, 0.8}}, 0.9},
                {'b', "a", {{E4, 1.6}}, 0.95}},
               77, 0.003, 5.6, 30, 0.35, 1.03});
  // "yeah, ee-yeah": a bluesy turn under the tonic.
  p.push_back({{{'y', "ea", {{E4, 1.3}}, 1.0},
                {0, "i", {{D4, 0.5}}, 0.8},
                {'y', "ea", {{E4, 0.4}, {G4, 0.3}, {E4, 1.3}}, 0.95}},
               88, 0.003, 5.5, 33, 0.35, 1.0});
  // "ha, la, oh, bay": breathy falling steps from B to E.
  p.push_back({{{'h', "a", {{B4, 0.8}}, 1.0},
                {'l', "A", {{A4, 0.8}}, 0.9},
                {0, "o", {{G4, 0.8}}, 0.9},
                {'b', "ei", {{Fs4, 0.5}, {E4, 1.5}}, 0.95}},
               99, 0.003, 5.6, 30, 0.55, 1.0});
  return p;
}

}  // namespace

std::vector<RecordingRecipe> recording_table() {
  std::vector<RecordingRecipe> t;
  // One channel of the stereo piano: its sides are a few ms apart and a mono
  // sum would comb-filter.
  for (int key : {36, 43, 48, 55, 60, 67, 72, 79}) t.push_back(played("piano", kGrandPiano, key, 96, 2.1, 0.001, 0.3));
  // Where a zone's own sample swells, bows or dies away unlike its
  // neighbours' (its loudness over the note steps by 2-15 dB), a nearby
  // sample is played shifted to the zone's root instead: the key here is
  // the one rendered, the manifest's root the one sounded.
  for (int key : {42, 55, 60}) t.push_back(played("organ", kChurchOrgan, key, 100, 1.85, 0.002, 0.3));
  for (int key : {58, 59, 66, 74, 77, 83}) t.push_back(played("vln", kViolinsFast, key, 100, 2.0, 0.002, 0.4));
  for (int key : {34, 40, 47, 53, 54, 66}) t.push_back(played("cel", kCelliFast, key, 100, 2.0, 0.002, 0.4));
  // Some pizzicato samples (keys 57-58, 74-82) open with 10-25 ms before
  // the pluck: like the bass, each starts at its pluck.
  for (int key : {55, 58, 66, 70, 76, 81}) {
    RecordingRecipe r = played("vsp", kViolinsPizzicato, key, 105, 0.3, 0.001, 0.15);
    r.note.from_onset = true;
    t.push_back(r);
  }
  // The harp's sample for keys 76-81 is a sharp pluck 3.6 dB quieter at the
  // same peak than the one below it: the zone at 75.9 is key 75 played a
  // semitone up, which leaves its attack less to soften.
  for (int key : {48, 55, 62, 69, 75, 83}) t.push_back(played("harp", kHarp, key, 100, 1.2, 0.001, 0.5));
  for (int key : {53, 57, 63, 67, 74, 81}) t.push_back(played("tpt", kTrumpet, key, 100, 1.3, 0.002, 0.2));
  // The trombone's lowest sample (keys up to 43) is a spiky, dark pulse
  // some 6 dB quieter than its neighbour at the same peak, and no velocity
  // changes that: the lowest zone is the next sample up, played a fourth down.
  // The sample at key 60 is 3-4 dB louder than its neighbours over the whole
  // note: the zone at 60 is key 61 played a semitone down.
  t.push_back(played("tbn", kTrombone, 44, 100, 1.3, 0.002, 0.2));
  for (int key : {46, 50, 61, 65}) t.push_back(played("tbn", kTrombone, key, 100, 1.3, 0.002, 0.2));
  // The bass samples carry a band of partials near 10 kHz, some 40 dB above
  // the string's own noise there: nothing a bass plays lives that high.
  // They open with 15-50 ms of finger noise before the pluck, which drags
  // the bass behind its kick: each starts just before its pluck.
  for (int key : {28, 31, 34, 37}) {
    RecordingRecipe r = played("bass", kFingeredBass, key, 105, 1.3, 0.001, 0.25);
    r.note.from_onset = true;
    r.shape.lowpass_hz = 6000.0;
    t.push_back(r);
  }
  // Drum samples start on a non-zero value: a 0.3 ms fade-in removes the
  // click without dulling the hit.
  t.push_back(played("kick", kStandardKit, 36, 115, 0.3, 0.0003, 0.1));
  t.push_back(played("kick", kElectronicKit, 36, 115, 0.3, 0.0003, 0.1));
  t.push_back(played("snare", kStandardKit, 38, 110, 0.35, 0.0003, 0.15));
  t.push_back(played("snare", kElectronicKit, 38, 110, 0.35, 0.0003, 0.15));
  t.push_back(made("boom", Source::boom, 0.5));
  for (int key : {42, 35, 37}) t.push_back(played("timp", kTimpani, key, 105, 1.0, 0.001, 0.5));
  t.push_back(played("hat", kStandardKit, 42, 100, 0.1, 0.0003, 0.05));
  t.push_back(played("ohat", kStandardKit, 46, 100, 0.45, 0.0003, 0.25));
  t.push_back(played("crash", kStandardKit, 49, 105, 2.0, 0.0003, 0.8));
  t.push_back(played("tamb", kStandardKit, 54, 105, 0.25, 0.0003, 0.12));
  t.push_back(played("shk", kStandardKit, 82, 105, 0.2, 0.0003, 0.1));
  t.push_back(made("anvil", Source::anvil, 0.3));
  t.push_back(made("brake", Source::brake_drum, 0.25));
  for (SungPhrase& phrase : chop_phrases()) t.push_back(sung(std::move(phrase)));
  t.push_back(played("ooh", kVoiceOohs, 59, 100, 1.25, 0.002, 0.4));
  t.push_back(played("ooh", kVoiceOohs, 64, 100, 0.5, 0.002, 0.25));
  return t;
}

}  // namespace tarvoku::forge
