// The Music recipes of the styles built on the supersaw synthesiser.
#pragma once

#include <cstdint>

#include "tarvoku/beat_setup.h"
#include "tarvoku/harmony.h"
#include "compose/composition.h"

namespace tarvoku {

// Declares four recipes that share the MusicRecipe signature, so compose_music can call the one
// for the beat's style through its table, once per bar, to add that bar's notes to the
// composition; a changed parameter would break the table.
void compose_stadium_music(std::uint64_t bar, const BeatPlan& plan, const BarHarmony& harmony,
                           Composition& comp);
void compose_cold_music(std::uint64_t bar, const BeatPlan& plan, const BarHarmony& harmony,
                        Composition& comp);
void compose_maximal_music(std::uint64_t bar, const BeatPlan& plan, const BarHarmony& harmony,
                           Composition& comp);
void compose_industrial_music(std::uint64_t bar, const BeatPlan& plan, const BarHarmony& harmony,
                              Composition& comp);

}  // namespace tarvoku
