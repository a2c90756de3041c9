// The stem volumes' ramps.
#include "stem_ramps.h"

#include <cmath>

namespace tarvoku {

std::int32_t ramp_steps(float sample_rate) {
  const double steps = std::round(static_cast<double>(sample_rate) * 20.0 / 1000.0);
  // Written as a negated test so that a NaN rate also gives one step, and the division in
  // retarget_ramps never sees zero; 44100 gives 882.
  if (!(steps >= 1.0)) return 1;
  return steps > 1e9 ? 1000000000 : static_cast<std::int32_t>(steps);
}

void retarget_ramps(StemRamps& ramps, const InstrumentParams& params, float sample_rate) {
  std::int32_t steps = 0;
  for (std::size_t stem = 0; stem < ramps.size(); ++stem) {
    ParamSmoother& s = ramps[stem];
    const float target = params.stem_gain(stem);
    // Compares with the target, not current, so a ramp under way keeps its countdown.
    if (target == s.target) continue;
    if (steps == 0) steps = ramp_steps(sample_rate);
    s.target = target;
    s.step = (target - s.current) / static_cast<float>(steps);
    s.steps_left = steps;
  }
}

void snap_ramps(StemRamps& ramps, const InstrumentParams& params) {
  for (std::size_t stem = 0; stem < ramps.size(); ++stem) {
    const float value = params.stem_gain(stem);
    // Setting current too makes the next retarget start from this value.
    ramps[stem] = ParamSmoother{0, 0.0f, value, value};
  }
}

}  // namespace tarvoku
