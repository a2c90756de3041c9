// The Voice stage: vocal chops from the beat's chop order and the "ooh"
// choir, one recipe per style. Nothing here draws from the beat's stream.
#include "compose/voice_parts.h"

#include <array>

#include "compose/beat_stages.h"
#include "compose/music_parts.h"

namespace tarvoku {

namespace {

// Places the sung layer of a bar on the Voice stem. compose_voice picks a recipe by style, and the
// recipe decides from the bar number and section flags which hits to make. Chops are described by
// a ChopHit and placed through chop, which looks up the sample in the plan's chop order; choir
// chords go through ooh to render_ooh_chord, which sings the bar's voicing. The recipes keep
// nothing between bars: a pattern over several bars comes from the bar number alone.
struct ChopHit {
  std::uint32_t step;
  std::uint64_t order_index;  // into BeatPlan::chop_order
  float semitones;
  float length_beats;
  float gain;
  float pan;
  float send;
  float cutoff;
};

// Wraps the order index at four, and lets grid_frame swing the odd steps. The recipes pass the key
// offset as semitones, so the chops move with the beat's key.
void chop(Composition& comp, std::uint64_t bar, const BeatPlan& plan, const ChopHit& hit) {
  place_named_sample(comp, kVoiceStem, "chop", plan.chop_order[hit.order_index % 4],
                      grid_frame(comp, bar, hit.step), hit.semitones,
                      {beats(comp, hit.length_beats), hit.gain, hit.pan, hit.send, hit.cutoff});
}

// Passes one beat as the hold time, which render_ooh_chord doubles. A note therefore lasts at most
// two beats, just the distance from step 0 to step 8.
void ooh(Composition& comp, std::uint64_t bar, const BarHarmony& harmony, float gain,
         float transpose, float send) {
  render_ooh_chord(comp, harmony.voicing, bar, comp.timing.seconds_per_beat, gain, transpose, send);
}

using VoiceRecipe = void (*)(std::uint64_t bar, const BeatPlan& plan, const BarHarmony& harmony,
                             Composition& comp);

void soul_voice(std::uint64_t bar, const BeatPlan& plan, const BarHarmony& /*harmony*/,
                Composition& comp) {
  // The gate belongs to the plan, so a beat either rests in all its even verse bars or in none of
  // them.
  if (section_flags(bar).verse && bar % 2 == 0 && plan.chop_gate < 0.4f) return;
  const float k = static_cast<float>(plan.key_offset);
  // The hit at step 10 already uses the chop that opens the next bar: bar 3 starts with entry 3
  // and goes on with entry 0.
  const std::uint64_t next = (bar + 1) % 4;
  chop(comp, bar, plan, {0, bar % 4, k, 2.3f, 0.85f, 0.0f, 0.12f, 6500.0f});
  chop(comp, bar, plan, {10, next, k, 1.4f, 0.75f, 0.1f, 0.12f, 6500.0f});
  if (bar % 4 == 3) {
    // A stutter into the next group of four bars. At 0.22 beats a hit is a little shorter than a
    // step, which is 0.25.
    for (const std::uint32_t step : {12u, 13u, 14u}) {
      chop(comp, bar, plan, {step, next, k, 0.22f, 0.7f, -0.1f, 0.1f, 6500.0f});
    }
  }
}

void orchestra_voice(std::uint64_t bar, const BeatPlan& plan, const BarHarmony& harmony,
                     Composition& comp) {
  if (!(bar < 4 || section_flags(bar).chorus)) return;
  const float k = static_cast<float>(plan.key_offset);
  // Halving the bar lets bars 0, 2, 4, 6 use entries 0, 1, 2, 3; a plain bar % 4 on even bars
  // would reach only 0 and 2.
  if (bar % 2 == 0) chop(comp, bar, plan, {0, (bar / 2) % 4, k, 3.6f, 0.8f, 0.0f, 0.2f, 9000.0f});
  ooh(comp, bar, harmony, 0.1f, 0.0f, 0.3f);
}

void stadium_voice(std::uint64_t bar, const BeatPlan& plan, const BarHarmony& /*harmony*/,
                   Composition& comp) {
  const float k = static_cast<float>(plan.key_offset);
  if (section_flags(bar).chorus) {
    // The chorus plays one chop twice, first an octave up, then at the beat's key from step 8.
    chop(comp, bar, plan, {0, bar % 4, k + 12.0f, 1.5f, 0.55f, 0.0f, 0.25f, 9000.0f});
    chop(comp, bar, plan, {8, bar % 4, k, 2.0f, 0.6f, 0.0f, 0.2f, 9000.0f});
  } else if (bar % 4 == 2) {
    // Outside the chorus the first chop sounds alone in the third bar of each four.
    chop(comp, bar, plan, {8, 0, k, 2.0f, 0.5f, 0.0f, 0.4f, 5000.0f});
  }
}

void cold_voice(std::uint64_t bar, const BeatPlan& plan, const BarHarmony& harmony,
                Composition& comp) {
  const SectionFlags section = section_flags(bar);
  // The choir sings in every bar of this style, more than twice as loud in the chorus.
  ooh(comp, bar, harmony, section.chorus ? 0.17f : 0.07f, 0.0f, 0.6f);
  if (section.not_verse && bar % 2 == 0) {
    const float k = static_cast<float>(plan.key_offset);
    chop(comp, bar, plan, {0, (bar / 2) % 4, k, 4.0f, 0.6f, 0.0f, 0.5f, 6000.0f});
  }
}

void maximal_voice(std::uint64_t bar, const BeatPlan& plan, const BarHarmony& harmony,
                   Composition& comp) {
  const SectionFlags section = section_flags(bar);
  if (bar < 4 || section.chorus) {
    ooh(comp, bar, harmony, 0.2f, 0.0f, 0.4f);
    // A second choir an octave up, at half the gain of the first.
    ooh(comp, bar, harmony, 0.1f, 12.0f, 0.4f);
  } else if (section.verse && bar % 2 == 1) {
    const float k = static_cast<float>(plan.key_offset);
    // Only odd bars get here, and halving them steps through the order: bar 5 uses entry 2, bar 7
    // entry 3.
    chop(comp, bar, plan, {8, (bar / 2) % 4, k, 2.0f, 0.6f, 0.1f, 0.4f, 4500.0f});
  }
}

void industrial_voice(std::uint64_t bar, const BeatPlan& plan, const BarHarmony& /*harmony*/,
                      Composition& comp) {
  const float k = static_cast<float>(plan.key_offset);
  if (bar < 4 || section_flags(bar).chorus) {
    // One chop cut into four hits; the last drops an octave.
    const std::uint64_t index = (bar / 2) % 4;
    // The hits swap sides from one to the next, and two neighbouring bars share a chop: bars 0 and
    // 1 use entry 0, bars 2 and 3 entry 1.
    chop(comp, bar, plan, {0, index, k, 0.5f, 0.8f, -0.3f, 0.05f, 12000.0f});
    chop(comp, bar, plan, {3, index, k, 0.5f, 0.8f, 0.3f, 0.05f, 12000.0f});
    chop(comp, bar, plan, {6, index, k, 0.5f, 0.8f, -0.3f, 0.05f, 12000.0f});
    chop(comp, bar, plan, {12, index, k - 12.0f, 0.5f, 0.8f, 0.3f, 0.05f, 12000.0f});
  } else if (bar % 4 == 3) {
    chop(comp, bar, plan, {8, 1, k - 12.0f, 2.0f, 0.8f, 0.0f, 0.3f, 5000.0f});
  }
}

void gospel_voice(std::uint64_t bar, const BeatPlan& plan, const BarHarmony& harmony,
                  Composition& comp) {
  const SectionFlags section = section_flags(bar);
  if (section.chorus) {
    ooh(comp, bar, harmony, 0.22f, 0.0f, 0.45f);
    ooh(comp, bar, harmony, 0.1f, 12.0f, 0.45f);
  } else {
    ooh(comp, bar, harmony, 0.1f, 0.0f, 0.45f);
  }
  if (bar % 2 == 0) {
    const float k = static_cast<float>(plan.key_offset);
    // At 3.8 beats the chop ends just before the next bar; the verse takes it at a lower gain.
    chop(comp, bar, plan,
         {0, (bar / 2) % 4, k, 3.8f, section.verse ? 0.45f : 0.7f, 0.0f, 0.3f, 9000.0f});
  }
}

// Indexed by Style; the order must follow the enum.
constexpr auto kVoiceRecipes = std::to_array<VoiceRecipe>({
    soul_voice,    orchestra_voice,  stadium_voice, cold_voice,
    maximal_voice, industrial_voice, gospel_voice,
});
// std::to_array takes its size from the list, so a forgotten recipe fails here instead of leaving
// a null pointer in the table. The order is not checked.
static_assert(kVoiceRecipes.size() == kStyleCount, "every style needs a Voice recipe");

// The detune is added to the note's pitch, where 12 is an octave, so 0.07 is seven hundredths of a
// semitone.
struct ChoirVoice {
  float detune;
  float pan;
};
constexpr std::array<ChoirVoice, 2> kChoirVoices{{{-0.07f, -0.7f}, {0.06f, 0.7f}}};

}  // namespace

void render_ooh_chord(Composition& comp, const Voicing& voicing, std::uint64_t bar,
                      float hold_seconds, float gain, float transpose, float send) {
  // Steps 0 and 8 are even, so they carry no swing.
  const std::uint64_t first = step_frame(comp.timing, bar, 0.0f, false);
  const std::uint64_t second = step_frame(comp.timing, bar, 8.0f, false);
  const float max_seconds = 2.0f * hold_seconds;
  for (std::uint32_t i = 0; i < voicing.size(); ++i) {
    const float base = voicing[i] + transpose;
    // The factors 0.5, 0.75 and 1 turn the right voice's 0.7 into pans of 0.35, 0.525 and 0.7.
    const float pan_scale = 0.5f + 0.25f * static_cast<float>(i);
    // The notes enter 0, 130 and 260 frames after the step, a fixed count that does not scale with
    // tempo or sample rate.
    const std::uint64_t offset = 130u * i;
    for (const ChoirVoice& voice : kChoirVoices) {
      const SampleNote note{max_seconds, gain, voice.pan * pan_scale, send, 7000.0f};
      const float pitch = base + voice.detune;
      place_pitched_sample(comp, kVoiceStem, "ooh", frames_after(first, offset), pitch, note);
      place_pitched_sample(comp, kVoiceStem, "ooh", frames_after(second, offset), pitch, note);
    }
  }
}

void compose_voice(std::uint64_t bar, const BeatPlan& plan, const BarHarmony& harmony,
                   Composition& comp) {
  // Same lookup as in compose_music: the modulo keeps the style index inside the table.
  kVoiceRecipes[style_index(plan.style) % kStyleCount](bar, plan, harmony, comp);
}

}  // namespace tarvoku
