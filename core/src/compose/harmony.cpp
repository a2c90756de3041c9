// The shared grid, the form, the chords and the voice leading. All arithmetic
// is 32-bit float in the written order, so every beat lands on the same frames.
#include "tarvoku/harmony.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>


namespace tarvoku {

// Works out what a bar plays and when: its chord, voicing, bass note and section flags, and the
// frame on which a step falls. bar_harmony runs the chain: chord_of_bar gives a row of
// kChordTable, the row's tones move up by 64 plus the key offset, and voice_lead fits three notes
// to the voicing passed in. That voicing links one bar to the next, so compose_bars takes the bars
// in order and hands each result on.
const std::array<ChordShape, 6> kChordTable{{
    {{0, 3, 7, 10}, 0, "Em7"},
    {{3, 7, 10, 14}, 3, "Gmaj7"},
    {{5, 8, 12, 15}, 5, "Am7"},
    {{7, 10, 14, 17}, 7, "Bm7"},
    {{8, 12, 15, 19}, 8, "Cmaj7"},
    {{10, 14, 17, 20}, 10, "D7"},
}};

// Entries index kChordTable: the first row reads Cmaj7, Bm7, Em7, Gmaj7.
const std::array<std::array<std::uint32_t, 4>, 10> kProgressionTable{{
    {4, 3, 0, 1},
    {1, 0, 4, 5},
    {2, 5, 1, 0},
    {0, 4, 1, 5},
    {4, 5, 0, 0},
    {1, 3, 4, 5},
    {0, 0, 4, 3},
    {2, 0, 4, 3},
    {4, 1, 5, 0},
    {0, 5, 4, 5},
}};

namespace {

// Truncates toward zero; negatives and NaN give 0, too large saturates.
std::uint64_t float_to_frame(float x) {
  if (!(x > 0.0f)) return 0;
  // The limit is 2^64, which a float holds exactly; converting that much or more to 64 bits is
  // undefined.
  if (x >= 18446744073709551616.0f) return UINT64_MAX;
  return static_cast<std::uint64_t>(x);
}

bool floor_is_odd(float step) {
  const float f = std::floor(step);
  return std::fmod(f, 2.0f) != 0.0f;
}

constexpr bool form_fills_the_loop() {
  std::uint32_t next = 0;
  for (const FormSection& s : kLoopForm) {
    if (s.first_bar != next || s.drum_bars > s.bar_count) return false;
    next += s.bar_count;
  }
  return next == kBarsPerLoop;
}
static_assert(form_fills_the_loop());

}  // namespace

SectionFlags section_flags(std::uint64_t bar) {
  SectionFlags flags;
  flags.not_verse = true;
  for (const FormSection& s : kLoopForm) {
    // The first test must stay first: the subtraction is unsigned and would wrap for a bar before
    // the section.
    if (bar < s.first_bar || bar - s.first_bar >= s.bar_count) continue;
    flags.drums_on = bar - s.first_bar < s.drum_bars;
    flags.verse = s.section == Section::verse;
    flags.chorus = s.section == Section::chorus;
    flags.not_verse = !flags.verse;
    break;
  }
  return flags;
}

std::uint32_t chord_of_bar(std::uint64_t bar, const BeatPlan& plan) {
  // With slow harmony a chord lasts two bars: bars 0 to 7 use slots 0, 0, 1, 1, 2, 2, 3, 3.
  const std::uint64_t slot = (plan.slow_harmony ? bar >> 1 : bar) & 3u;
  return std::min<std::uint32_t>(plan.progression[slot], 5);
}

std::uint64_t step_frame(const BeatTiming& timing, std::uint64_t bar, float step,
                         bool with_swing) {
  const float b = static_cast<float>(bar) * 16.0f;
  float x = step + b;
  // A swing of 0.5 is straight; 0.6 puts an odd step 0.2 of a step late.
  if (with_swing && floor_is_odd(step)) x = x + (timing.swing - 0.5f) * 2.0f;
  const float frame = x * timing.seconds_per_beat * 0.25f * timing.sample_rate;
  return float_to_frame(frame);
}

// Finds the nearest chord tone, over six octaves, for each previous note. From 64, 67, 71 to Am7
// with no key offset (69, 72, 76, 79) this gives 64, 67, 72. If two notes meet on one pitch, the
// first three chord tones take over.
Voicing voice_lead(const std::array<float, 4>& chord_notes, const Voicing& previous) {
  static constexpr float kOffsets[] = {-36.0f, -24.0f, -12.0f, 0.0f, 12.0f, 24.0f};
  std::array<float, 3> led{};
  for (std::size_t k = 0; k < 3; ++k) {
    const float p = previous[k];
    float best = 0.0f;
    float best_distance = INFINITY;
    for (const float c : chord_notes) {
      for (const float offset : kOffsets) {
        const float candidate = c + offset;
        const float distance = std::fabs(candidate - p);
        if (distance < best_distance) {  // strictly nearer: ties keep the earlier
          best = candidate;
          best_distance = distance;
        }
      }
    }
    led[k] = best;
  }
  std::sort(led.begin(), led.end());
  const bool collapsed = led[0] == led[1] || led[1] == led[2];

  Voicing v{};
  if (collapsed) {
    for (std::size_t k = 0; k < 3; ++k) {
      v[k] = chord_notes[k] > 74.0f ? chord_notes[k] - 12.0f : chord_notes[k];
    }
  } else {
    v = led;
  }
  if ((v[0] + v[1] + v[2]) / 3.0f > 73.0f) {
    for (float& note : v) note -= 12.0f;
  }
  if (v[0] < 55.0f) {
    for (float& note : v) note += 12.0f;
  }
  return v;
}

BarHarmony bar_harmony(std::uint64_t bar, const BeatPlan& plan, const Voicing& previous,
                       const BeatTiming& timing) {
  const std::uint32_t chord_id = chord_of_bar(bar, plan);
  const ChordShape& chord = kChordTable[chord_id];

  BarHarmony h;
  h.chord_id = chord_id;
  h.chord_root = chord.root;
  for (std::size_t k = 0; k < 4; ++k) {
    h.chord_notes[k] = static_cast<float>(chord.tones[k] + 64 + plan.key_offset);
  }
  float bass = static_cast<float>(chord.root) + 28.0f;
  bass = bass + static_cast<float>(plan.key_offset);
  // With no key offset D7 gives 38 and stays; with an offset of 1 it gives 39 and drops to 27.
  if (bass > 38.0f) bass -= 12.0f;
  h.bass_note = bass;
  h.voicing = voice_lead(h.chord_notes, previous);
  h.bar_start_frame = step_frame(timing, bar, 0.0f, false);
  return h;
}

// Takes one draw: 0 gives 0.94, 0.5 gives 1 and 1 gives 1.06.
float humanize_gain(BeatRng& rng) {
  const float u = rng.next_f32();
  return 1.0f + (u - 0.5f) * 0.12f;
}

}  // namespace tarvoku
