// Music recipes of the supersaw styles: stadium, cold, maximal, industrial.
// Every render_supersaw call takes five draws, so the call order here is part
// of what a beat number means.
#include "compose/synth_music_parts.h"

#include <array>

#include "compose/beat_stages.h"
#include "compose/music_parts.h"
#include "compose/composition.h"

namespace tarvoku {

namespace {

// Writes one bar of the Music stem for four styles, mixing sampled notes placed through pitched
// with synthesiser notes placed through saw. Three of the recipes build on the bar's voicing,
// while the industrial one plays a riff on the bass note. The section flags and the bar number
// decide which layers sound and how bright or loud they are. Layers that come and go also change
// how many draws a bar takes from the composition's random stream, so their order and conditions
// affect later notes as well.
void pitched(Composition& comp, const char* name, std::uint64_t start, float pitch,
             const SampleNote& note) {
  place_pitched_sample(comp, kMusicStem, name, start, pitch, note);
}

void saw(Composition& comp, std::uint64_t start, float pitch, const SawNote& note) {
  place_supersaw(comp, kMusicStem, start, pitch, note);
}

// The -7 is a shift in semitones, in the same place where the voice stage passes a chop's shift.
void anvil_strike(const BarHarmony& harmony, Composition& comp) {
  place_named_sample(comp, kMusicStem, "anvil", 0, harmony.bar_start_frame, -7.0f,
                      SampleNote{0.8f, 0.5f, 0.2f, 0.5f, 9000.0f});
}

}  // namespace

// Plays 18 stab notes in a bar, six steps of three, and a four-note lead on top in the opening
// bars and the chorus. The stabs come first so that they take their draws before the lead.
void compose_stadium_music(std::uint64_t bar, const BeatPlan& /*plan*/, const BarHarmony& harmony,
                           Composition& comp) {
  const SectionFlags section = section_flags(bar);
  const Voicing& v = harmony.voicing;
  const float stab_cutoff = section.chorus ? 1500.0f : 800.0f;
  // The gaps run 3, 3, 2, 3, 3, 2, the last one reaching the next bar. Steps 3 and 11 are odd and
  // swing.
  constexpr std::array<std::uint32_t, 6> kStabSteps{0, 3, 6, 8, 11, 14};
  for (const std::uint32_t s : kStabSteps) {
    const std::uint64_t start = grid_frame(comp, bar, s);
    for (std::uint32_t i = 0; i < 3; ++i) {
      saw(comp, start, v[i], {beats(comp, 0.5f), 0.34f, stab_cutoff, 2.4f, 0.9f, 0.18f});
    }
  }
  if (bar < 4 || section.chorus) {
    struct LeadNote {
      std::uint32_t step;
      float pitch;
    };
    // The lead walks down the voicing an octave up: 64, 67, 71 gives 83, 83, 79, 76.
    const std::array<LeadNote, 4> lead{{
        {0, v[2] + 12.0f},
        {6, v[2] + 12.0f},
        {10, v[1] + 12.0f},
        {12, v[0] + 12.0f},
    }};
    for (const LeadNote& n : lead) {
      saw(comp, grid_frame(comp, bar, n.step), n.pitch,
          {beats(comp, 0.9f), 0.42f, 2600.0f, 0.8f, 0.6f, 0.35f});
    }
  }
  // The violins play in each bar; the section changes only their gain.
  const float violin_gain = section.chorus ? 0.3f : 0.14f;
  for (std::uint32_t i = 0; i < 3; ++i) {
    pitched(comp, "vln", harmony.bar_start_frame, v[i] + 12.0f,
            {beats(comp, 4.0f), violin_gain, 0.3f, 0.3f, 8000.0f});
  }
}

// Layers piano and a soft saw on one held chord, with cellos in the chorus, then answers with a
// single random chord note at step 8.
void compose_cold_music(std::uint64_t bar, const BeatPlan& /*plan*/, const BarHarmony& harmony,
                        Composition& comp) {
  const SectionFlags section = section_flags(bar);
  const Voicing& v = harmony.voicing;
  for (std::uint32_t i = 0; i < 3; ++i) {
    const float fi = static_cast<float>(i);
    pitched(comp, "piano", harmony.bar_start_frame, v[i],
            {beats(comp, 4.0f), 0.42f, 0.1f, 0.5f, 3000.0f});
    saw(comp, harmony.bar_start_frame, v[i],
        {beats(comp, 4.0f), section.chorus ? 0.2f : 0.11f, 600.0f, 0.3f, 1.0f, 0.4f});
    if (section.chorus) {
      pitched(comp, "cel", harmony.bar_start_frame, v[i] - 12.0f,
              {beats(comp, 4.0f), 0.4f, 0.4f * fi - 0.4f, 0.4f, 4000.0f});
    }
  }
  // The product u * 3 can round up to 3, hence the modulo.
  const float u = comp.voice_rng.next_f32();
  // Dropping the fraction splits the draw into thirds: 0.2 gives 0, 0.5 gives 1, 0.9 gives 2. The
  // draw has to stay behind the three saws above, which use the stream too.
  const auto n = static_cast<std::uint32_t>(u * 3.0f) % 3u;
  pitched(comp, "piano", grid_frame(comp, bar, 8), v[n] + 12.0f,
          {beats(comp, 2.0f), 0.34f, 0.3f, 0.6f, 5000.0f});
}

// Hammers one voicing note on the four beats over low cellos; the chorus adds brass, violins and
// one saw. The four piano draws come before the saw's.
void compose_maximal_music(std::uint64_t bar, const BeatPlan& /*plan*/, const BarHarmony& harmony,
                           Composition& comp) {
  const SectionFlags section = section_flags(bar);
  const Voicing& v = harmony.voicing;
  constexpr std::array<std::uint32_t, 4> kHitSteps{0, 4, 8, 12};
  for (const std::uint32_t s : kHitSteps) {
    const float j = humanize_gain(comp.voice_rng);
    pitched(comp, "piano", grid_frame(comp, bar, s), v[2] + 12.0f,
            {beats(comp, 1.0f), 0.5f * j, 0.0f, 0.35f, 8000.0f});
  }
  for (std::uint32_t i = 0; i < 3; ++i) {
    const float fi = static_cast<float>(i);
    pitched(comp, "cel", harmony.bar_start_frame, v[i] - 12.0f,
            {beats(comp, 4.0f), 0.5f, 0.3f * fi - 0.5f, 0.2f, 3500.0f});
    if (section.chorus) {
      pitched(comp, "tbn", harmony.bar_start_frame, v[i] - 12.0f,
              {beats(comp, 2.0f), 0.42f, -0.4f, 0.25f, 6000.0f});
      pitched(comp, "tpt", harmony.bar_start_frame, v[i],
              {beats(comp, 2.0f), 0.34f, 0.4f, 0.25f, 9000.0f});
      pitched(comp, "vln", harmony.bar_start_frame, v[i] + 12.0f,
              {beats(comp, 4.0f), 0.36f, 0.5f - 0.3f * fi, 0.3f, 10000.0f});
    }
  }
  if (section.chorus) {
    // Sits two octaves above the bass note and sounds once per chorus bar, so those bars take more
    // draws than the others.
    saw(comp, harmony.bar_start_frame, harmony.bass_note + 24.0f,
        {beats(comp, 4.0f), 0.5f, 700.0f, 0.6f, 0.8f, 0.1f});
  }
  // Falls on bars 4, 6, 8 and so on, in any section.
  if (bar >= 4 && bar % 2 == 0) place_music_timpani(harmony, comp);
}

void compose_industrial_music(std::uint64_t bar, const BeatPlan& /*plan*/,
                              const BarHarmony& harmony, Composition& comp) {
  // The opening bars hold the anvil alone. Leaving here also means no saw is placed, so these bars
  // draw nothing.
  if (bar < 4) {
    anvil_strike(harmony, comp);
    return;
  }
  const SectionFlags section = section_flags(bar);
  const float root = harmony.bass_note + 12.0f;
  const float cutoff = section.chorus ? 2600.0f : 1100.0f;
  struct RiffNote {
    std::uint32_t step;
    float pitch;
  };
  // Only the bass note shapes the riff: a bass of 28 gives 40, 40, 43, 40, 38, whatever chord
  // stands above it.
  const std::array<RiffNote, 5> riff{{
      {0, root},
      {3, root},
      {6, root + 3.0f},
      {10, root},
      {11, root - 2.0f},
  }};
  for (const RiffNote& n : riff) {
    saw(comp, grid_frame(comp, bar, n.step), n.pitch,
        {beats(comp, 0.55f), 1.0f, cutoff, 3.0f, 0.5f, 0.03f});
  }
  // Marks the last bar of each group of four: 7, 11, 15 and so on.
  if (bar % 4 == 3) anvil_strike(harmony, comp);
}

}  // namespace tarvoku
