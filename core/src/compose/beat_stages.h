// The four stages that compose one bar, in the order they run: drums and bass
// (bars with drums only), then Music, then Voice.
#pragma once

#include <cstdint>

#include "tarvoku/beat_setup.h"
#include "tarvoku/harmony.h"
#include "compose/composition.h"

namespace tarvoku {

void compose_drums(std::uint64_t bar, const BeatPlan& plan, const BarHarmony& harmony,
                   Composition& comp);
void compose_bass(std::uint64_t bar, const BeatPlan& plan, const BarHarmony& harmony,
                  Composition& comp);
void compose_music(std::uint64_t bar, const BeatPlan& plan, const BarHarmony& harmony,
                   Composition& comp);
void compose_voice(std::uint64_t bar, const BeatPlan& plan, const BarHarmony& harmony,
                   Composition& comp);

// The Music-stage timpani hit on the Drums stem (orchestra, maximal).
void place_music_timpani(const BarHarmony& harmony, Composition& comp);

}  // namespace tarvoku
