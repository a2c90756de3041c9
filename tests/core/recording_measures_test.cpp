// The measures the sample set is judged by, on signals whose answer is known:
// each must tell a fault from its absence.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "recording_measures.h"

namespace tarvoku {
namespace {

constexpr double kRate = 32000.0;

double midi_hz(double midi) { return 440.0 * std::exp2((midi - 69.0) / 12.0); }

// A sawtooth-like tone of five partials whose pitch follows cents(t) re the
// MIDI note, with a gain envelope.
template <typename Cents, typename Gain>
std::vector<float> tone(double midi, double seconds, Cents cents, Gain gain) {
  std::vector<float> x(static_cast<std::size_t>(seconds * kRate));
  double phase = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    phase += 2.0 * std::numbers::pi * midi_hz(midi) * std::exp2(cents(t) / 1200.0) / kRate;
    double v = 0.0;
    for (int k = 1; k <= 5; ++k) v += std::sin(k * phase) / k;
    x[i] = static_cast<float>(0.5 * gain(t) * v);
  }
  return x;
}

std::vector<float> sine(double hz, double amplitude, double seconds) {
  std::vector<float> x(static_cast<std::size_t>(seconds * kRate));
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate));
  }
  return x;
}

TEST(RecordingMeasures, KWeightedLoudnessOfTheBroadcastReferenceTone) {
  // A full-scale 997 Hz sine reads -3.01 LKFS; the shelf lifts 4 kHz by
  // some 3.3 dB more than 997 Hz, the high-pass cuts 20 Hz by over 6 dB.
  EXPECT_NEAR(measure::start_loudness(sine(997.0, 1.0, 1.0), kRate), -3.01, 0.05);
  EXPECT_NEAR(measure::start_loudness(sine(997.0, 0.1, 1.0), kRate), -23.01, 0.05);
  EXPECT_NEAR(measure::start_loudness(sine(4000.0, 1.0, 1.0), kRate) - (-3.01), 3.3, 0.3);
  EXPECT_LT(measure::start_loudness(sine(20.0, 1.0, 1.0), kRate), -9.0);
  // Only the first 0.6 s count.
  std::vector<float> late = sine(997.0, 1.0, 1.2);
  for (std::size_t i = 0; i < static_cast<std::size_t>(0.6 * kRate); ++i) late[i] *= 0.1f;
  EXPECT_NEAR(measure::start_loudness(late, kRate), -23.01, 0.1);
}

TEST(RecordingMeasures, EndLevelAndOnsetFollowTheOneMillisecondLevel) {
  const auto ring = [](double tau) {
    return tone(60.0, 1.0, [](double) { return 0.0; }, [tau](double t) { return std::exp(-t / tau); });
  };
  // exp(-t / 0.1) is 8.7 dB per 0.1 s down: -84 dB at 0.97 s, -3.5 dB at 0.04 s.
  EXPECT_LT(measure::end_level_db(ring(0.1), kRate), -75.0);
  EXPECT_GT(measure::end_level_db(ring(0.5), kRate), -25.0);
  std::vector<float> cut = ring(0.1);
  cut.back() = 0.9f;  // a click in the last sample is heard
  EXPECT_GT(measure::end_level_db(cut, kRate), -35.0);

  // A 40 ms linear swell reaches -20 dB re its peak after about 4 ms.
  const auto swell = tone(60.0, 0.5, [](double) { return 0.0; }, [](double t) { return std::min(1.0, t / 0.04); });
  const double onset = measure::onset_seconds(swell, kRate);
  EXPECT_GT(onset, 0.002);
  EXPECT_LT(onset, 0.009);
  std::vector<float> late(swell.size() + 3200, 0.0f);
  std::copy(swell.begin(), swell.end(), late.begin() + 3200);
  EXPECT_NEAR(measure::onset_seconds(late, kRate) - onset, 0.1, 1e-4);
}

TEST(RecordingMeasures, WindowLoudnessFollowsTheNoteAndStopsWhereItEnds) {
  // 997 Hz at 0.1 for 0.15 s, then 0.5 to 0.6 s, then 0.05: each window
  // reads its own level (the filter runs on from the note's start).
  std::vector<float> x = sine(997.0, 1.0, 1.2);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    x[i] *= static_cast<float>(t < 0.15 ? 0.1 : t < 0.6 ? 0.5 : 0.05);
  }
  const double expected[] = {-23.01, -9.03, -29.03};
  for (std::size_t w = 0; w < measure::kWindowCount; ++w) {
    const auto level = measure::window_loudness(x, kRate, measure::kLoudnessWindows[w]);
    ASSERT_TRUE(level.has_value());
    EXPECT_NEAR(*level, expected[w], 0.1) << "window " << w;
  }
  // A note that ends past a window's middle is measured over what it covers;
  // one that ends before it has no level there.
  const std::vector<float> short_note(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(0.95 * kRate));
  const auto covered = measure::window_loudness(short_note, kRate, measure::kLoudnessWindows[2]);
  ASSERT_TRUE(covered.has_value());
  EXPECT_NEAR(*covered, -29.03, 0.1);
  const std::vector<float> shorter(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(0.85 * kRate));
  EXPECT_FALSE(measure::window_loudness(shorter, kRate, measure::kLoudnessWindows[2]).has_value());
}

TEST(RecordingMeasures, StartJumpTellsAClickFromAFadeIn) {
  // A 41 Hz tone faded in over 1 ms against the same tone cut in at its
  // crest: the cut one steps from nothing to its peak.
  std::vector<float> faded = sine(41.0, 0.9, 0.2), cut(faded.size());
  for (std::size_t i = 0; i < cut.size(); ++i) {
    cut[i] = static_cast<float>(0.9 * std::cos(2.0 * std::numbers::pi * 41.0 * static_cast<double>(i) / kRate));
  }
  cut[0] = 0.0f;
  for (std::size_t i = 0; i < 32; ++i) faded[i] *= static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * i / 32.0));
  EXPECT_LT(measure::start_jump_db(faded, kRate), -35.0);
  EXPECT_GT(measure::start_jump_db(cut, kRate), -1.0);
  // Past the first millisecond a step no longer counts.
  std::vector<float> late = faded;
  late[100] += 0.5f;
  EXPECT_LT(measure::start_jump_db(late, kRate), -35.0);
}

struct TuningCase {
  const char* what;
  double midi;
  double (*cents)(double);
  double median_cents;
  double worst_cents;
};

const TuningCase kTuningCases[] = {
    {"in tune", 45.0, [](double) { return 0.0; }, 0.0, 0.0},
    {"7 cents sharp, low", 28.0, [](double) { return 7.0; }, 7.0, 7.0},
    {"4 cents flat, high", 83.0, [](double) { return -4.0; }, -4.0, -4.0},
    // A vibrato averages out within a segment.
    {"vibrato", 64.0, [](double t) { return 30.0 * std::sin(2.0 * std::numbers::pi * 5.5 * t); }, 0.0, 0.0},
    // A note that starts 10 cents flat and settles on its root by 0.8 s: the
    // median is on the root, the first segment (0.2-0.8 s) shows the drift.
    {"settling from flat", 40.0, [](double t) { return std::min(0.0, -10.0 + 12.5 * t); }, 0.0, -3.7},
};

TEST(RecordingMeasures, SustainTuningIsTheMedianAndTheWorstSegment) {
  for (const TuningCase& c : kTuningCases) {
    SCOPED_TRACE(c.what);
    const auto x = tone(c.midi, 2.0, c.cents, [](double) { return 1.0; });
    const auto tuning = measure::sustain_tuning(x, kRate, c.midi, 0.2);
    ASSERT_TRUE(tuning.has_value());
    EXPECT_GT(tuning->frames, 40u);
    EXPECT_NEAR(tuning->median_cents, c.median_cents, 0.6);
    EXPECT_NEAR(tuning->worst_segment_cents, c.worst_cents, 1.5);
  }
  // The steady part ends where the level has fallen 15 dB: a fast decay
  // leaves few frames, silence none.
  const auto decay = tone(60.0, 2.0, [](double) { return 0.0; }, [](double t) { return std::exp(-t / 0.2); });
  const auto short_part = measure::sustain_tuning(decay, kRate, 60.0, 0.05);
  ASSERT_TRUE(short_part.has_value());
  EXPECT_LT(short_part->frames, 20u);
  EXPECT_FALSE(measure::sustain_tuning(std::vector<float>(64000, 0.0f), kRate, 60.0, 0.2).has_value());
}

TEST(RecordingMeasures, StrayToneStandsOutOfItsSurroundings) {
  // A bass-like tone with a quiet 10.2 kHz line 60 dB under it.
  auto x = tone(28.0, 1.6, [](double) { return 0.0; }, [](double) { return 1.0; });
  const auto clean = measure::stray_tone_db(x, kRate);
  const auto line = sine(10200.0, 0.001, 1.6);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] += line[i];
  EXPECT_LT(clean, 12.0);
  EXPECT_GT(measure::stray_tone_db(x, kRate), 30.0);
}

TEST(RecordingMeasures, BandShareFindsContentNearTheTopOfTheBand) {
  // 1 kHz with a 15.5 kHz partial 40 dB under it: the partial holds 1e-4
  // of the power; without it the band holds only the window's leakage.
  std::vector<float> x = sine(1000.0, 0.5, 0.5);
  const double clean = measure::band_share_db(x, kRate, 15000.0, 16000.0);
  const auto partial = sine(15500.0, 0.005, 0.5);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] += partial[i];
  EXPECT_LT(clean, -100.0);
  EXPECT_NEAR(measure::band_share_db(x, kRate, 15000.0, 16000.0), -40.0, 0.2);
}

TEST(RecordingMeasures, ZoneStepsAreBetweenNeighboursByRoot) {
  // Three zones out of root order; the loudest step is between the
  // neighbours 50 and 57, not between the rows next to each other.
  const auto a = sine(220.0, 0.5, 0.7), b = sine(220.0, 0.25, 0.7), c = sine(220.0, 0.4, 0.7);
  std::vector<float> stream;
  for (const auto* x : {&a, &b, &c}) stream.insert(stream.end(), x->begin(), x->end());
  const std::size_t n = a.size();
  const std::vector<measure::Region> regions = {
      {"piano", 50.0, 0, n}, {"piano", 57.0, n, n}, {"piano", 40.0, 2 * n, n}, {"kick", 0.0, 0, n}};
  const auto families = measure::measure_set(stream, regions, kRate);
  ASSERT_EQ(families.size(), 2u);
  ASSERT_TRUE(families[0].largest_zone_step_db.has_value());
  EXPECT_NEAR(*families[0].largest_zone_step_db, 20.0 * std::log10(0.5 / 0.25), 0.05);
  // The windows both neighbours reach (0.7 s: the first two) step alike.
  for (std::size_t w = 0; w < 2; ++w) {
    ASSERT_TRUE(families[0].window_zone_step_db[w].has_value());
    EXPECT_NEAR(*families[0].window_zone_step_db[w], 20.0 * std::log10(0.5 / 0.25), 0.05);
  }
  EXPECT_FALSE(families[0].window_zone_step_db[2].has_value());
  EXPECT_FALSE(families[1].largest_zone_step_db.has_value());  // kicks are alternatives, not zones
}

}  // namespace
}  // namespace tarvoku
