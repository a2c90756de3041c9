// Sample banks for tests, made without the embedded recordings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarvoku/sample_bank.h"

namespace tarvoku::test {

// The names and root pitches of the embedded manifest (76 rows, same order),
// each region `seconds_scale` times its real length (at least 64 samples),
// packed back to back. Pitched rows hold a decaying harmonic tone at their
// root pitch, unpitched rows a decaying noise burst; every region peaks near
// 0.9 and ends in 0. Deterministic: integer noise, samples quantised to 1/32768.
SampleBank make_synthetic_bank(double seconds_scale = 1.0);

// make_synthetic_bank(0.02), built once: every name and root pitch of the
// real set in short regions, enough for the composing stages' tests.
const SampleBank& short_synthetic_bank();

struct TestRegion {
  std::string name;
  float root_pitch = 0.0f;
  std::vector<float> samples;
};

// A bank of exactly these regions, back to back, in order.
SampleBank make_bank(const std::vector<TestRegion>& regions);

}  // namespace tarvoku::test
