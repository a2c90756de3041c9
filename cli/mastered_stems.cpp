// The mix's gain curve on the stems, and the trim that keeps integer stems unclipped.
#include "mastered_stems.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tarvoku/subnormals.h"

namespace tarvoku::cli {

namespace {

// The largest 24-bit sample over its scale: anything louder is clipped.
constexpr double kIntegerFullScale = 8388607.0 / 8388608.0;

}  // namespace

MasteredStems master_stems(std::array<std::vector<float>, kStemCount>& stems, std::span<const float> gain,
                           bool integer_format) {
  double peak = 0.0;
  for (std::vector<float>& stem : stems) {
    for (std::size_t i = 0; i < stem.size() && i / 2 < gain.size(); ++i) {
      stem[i] *= gain[i / 2];
      peak = std::max(peak, double(std::fabs(stem[i])));
    }
  }
  MasteredStems result;
  result.peak_dbfs = peak > 0.0 ? 20.0 * std::log10(peak) : -240.0;
  if (integer_format && peak > kIntegerFullScale) {
    // A hair under full scale, so that rounding to float cannot lift it back.
    const auto trim = float(kIntegerFullScale / peak * 0.9999);
    for (std::vector<float>& stem : stems) {
      for (float& x : stem) x *= trim;
    }
    result.trim_db = 20.0 * std::log10(double(trim));
  }
  // A gain below 1 turns the smallest normal values subnormal.
  for (std::vector<float>& stem : stems) flush_subnormals(stem);
  return result;
}

std::string stem_trim_note(const MasteredStems& stems, const std::string& beat) {
  if (stems.trim_db >= 0.0) return {};
  char text[200];
  std::snprintf(text, sizeof text,
                ": a mastered stem would peak at %+.2f dBFS; all four lowered by %.2f dB so that none "
                "clips (they sum to the mix that much lower; float WAV keeps them whole)\n",
                stems.peak_dbfs, -stems.trim_db);
  return "tarvo-ku: " + beat + text;
}

}  // namespace tarvoku::cli
