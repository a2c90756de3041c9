// The Voice stage's choir: a wordless "ooh" that sings the bar's chord.
// compose_voice itself is declared with the other stages in beat_stages.h.
#pragma once

#include <cstdint>

#include "tarvoku/harmony.h"
#include "compose/composition.h"

namespace tarvoku {

// Twelve notes on the Voice stem: every chord tone twice (steps 0 and 8), as
// a left and a right voice detuned apart, higher tones spread wider and
// entering 130 frames after the one below. Draws nothing.
void render_ooh_chord(Composition& comp, const Voicing& voicing, std::uint64_t bar,
                      float hold_seconds, float gain, float transpose, float send);

}  // namespace tarvoku
