// Music recipes of the sampled styles (soul, orchestra, gospel), the shared
// timpani hit and the per-style dispatch of the Music stage.
#include "compose/music_parts.h"

#include <array>

#include "compose/beat_stages.h"
#include "compose/synth_music_parts.h"

namespace tarvoku {

namespace {

// Indexed by Style; the order must follow the enum.
constexpr MusicRecipe kMusicRecipes[] = {
    compose_soul_music,    compose_orchestra_music,  compose_stadium_music, compose_cold_music,
    compose_maximal_music, compose_industrial_music, compose_gospel_music,
};
// Checks the count alone; two recipes in swapped places would still compile.
static_assert(std::size(kMusicRecipes) == kStyleCount, "every style needs a Music recipe");

void pitched(Composition& comp, const char* name, std::uint64_t start, float pitch,
             const SampleNote& note) {
  place_pitched_sample(comp, kMusicStem, name, start, pitch, note);
}

}  // namespace

void compose_music(std::uint64_t bar, const BeatPlan& plan, const BarHarmony& harmony,
                   Composition& comp) {
  // The modulo keeps the index inside the table, so an index equal to kStyleCount would pick the
  // first recipe.
  kMusicRecipes[style_index(plan.style) % kStyleCount](bar, plan, harmony, comp);
}

// The hit goes to the Drums stem although Music recipes ask for it. compose_bars runs the Music
// stage in bars without drums too, so that stem can hold notes there.
void place_music_timpani(const BarHarmony& harmony, Composition& comp) {
  place_named_sample(comp, kDrumsStem, "timp", 0, harmony.bar_start_frame, 0.0f,
                      SampleNote{1.2f, 0.5f, 0.0f, 0.2f, 15000.0f});
}

// Strums the voicing on the piano at three steps and adds strings and a harp by section. The piano
// takes nine draws a bar, three steps for one note before the next note; swapping the two loops
// would hand the draws to other hits.
void compose_soul_music(std::uint64_t bar, const BeatPlan& /*plan*/, const BarHarmony& harmony,
                        Composition& comp) {
  const SectionFlags section = section_flags(bar);
  const Voicing& v = harmony.voicing;
  constexpr std::array<std::uint32_t, 3> kStrumSteps{0, 6, 10};
  for (std::uint32_t i = 0; i < 3; ++i) {
    const float fi = static_cast<float>(i);
    for (const std::uint32_t s : kStrumSteps) {
      const float j = humanize_gain(comp.voice_rng);
      // 90 frames between the voicing notes make each hit a quick strum.
      pitched(comp, "piano", frames_after(grid_frame(comp, bar, s), 90u * i), v[i],
              {beats(comp, 1.6f), s == 0 ? 0.5f * j : 0.3f * j, 0.2f * fi - 0.25f, 0.12f,
               4200.0f});
    }
    // The third string note goes up an octave, which opens the chord above the piano: 64, 67, 71
    // is played as 64, 67, 83.
    if (bar < 4 || section.chorus) {
      pitched(comp, "vln", harmony.bar_start_frame, i < 2 ? v[i] : v[2] + 12.0f,
              {beats(comp, 4.0f), 0.28f, 0.35f - 0.3f * fi, 0.25f, 5000.0f});
    }
  }
  if (section.chorus) {
    // This length is in plain seconds, so unlike the strings' it does not follow the tempo.
    pitched(comp, "harp", harmony.bar_start_frame, v[2] + 12.0f,
            {1.6f, 0.3f, 0.4f, 0.3f, 9000.0f});
  }
}

// Runs eight even steps of arpeggio over held cellos, with violins outside the verse and brass in
// the chorus. Only the arpeggio draws here, eight times a bar in any section.
void compose_orchestra_music(std::uint64_t bar, const BeatPlan& /*plan*/,
                             const BarHarmony& harmony, Composition& comp) {
  const SectionFlags section = section_flags(bar);
  const Voicing& v = harmony.voicing;
  // A voicing of 64, 67, 71 runs 64, 67, 71, 67, 76, 71, 67, 71.
  const std::array<float, 8> arpeggio{v[0], v[1], v[2], v[1], v[0] + 12.0f, v[2], v[1], v[2]};
  for (std::uint32_t k = 0; k < 8; ++k) {
    const float p = arpeggio[k];
    // One draw serves both instruments and is taken even where "vsp" rests. Moving it under the
    // bar test would shift the random values of the notes that follow.
    const float j = humanize_gain(comp.voice_rng);
    // The accents fall on k = 0 and k = 4, which are steps 0 and 8, the first and third beats.
    const float g = (k == 0 || k == 4) ? j * 0.5f : j * 0.34f;
    const std::uint64_t start = grid_frame(comp, bar, 2 * k);
    // The opening bars carry the harp alone.
    if (bar >= 4) pitched(comp, "vsp", start, p, {0.45f, g, 0.35f, 0.22f, 12000.0f});
    pitched(comp, "harp", start, p, {0.9f, 0.6f * g, -0.4f, 0.25f, 9000.0f});
  }
  constexpr std::array<std::uint32_t, 3> kBrassSteps{0, 3, 6};
  for (std::uint32_t i = 0; i < 3; ++i) {
    const float fi = static_cast<float>(i);
    pitched(comp, "cel", harmony.bar_start_frame, v[i] - 12.0f,
            {beats(comp, 4.0f), 0.34f, 0.2f * fi - 0.3f, 0.2f, 5000.0f});
    if (section.not_verse) {
      pitched(comp, "vln", harmony.bar_start_frame, v[i] + 12.0f,
              {beats(comp, 4.0f), 0.26f, 0.4f - 0.2f * fi, 0.3f, 9000.0f});
    }
    if (section.chorus) {
      // Step 3 is odd and takes the swing; steps 0 and 6 stay straight.
      for (const std::uint32_t s : kBrassSteps) {
        const std::uint64_t start = grid_frame(comp, bar, s);
        pitched(comp, "tpt", start, v[i], {beats(comp, 0.5f), 0.26f, 0.25f, 0.2f, 9000.0f});
        pitched(comp, "tbn", start, v[i] - 12.0f,
                {beats(comp, 0.5f), 0.3f, -0.25f, 0.2f, 6000.0f});
      }
    }
  }
  if (section.chorus && bar % 4 == 0) place_music_timpani(harmony, comp);
}

// Holds an organ chord for nearly the whole bar under two rolled piano chords, at steps 0 and 10.
// The 160 frames between notes put them 0, 160 and 320 frames after the step.
void compose_gospel_music(std::uint64_t bar, const BeatPlan& /*plan*/, const BarHarmony& harmony,
                          Composition& comp) {
  const SectionFlags section = section_flags(bar);
  const Voicing& v = harmony.voicing;
  const std::uint64_t step10 = grid_frame(comp, bar, 10);
  // 3.92 beats leave a short breath before the next bar's chord.
  const float organ_seconds = beats(comp, 3.92f);
  for (std::uint32_t i = 0; i < 3; ++i) {
    const float fi = static_cast<float>(i);
    pitched(comp, "organ", harmony.bar_start_frame, v[i],
            {organ_seconds, 0.42f, 0.2f * fi - 0.2f, 0.2f, 5000.0f});
    const float j1 = humanize_gain(comp.voice_rng);
    pitched(comp, "piano", frames_after(harmony.bar_start_frame, 160u * i), v[i],
            {beats(comp, 1.8f), 0.4f * j1, 0.2f, 0.25f, 7000.0f});
    // The draws alternate between the two chords, note by note, six in a bar. Playing one chord in
    // full before the other would change the gains.
    const float j2 = humanize_gain(comp.voice_rng);
    pitched(comp, "piano", frames_after(step10, 160u * i), v[i],
            {beats(comp, 1.8f), 0.4f * j2, 0.2f, 0.25f, 7000.0f});
    if (section.chorus) {
      pitched(comp, "vln", harmony.bar_start_frame, v[i] + 12.0f,
              {beats(comp, 4.0f), 0.24f, 0.5f, 0.3f, 9000.0f});
    }
  }
  // Doubles the bass line two octaves up; the cutoff of 900, against 5000 for the chord above,
  // keeps it dull and in the background.
  pitched(comp, "organ", harmony.bar_start_frame, harmony.bass_note + 24.0f,
          {organ_seconds, 0.35f, 0.0f, 0.1f, 900.0f});
}

}  // namespace tarvoku
