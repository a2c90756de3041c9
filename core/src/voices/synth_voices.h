// The two synthesised voices: a five-saw synthesiser and a sine bass with
// pitch drop, rendered from their recorded events (voice_kernels.h).
#pragma once

namespace tarvoku {

// MIDI note number to Hz: 440 * 2^((pitch - 69) / 12).
float pitch_to_hz(float pitch);

}  // namespace tarvoku
