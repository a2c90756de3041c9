// The mastering chain: how deep the compressor goes, the trims that keep the
// form and the make-up gain, each found by measuring the result.
#include "mastering.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "gain_stages.h"
#include "loop_analysis.h"

namespace tarvoku::cli {

namespace {

constexpr double kSlowWindowSeconds = 3.0;  // the programme's loudness: longer than a bar's hits, shorter than a section
constexpr double kTrimRampSeconds = 0.05;   // how fast a section's trim gives way to the next one's
constexpr double kBusyDb = 3.0;             // limiting deeper than this is heard as limiting...
constexpr double kBusyBudget = 0.025;       // ...so the limiter may go there this share of the time
constexpr double kAim = 0.03;               // LU the searches aim within
constexpr double kFirstMargin = 0.1;        // dB the limiter aims under the ceiling
constexpr std::uint32_t kCoarseRate = 3000;  // frames per second the search works on
constexpr double kDeepestThreshold = -3.0;   // dB over the slow loudness: compression no deeper than this
const double kNepersPerDb = std::log(10.0) / 20.0;

struct Analysis {
  PaddedLoop loop;
  std::vector<float> peaks;  // dBFS per padded frame
  std::vector<float> power;  // K-weighted, per padded frame
  std::vector<float> slow;   // LUFS per padded frame
  std::uint32_t rate = 0;
};

// One setting of the chain and what it gave.
struct Fit {
  std::vector<float> total_db;  // the whole chain's gain per padded frame
  double makeup_db = 0.0;
  double loudness = 0.0;  // estimated
  double deepest_limiting_db = 0.0;
  double busy = 0.0;
};

template <typename F>
void for_loop_frames(const PaddedLoop& loop, F f) {
  for (std::size_t e = loop.pad; e < loop.pad + loop.frames; ++e) f(e);
}

// The make-up gain that brings the chain with `pre_db` (compressor and trims)
// to `target`, found by secant steps; limiting deeper than `max_reduction_db`
// is never asked for. The search starts from `guess` where one is known.
Fit fit_makeup(const Analysis& a, const std::vector<float>& pre_db, double ceiling, double target,
               double max_reduction_db, std::optional<double> guess = std::nullopt) {
  double loudest = -1e9;
  for_loop_frames(a.loop, [&](std::size_t e) { loudest = std::max(loudest, double(a.peaks[e] + pre_db[e])); });
  const double most = ceiling + max_reduction_db - loudest;
  const double unlimited = estimated_loudness(a.loop, a.power, pre_db, a.rate);
  double gain = std::min(guess.value_or(target - unlimited), most);
  double previous_gain = 0.0;
  double previous_loudness = unlimited;
  Fit fit;
  std::vector<float> with_gain(pre_db.size());
  for (int step = 0; step < 12; ++step) {
    for (std::size_t e = 0; e < pre_db.size(); ++e) with_gain[e] = float(pre_db[e] + gain);
    fit.total_db = limiter_reduction(a.peaks, with_gain, ceiling, a.rate);
    for (std::size_t e = 0; e < pre_db.size(); ++e) fit.total_db[e] += with_gain[e];
    fit.makeup_db = gain;
    fit.loudness = estimated_loudness(a.loop, a.power, fit.total_db, a.rate);
    const double error = target - fit.loudness;
    if (std::fabs(error) < kAim || (error > 0.0 && gain >= most)) break;
    // Secant step: limiting makes a dB of gain worth less than a dB of loudness.
    double slope = (fit.loudness - previous_loudness) / (gain - previous_gain);
    if (!std::isfinite(slope)) slope = 1.0;
    slope = std::clamp(slope, 0.05, 1.0);
    previous_gain = gain;
    previous_loudness = fit.loudness;
    gain = std::min(gain + error / slope, most);
  }
  std::size_t busy = 0;
  for_loop_frames(a.loop, [&](std::size_t e) {
    const double limiting = double(with_gain[e]) - double(fit.total_db[e]);
    fit.deepest_limiting_db = std::max(fit.deepest_limiting_db, limiting);
    busy += limiting > kBusyDb;
  });
  fit.busy = double(busy) / double(a.loop.frames);
  return fit;
}

bool acceptable(const Fit& fit, double target) {
  return std::fabs(fit.loudness - target) < 2.0 * kAim && fit.busy <= kBusyBudget;
}

std::vector<float> compressed(const Analysis& a, std::optional<double> threshold_db) {
  if (!threshold_db) return std::vector<float>(a.peaks.size(), 0.0f);
  CompressorSettings settings;
  settings.threshold_db = *threshold_db;
  return compressor_reduction(a.peaks, a.slow, a.rate, settings);
}

// A setting of the chain: how deep the compressor goes (none, or its
// threshold) and the trims per bar.
struct Plan {
  std::optional<double> threshold_db;
  std::vector<double> trims_db;
  std::optional<double> makeup_db;  // the last fit's, where the next search starts
};

// The K-weighted power the chain's gain would give: filtered again where the
// analysis holds the samples, since a fast gain on the bass moves energy the
// weighting treats differently; estimated from the input's power otherwise.
std::vector<float> output_power(const Analysis& a, const std::vector<float>& total_db) {
  std::vector<float> power = a.power;
  if (a.loop.samples.empty()) {
    for (std::size_t e = 0; e < power.size(); ++e) power[e] *= float(std::exp(2.0 * total_db[e] * kNepersPerDb));
    return power;
  }
  PaddedLoop out = a.loop;
  for (std::size_t e = 0; e < total_db.size(); ++e) {
    const auto gain = float(std::exp(double(total_db[e]) * kNepersPerDb));
    out.samples[2 * e] *= gain;
    out.samples[2 * e + 1] *= gain;
  }
  return k_weighted_power(out, a.rate);
}

// The chain with `plan`'s compressor and the trims under which every
// section's loudness (gated as the meter gates it) moves by as much as the
// others': limiting takes most from the sections whose peaks stand highest,
// which would flatten the form. `plan.trims_db` is where the trims start and
// what they come to; `pre` gets the compressor and trims together.
Fit fit_with_form(const Analysis& a, Plan& plan, double ceiling, const MasterSettings& s,
                  std::vector<float>& pre) {
  const std::vector<float> base = compressed(a, plan.threshold_db);
  if (s.bars < 2) {
    pre = base;
    const Fit fit = fit_makeup(a, base, ceiling, s.loudness_lufs, s.max_reduction_db, plan.makeup_db);
    plan.makeup_db = fit.makeup_db;
    return fit;
  }
  plan.trims_db.resize(s.bars, 0.0);
  // The runs of bars that keep their loudness relative to each other.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> units = s.sections;
  if (units.empty()) {
    for (std::uint32_t b = 0; b < s.bars; ++b) units.emplace_back(b, 1);
  }
  const std::vector<float> flat(base.size(), 0.0f);
  const auto loudness_of = [&](const std::vector<float>& power, std::size_t u) {
    const std::uint64_t first = std::min(units[u].first, s.bars);
    const std::uint64_t last = std::min(units[u].first + units[u].second, s.bars);
    return estimated_loudness(a.loop, power, flat, a.rate, a.loop.frames * first / s.bars,
                              a.loop.frames * last / s.bars);
  };
  std::vector<double> plain(units.size());
  double loudest = -1e9;
  for (std::size_t u = 0; u < units.size(); ++u) {
    plain[u] = loudness_of(a.power, u);
    loudest = std::max(loudest, plain[u]);
  }
  const auto counts = [&](std::size_t u) { return plain[u] > loudest - 30.0; };  // near silence: nothing to keep
  pre.resize(base.size());
  Fit fit;
  for (int round = 0;; ++round) {
    const std::vector<float> curve = bar_trims(a.loop, plan.trims_db, a.rate, kTrimRampSeconds);
    for (std::size_t e = 0; e < pre.size(); ++e) pre[e] = base[e] + curve[e];
    fit = fit_makeup(a, pre, ceiling, s.loudness_lufs, s.max_reduction_db, plan.makeup_db);
    plan.makeup_db = fit.makeup_db;
    if (round == 4) return fit;
    const std::vector<float> power = output_power(a, fit.total_db);
    std::vector<double> lift(units.size(), 0.0);
    double sum = 0.0;
    std::size_t counted = 0;
    for (std::size_t u = 0; u < units.size(); ++u) {
      if (!counts(u)) continue;
      lift[u] = loudness_of(power, u) - plain[u];
      sum += lift[u];
      ++counted;
    }
    if (counted == 0) return fit;
    const double mean = sum / double(counted);
    double worst = 0.0;
    for (std::size_t u = 0; u < units.size(); ++u) {
      if (!counts(u)) continue;
      for (std::uint32_t b = units[u].first; b < units[u].first + units[u].second && b < s.bars; ++b) {
        plan.trims_db[b] += mean - lift[u];
      }
      worst = std::max(worst, std::fabs(mean - lift[u]));
    }
    if (worst < 0.05) return fit;
  }
}

// The gentlest compression with which the limiter reaches the target while
// staying mostly shallow, with the form kept: none if the limiter can alone,
// else the highest threshold found by bisection.
Plan choose_plan(const Analysis& a, double ceiling, const MasterSettings& s) {
  Plan plan;
  std::vector<float> pre;
  if (acceptable(fit_with_form(a, plan, ceiling, s, pre), s.loudness_lufs)) return plan;
  double crest = 0.0;  // above it the compressor does nothing
  for_loop_frames(a.loop, [&](std::size_t e) {
    if (std::isfinite(a.slow[e])) crest = std::max(crest, double(a.peaks[e] - a.slow[e]));
  });
  double low = kDeepestThreshold;
  double high = crest;
  Plan deepest{low, plan.trims_db, plan.makeup_db};
  if (!acceptable(fit_with_form(a, deepest, ceiling, s, pre), s.loudness_lufs)) return deepest;
  plan = deepest;
  while (high - low > 0.5) {
    Plan middle{0.5 * (low + high), plan.trims_db, plan.makeup_db};
    if (acceptable(fit_with_form(a, middle, ceiling, s, pre), s.loudness_lufs)) {
      low = *middle.threshold_db;
      plan = std::move(middle);
    } else {
      high = *middle.threshold_db;
    }
  }
  return plan;
}

// The analysis in groups of `step` frames (the loudest peak and the mean
// power of each), where the search runs several times faster.
Analysis coarse_view(const Analysis& a, std::size_t step) {
  Analysis c;
  c.rate = std::uint32_t(a.rate / step);
  const std::size_t total = (a.peaks.size() + step - 1) / step;
  c.loop.pad = a.loop.pad / step;
  c.loop.frames = total - 2 * c.loop.pad;
  c.peaks.assign(total, -240.0f);
  c.power.assign(total, 0.0f);
  for (std::size_t e = 0; e < a.peaks.size(); ++e) {
    c.peaks[e / step] = std::max(c.peaks[e / step], a.peaks[e]);
    c.power[e / step] += a.power[e] / float(step);
  }
  c.slow = slow_loudness(c.power, c.rate, kSlowWindowSeconds);
  return c;
}

}  // namespace

MasterResult master_mix(std::span<const float> mix, std::uint32_t sample_rate,
                        const MasterSettings& settings) {
  MasterResult result;
  result.before = measure_loudness(mix, sample_rate);
  if (mix.size() < 2 || !std::isfinite(result.before.integrated_lufs)) {
    // Silence (or too short to measure) stays as it is.
    result.mix.assign(mix.begin(), mix.end());
    result.gain.assign(mix.size() / 2, 1.0f);
    result.after = result.before;
    result.reached = false;
    return result;
  }
  // The slow loudness window and the releases settle within the padding at
  // the seam; it is whole groups of the coarse view's step.
  const std::size_t step = std::max<std::size_t>(1, sample_rate / kCoarseRate);
  Analysis a;
  a.rate = sample_rate;
  a.loop = pad_loop(mix, std::max<std::size_t>((4 * sample_rate / step + 1) * step, 64));
  a.peaks = peak_levels(a.loop);
  a.power = k_weighted_power(a.loop, sample_rate);
  a.slow = slow_loudness(a.power, sample_rate, kSlowWindowSeconds);

  const double first_ceiling = settings.ceiling_dbtp - kFirstMargin;
  Plan plan = choose_plan(step > 1 ? coarse_view(a, step) : a, first_ceiling, settings);
  {
    const std::vector<float> compression = compressed(a, plan.threshold_db);
    for_loop_frames(a.loop, [&](std::size_t e) {
      result.compressor_db = std::max(result.compressor_db, -double(compression[e]));
    });
  }
  // The trims once more at the full rate, from where the search left them.
  std::vector<float> pre_db;
  fit_with_form(a, plan, first_ceiling, settings, pre_db);

  // The estimates are checked against the meter, and the aim corrected.
  double margin = kFirstMargin;
  double aim = settings.loudness_lufs;
  std::optional<double> makeup_guess = plan.makeup_db;
  result.gain.resize(a.loop.frames);
  result.mix.resize(mix.size());
  for (int round = 0; round < 4; ++round) {
    const Fit fit =
        fit_makeup(a, pre_db, settings.ceiling_dbtp - margin, aim, settings.max_reduction_db, makeup_guess);
    makeup_guess = fit.makeup_db;
    for (std::size_t f = 0; f < a.loop.frames; ++f) {
      const float gain = float(std::exp(double(fit.total_db[a.loop.pad + f]) * kNepersPerDb));
      result.gain[f] = gain;
      result.mix[2 * f] = mix[2 * f] * gain;
      result.mix[2 * f + 1] = mix[2 * f + 1] * gain;
    }
    result.makeup_db = fit.makeup_db;
    result.deepest_reduction_db = fit.deepest_limiting_db;
    result.limiter_busy = fit.busy;
    result.after = measure_loudness(result.mix, sample_rate);
    const bool capped = fit.deepest_limiting_db >= settings.max_reduction_db - 0.01;
    const double miss = settings.loudness_lufs - result.after.integrated_lufs;
    if (result.after.true_peak_dbtp > settings.ceiling_dbtp) {
      margin += result.after.true_peak_dbtp - settings.ceiling_dbtp + 0.05;
    } else if (std::fabs(miss) > kAim && !(capped && miss > 0.0)) {
      aim += miss;
    } else {
      break;
    }
  }
  if (result.after.true_peak_dbtp > settings.ceiling_dbtp) {
    // Never over the ceiling, even should the detector miss by more than the margins.
    const float trim = float(std::pow(10.0, (settings.ceiling_dbtp - result.after.true_peak_dbtp - 0.05) / 20.0));
    for (float& s : result.mix) s *= trim;
    for (float& g : result.gain) g *= trim;
    result.after = measure_loudness(result.mix, sample_rate);
  }
  result.reached = std::fabs(result.after.integrated_lufs - settings.loudness_lufs) <= kLoudnessToleranceLu;
  return result;
}

}  // namespace tarvoku::cli
