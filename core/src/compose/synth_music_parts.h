// The Music recipes of the styles built on the supersaw synthesiser.
#pragma once

#include <cstdint>

#include "tarvoku/beat_setup.h"
#include "tarvoku/harmony.h"
#include "tarvoku/stem_buffers.h"

namespace tarvoku {

void compose_stadium_music(std::uint64_t bar, const BeatPlan& plan, const BarHarmony& harmony,
                           StemBuffers& buffers);
void compose_cold_music(std::uint64_t bar, const BeatPlan& plan, const BarHarmony& harmony,
                        StemBuffers& buffers);
void compose_maximal_music(std::uint64_t bar, const BeatPlan& plan, const BarHarmony& harmony,
                           StemBuffers& buffers);
void compose_industrial_music(std::uint64_t bar, const BeatPlan& plan, const BarHarmony& harmony,
                              StemBuffers& buffers);

}  // namespace tarvoku
