// The last steps every recording goes through before packing.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "recording_measures.h"

namespace tarvoku::forge {

// Peak of every recording: 0.9 of full scale in 16-bit integers.
inline constexpr std::int32_t kPeakInteger = 29491;

// Every recording dies away inside its length: its last 30 ms stay below
// this level re its peak, and its last millisecond is exact silence.
inline constexpr double kEndLevelDb = -63.0;
inline constexpr double kQuietTailSeconds = 0.03;
inline constexpr double kSilentTailSeconds = 0.001;

// Every recording is rolled off above kAirPassHz, to 60 dB down by kAirStopHz.
inline constexpr double kAirPassHz = 12500.0;
inline constexpr double kAirStopHz = 15000.0;

struct FinishShape {
  double fade_in_seconds = 0.0;   // raised-cosine fade-in, for sources that click
  // The release: the recording's own decay, steepened by an exponential
  // (straight in dB) over this long before the quiet tail, as far as needed
  // to reach kEndLevelDb there.
  double release_seconds = 0.02;
  double lowpass_hz = 0.0;        // zero-phase low-pass, 0 = none
  // The level over the note: a gain straight in dB from 0 dB at the first
  // sample through these gains at the middles of the loudness windows
  // (measure::kLoudnessWindows), held after the last. It reshapes the
  // decay so that the zones of an instrument match over the whole note
  // (see zone_levelling.h); nothing is limited.
  std::array<double, measure::kWindowCount> window_gain_db{};
};

// Gain (dB) of the level curve at t seconds.
double window_gain_at(const FinishShape& shape, double t);

// Removes DC, rolls off the air above 12.5 kHz, filters, shapes the level over the note, fades in, shapes the release,
// normalises the peak to kPeakInteger and rounds to integers. The input
// must be at `rate` Hz, longer than the quiet tail, and not silent.
std::vector<std::int32_t> finish_recording(std::vector<float> samples, const FinishShape& shape,
                                           double rate);

}  // namespace tarvoku::forge
