// Synthetic and hand-made sample banks for tests.
#include "test_bank.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "tarvoku/embedded_assets.h"

namespace tarvoku::test {
namespace {

// Builds sample banks in memory from computed waveforms. Each manifest row becomes a decaying tone
// or a noise burst, which is then levelled, quantised and appended to one shared sample array that
// the entries index by offset and length. Hand-made regions go straight to the packing step, so
// their samples are stored unaltered.
constexpr double kRate = 32000.0;
constexpr double kPi = 3.14159265358979323846;

// Scales a region to peak 0.9, quantises to 1/32768 and makes it end in 0.
void finish_region(std::vector<float>& region) {
  double peak = 0.0;
  for (const float s : region) {
    peak = std::max(peak, std::fabs(static_cast<double>(s)));
  }
  // An all-zero region gets gain 0, which avoids dividing by zero and leaves it silent.
  const double gain = peak > 0.0 ? 0.9 / peak : 0.0;
  for (float& s : region) {
    const double scaled = std::round(static_cast<double>(s) * gain * 32768.0);
    s = static_cast<float>(scaled / 32768.0);
  }
  // Needs a non-empty region; the 64-sample minimum in make_synthetic_bank guarantees one.
  region.back() = 0.0f;
}

std::vector<float> harmonic_tone(std::size_t length, float root_pitch) {
  const double freq = 440.0 * std::exp2((static_cast<double>(root_pitch) - 69.0) / 12.0);
  // Tying decay to length makes every tone fall to about exp(-4), or 0.018, by its end, however
  // short it is.
  const double decay = 4.0 / static_cast<double>(length);
  std::vector<float> region(length);
  for (std::size_t i = 0; i < length; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double phase = 2.0 * kPi * freq * t;
    double v = 0.0;
    for (int h = 1; h <= 4; ++h) {
      // Harmonics at or above 16000 Hz would alias: at 5000 Hz the third (15000) stays and the
      // fourth (20000) is dropped.
      if (freq * h < kRate / 2.0) {
        v += std::sin(phase * h) / h;
      }
    }
    region[i] = static_cast<float>(v * std::exp(-decay * static_cast<double>(i)));
  }
  return region;
}

std::vector<float> noise_burst(std::size_t length, std::uint32_t seed) {
  const double decay = 6.0 / static_cast<double>(length);
  std::vector<float> region(length);
  std::uint32_t state = seed * 2654435761u + 1u;
  for (std::size_t i = 0; i < length; ++i) {
    state = state * 1664525u + 1013904223u;
    // Reading the 32 bits as signed gives white noise in [-1, 1).
    const double white = static_cast<double>(static_cast<std::int32_t>(state)) / 2147483648.0;
    region[i] = static_cast<float>(white * std::exp(-decay * static_cast<double>(i)));
  }
  return region;
}

}  // namespace

SampleBank make_synthetic_bank(double seconds_scale) {
  const auto rows = parse_manifest(embedded_manifest(), std::numeric_limits<std::uint64_t>::max());
  std::vector<TestRegion> regions;
  regions.reserve(rows.size());
  std::uint32_t seed = 1;
  for (const SampleEntry& row : rows) {
    const double scaled = std::round(static_cast<double>(row.length) * seconds_scale);
    const auto length = static_cast<std::size_t>(std::max(64.0, scaled));
    TestRegion region{row.name, row.root_pitch, {}};
    region.samples = row.root_pitch > 0.0f ? harmonic_tone(length, row.root_pitch)
                                           : noise_burst(length, seed);
    finish_region(region.samples);
    regions.push_back(std::move(region));
    // Advances on pitched rows too, so a burst's noise depends on its row's position in the
    // manifest.
    ++seed;
  }
  return make_bank(regions);
}

SampleBank make_bank(const std::vector<TestRegion>& regions) {
  SampleBank bank;
  std::size_t total = 0;
  for (const TestRegion& region : regions) {
    total += region.samples.size();
  }
  bank.samples.reserve(total);
  bank.entries.reserve(regions.size());
  for (const TestRegion& region : regions) {
    // The offset must be read before the insert below: regions of 100 and 50 samples start at 0
    // and 100.
    bank.entries.push_back(
        SampleEntry{region.name, bank.samples.size(), region.samples.size(), region.root_pitch});
    bank.samples.insert(bank.samples.end(), region.samples.begin(), region.samples.end());
  }
  // Must equal kRate, or the tones would no longer sound at their root pitch.
  bank.rate = 32000.0f;
  return bank;
}

const SampleBank& short_synthetic_bank() {
  static const SampleBank bank = make_synthetic_bank(0.02);
  return bank;
}

}  // namespace tarvoku::test
