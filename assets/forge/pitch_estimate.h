// Fundamental of a steady stretch of a recording, the measure the forge tunes
// by: the normalised square difference function (NSDF) over a fixed window,
// its highest peak among periods within a fifth of the expected one, refined
// by a parabola through the peak and its neighbours.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

namespace tarvoku::forge {

// The window every pitched recording is measured on: 0.1 s after the start
// (past the attack), 0.256 s long, at 32000 Hz.
inline constexpr std::size_t kPitchWindowStart = 3200;
inline constexpr std::size_t kPitchWindowLength = 8192;

// MIDI pitch (69 = 440 Hz) of samples[start, start + length). nullopt when
// the window does not fit, holds no periodic signal (peak NSDF below 0.5) or
// its period lies at the edge of the searched range.
std::optional<double> estimate_midi_pitch(std::span<const float> samples, double rate,
                                          double expected_midi,
                                          std::size_t start = kPitchWindowStart,
                                          std::size_t length = kPitchWindowLength);

}  // namespace tarvoku::forge
