// The two synthesised voices: a five-saw synthesiser and a sine bass with
// pitch drop. Both add into StemBuffers like the sample voices.
#pragma once

#include <cstdint>

#include "tarvoku/stem_buffers.h"

namespace tarvoku {

// Draws five start phases from buffers.voice_rng on every call, first thing.
void render_supersaw(StemBuffers& buffers, std::uint32_t stem, std::uint64_t start_frame,
                     float pitch, const SawNote& note);

// Writes the Bass stem only, the same value left and right, nothing to send.
void render_sine_bass(StemBuffers& buffers, std::uint64_t start_frame, float pitch,
                      const SineBassNote& note);

// MIDI note number to Hz: 440 * 2^((pitch - 69) / 12).
float pitch_to_hz(float pitch);

}  // namespace tarvoku
