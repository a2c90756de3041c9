// The last steps every recording goes through before packing.
#pragma once

#include <cstdint>
#include <vector>

namespace tarvoku::forge {

// Peak of every recording: 0.9 of full scale in 16-bit integers.
inline constexpr std::int32_t kPeakInteger = 29491;

// Every recording dies away inside its length: its last 30 ms stay below
// this level re its peak, and its last millisecond is exact silence.
inline constexpr double kEndLevelDb = -63.0;
inline constexpr double kQuietTailSeconds = 0.03;
inline constexpr double kSilentTailSeconds = 0.001;

struct FinishShape {
  double fade_in_seconds = 0.0;   // raised-cosine fade-in, for sources that click
  // The release: the recording's own decay, steepened by an exponential
  // (straight in dB) over this long before the quiet tail, as far as needed
  // to reach kEndLevelDb there.
  double release_seconds = 0.02;
  double lowpass_hz = 0.0;        // zero-phase low-pass, 0 = none
  // Transient softening: peaks above this many dB re the recording's own
  // peak are held down by a look-ahead limiter, 0 = none. The zones of an
  // instrument are levelled by it (see zone_levelling.h).
  double limit_db = 0.0;
};

// Removes DC, filters, softens transients, fades in, shapes the release,
// normalises the peak to kPeakInteger and rounds to integers. The input
// must be at `rate` Hz, longer than the quiet tail, and not silent.
std::vector<std::int32_t> finish_recording(std::vector<float> samples, const FinishShape& shape,
                                           double rate);

}  // namespace tarvoku::forge
