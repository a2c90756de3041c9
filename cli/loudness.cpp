#include "loudness.h"

#if TARVOKU_HAVE_EBUR128
#include <ebur128.h>
#endif

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace tarvoku::cli {

bool loudness_measurable() { return TARVOKU_HAVE_EBUR128 != 0; }

#if TARVOKU_HAVE_EBUR128
Loudness measure_loudness(std::span<const float> interleaved, std::uint32_t sample_rate,
                          bool true_peak) {
  const int mode = EBUR128_MODE_I | (true_peak ? EBUR128_MODE_TRUE_PEAK : 0);
  const std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> state(
      ebur128_init(2, sample_rate, mode), [](ebur128_state* s) { ebur128_destroy(&s); });
  Loudness result;
  if (!state) return result;
  // In pieces of a second: the library takes a size_t frame count, but its
  // internal buffers are sized for short blocks anyway.
  const std::size_t frames = interleaved.size() / 2;
  const std::size_t piece = std::max<std::size_t>(sample_rate, 1);
  for (std::size_t at = 0; at < frames; at += piece) {
    ebur128_add_frames_float(state.get(), interleaved.data() + 2 * at, std::min(piece, frames - at));
  }
  ebur128_loudness_global(state.get(), &result.integrated_lufs);
  if (true_peak) {
    double peak = 0.0;
    for (unsigned channel = 0; channel < 2; ++channel) {
      double p = 0.0;
      ebur128_true_peak(state.get(), channel, &p);
      peak = std::max(peak, p);
    }
    result.true_peak_dbtp =
        peak > 0.0 ? 20.0 * std::log10(peak) : -std::numeric_limits<double>::infinity();
  }
  return result;
}

#else
// Built without libebur128: nothing is measured; the
// command line refuses the options that need it.
Loudness measure_loudness(std::span<const float>, std::uint32_t, bool) {
  return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
}
#endif

}  // namespace tarvoku::cli
