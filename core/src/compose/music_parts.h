// The Music stage: one recipe per style writes the bar's harmony into the
// Music stem. The recipes of the sampled styles live in music_parts.cpp, those
// of the synthesiser styles in synth_music_parts.cpp; compose_music
// (beat_stages.h) picks one by style index.
#pragma once

#include <cstdint>
#include <limits>

#include "tarvoku/beat_setup.h"
#include "tarvoku/harmony.h"
#include "compose/composition.h"

namespace tarvoku {

using MusicRecipe = void (*)(std::uint64_t bar, const BeatPlan& plan, const BarHarmony& harmony,
                             Composition& comp);

void compose_soul_music(std::uint64_t bar, const BeatPlan& plan, const BarHarmony& harmony,
                        Composition& comp);
void compose_orchestra_music(std::uint64_t bar, const BeatPlan& plan, const BarHarmony& harmony,
                             Composition& comp);
void compose_gospel_music(std::uint64_t bar, const BeatPlan& plan, const BarHarmony& harmony,
                          Composition& comp);

// Helpers the recipes of both units share.

// Frame of a whole step of the bar; odd steps carry the swing.
inline std::uint64_t grid_frame(const Composition& comp, std::uint64_t bar, std::uint32_t step) {
  return step_frame(comp.timing, bar, static_cast<float>(step), (step & 1u) != 0);
}

// A start a fixed number of frames after a grid position, whatever the rate.
inline std::uint64_t frames_after(std::uint64_t frame, std::uint64_t offset) {
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - frame;
  return offset > room ? std::numeric_limits<std::uint64_t>::max() : frame + offset;
}

// A length given in beats, as the voices' seconds.
inline float beats(const Composition& comp, float count) {
  return count * comp.timing.seconds_per_beat;
}

}  // namespace tarvoku
