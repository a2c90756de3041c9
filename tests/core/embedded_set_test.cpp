// The sample set compiled into the library: its size, levels, silences and
// tuning, checked on the decoded bank the engine itself uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "embedded_assets.h"
#include "sample_bank.h"
#include "sample_codec.h"

namespace tarvoku {
namespace {

constexpr std::uint64_t kStreamSamples = 3818539;
constexpr double kStep = 1.0 / 32768.0;
constexpr double kRate = 32000.0;

const SampleBank& embedded_bank() {
  static const SampleBank bank = load_sample_bank();
  return bank;
}

std::span<const float> region(const SampleBank& bank, const SampleEntry& e) {
  return std::span<const float>(bank.samples).subspan(e.offset, e.length);
}

// Pitch convention: the normalised square difference function over samples
// 3200..11392 of a recording (0.1 s after its start, 0.256 s long), its
// highest peak among periods within a fifth of the root's period, refined by
// a parabola through the peak and its two neighbours. nullopt when that peak
// is below 0.5 or lies on the edge of the range (the sound is elsewhere).
std::optional<double> nsdf_pitch(std::span<const float> x, double expected_midi, std::size_t start,
                                 std::size_t length) {
  if (start + length > x.size()) return std::nullopt;
  const double fifth = std::exp2(7.0 / 12.0);
  const double period = kRate / (440.0 * std::exp2((expected_midi - 69.0) / 12.0));
  const auto lo = static_cast<std::size_t>(period / fifth);
  const auto hi = static_cast<std::size_t>(period * fifth) + 2;
  std::vector<double> nsdf(hi + 2, 0.0);
  for (std::size_t lag = lo - 1; lag <= hi + 1; ++lag) {
    double cross = 0.0, energy = 0.0;
    for (std::size_t t = start; t + lag < start + length; ++t) {
      cross += static_cast<double>(x[t]) * x[t + lag];
      energy += static_cast<double>(x[t]) * x[t] + static_cast<double>(x[t + lag]) * x[t + lag];
    }
    nsdf[lag] = energy > 0.0 ? 2.0 * cross / energy : 0.0;
  }
  std::size_t best = 0;
  for (std::size_t lag = lo + 1; lag < hi; ++lag) {
    const bool peak = nsdf[lag] > nsdf[lag - 1] && nsdf[lag] >= nsdf[lag + 1];
    if (peak && (best == 0 || nsdf[lag] > nsdf[best])) best = lag;
  }
  if (best == 0 || nsdf[best] < 0.5) return std::nullopt;
  const double a = nsdf[best - 1], b = nsdf[best], c = nsdf[best + 1];
  const double shift = (a - 2.0 * b + c) != 0.0 ? 0.5 * (a - c) / (a - 2.0 * b + c) : 0.0;
  return 69.0 + 12.0 * std::log2(kRate / (static_cast<double>(best) + shift) / 440.0);
}

TEST(EmbeddedSampleSet, DecodesToTheWholeStreamWithinTheIntegerRange) {
  const auto decoded = decode_samples(embedded_sample_data());
  ASSERT_TRUE(decoded.has_value());
  ASSERT_EQ(decoded->size(), kStreamSamples);
  const auto [lowest, highest] = std::minmax_element(decoded->begin(), decoded->end());
  EXPECT_GE(*lowest, -29492.0f / 32768.0f);
  EXPECT_LE(*highest, 29491.0f / 32768.0f);
  // The bank the engine loads is that same stream.
  EXPECT_EQ(embedded_bank().samples, *decoded);
}

TEST(EmbeddedSampleSet, ManifestCoversTheStreamWithoutGaps) {
  const SampleBank& bank = embedded_bank();
  ASSERT_EQ(bank.entries.size(), 76u);
  std::uint64_t next = 0;
  for (const SampleEntry& e : bank.entries) {
    SCOPED_TRACE(e.name + " at " + std::to_string(e.offset));
    EXPECT_EQ(e.offset, next);
    EXPECT_GT(e.length, 0u);
    next = e.offset + e.length;
  }
  EXPECT_EQ(next, bank.samples.size());
}

TEST(EmbeddedSampleSet, EveryRecordingPeaksAtNineTenthsAndEndsInSilence) {
  const SampleBank& bank = embedded_bank();
  ASSERT_FALSE(bank.entries.empty());
  for (const SampleEntry& e : bank.entries) {
    SCOPED_TRACE(e.name + " at " + std::to_string(e.offset));
    const auto x = region(bank, e);
    double peak = 0.0, sum = 0.0;
    for (float v : x) {
      peak = std::max(peak, std::abs(static_cast<double>(v)));
      sum += v;
    }
    EXPECT_NEAR(peak, 0.9, kStep);
    EXPECT_EQ(x.back(), 0.0f);
    // No offset: a recording's mean stays far below one percent of its peak.
    EXPECT_LT(std::abs(sum / static_cast<double>(x.size())), 1e-3);
    // No click at the start either.
    EXPECT_LT(std::abs(x.front()), 0.01f);
  }
}

TEST(EmbeddedSampleSet, PitchedRecordingsSoundAtTheirRoots) {
  const SampleBank& bank = embedded_bank();
  int measured = 0;
  for (const SampleEntry& e : bank.entries) {
    // Chops are sung phrases, not one note; their test is below.
    if (e.root_pitch <= 0.0f || e.name == "chop") continue;
    SCOPED_TRACE(e.name + " root " + std::to_string(e.root_pitch));
    const auto pitch = nsdf_pitch(region(bank, e), e.root_pitch, 3200, 8192);
    ASSERT_TRUE(pitch.has_value());
    EXPECT_NEAR(*pitch * 100.0, static_cast<double>(e.root_pitch) * 100.0, 10.0);
    ++measured;
  }
  // Every pitched name of the set was looked at (8 piano ... 2 ooh).
  EXPECT_EQ(measured, 8 + 3 + 6 + 6 + 6 + 6 + 6 + 5 + 4 + 3 + 2);
}

// A chop's pitch track: one MIDI value per 10 ms frame where it is voiced,
// by the NSDF over 20 ms between 200 and 700 Hz, taking the first peak that
// reaches 0.9 of the highest (a later one would be a multiple of the period).
std::vector<double> pitch_track(std::span<const float> x) {
  constexpr std::size_t kHop = 320, kWindow = 640, kMinLag = 45, kMaxLag = 160;
  std::vector<double> track;
  std::array<double, kMaxLag + 2> nsdf{};
  for (std::size_t start = 0; start + kWindow + kMaxLag + 1 < x.size(); start += kHop) {
    double energy = 0.0;
    for (std::size_t t = start; t < start + kWindow; ++t) energy += static_cast<double>(x[t]) * x[t];
    if (std::sqrt(energy / kWindow) < 0.03) continue;
    for (std::size_t lag = kMinLag - 1; lag <= kMaxLag + 1; ++lag) {
      double cross = 0.0, sum = 0.0;
      for (std::size_t t = start; t < start + kWindow; ++t) {
        cross += static_cast<double>(x[t]) * x[t + lag];
        sum += static_cast<double>(x[t]) * x[t] + static_cast<double>(x[t + lag]) * x[t + lag];
      }
      nsdf[lag] = sum > 0.0 ? 2.0 * cross / sum : 0.0;
    }
    auto is_peak = [&](std::size_t lag) { return nsdf[lag] > nsdf[lag - 1] && nsdf[lag] >= nsdf[lag + 1]; };
    double highest = 0.0;
    for (std::size_t lag = kMinLag; lag <= kMaxLag; ++lag) {
      if (is_peak(lag)) highest = std::max(highest, nsdf[lag]);
    }
    if (highest < 0.6) continue;
    for (std::size_t lag = kMinLag; lag <= kMaxLag; ++lag) {
      if (!is_peak(lag) || nsdf[lag] < 0.9 * highest) continue;
      const double a = nsdf[lag - 1], b = nsdf[lag], c = nsdf[lag + 1];
      const double shift = (a - 2.0 * b + c) != 0.0 ? 0.5 * (a - c) / (a - 2.0 * b + c) : 0.0;
      track.push_back(69.0 + 12.0 * std::log2(kRate / (static_cast<double>(lag) + shift) / 440.0));
      break;
    }
  }
  return track;
}

TEST(EmbeddedSampleSet, ChopsAreSungPhrasesInEMinorCentredOnTheirRoot) {
  const SampleBank& bank = embedded_bank();
  const auto chops = entries_named(bank, "chop");
  ASSERT_EQ(chops.size(), 9u);
  // Pitch classes of E natural minor, counted in semitones above E.
  constexpr std::array<int, 7> kScale = {0, 2, 3, 5, 7, 8, 10};
  for (const SampleEntry* e : chops) {
    SCOPED_TRACE("chop at " + std::to_string(e->offset));
    EXPECT_EQ(e->root_pitch, 64.0f);
    const std::vector<double> track = pitch_track(region(bank, *e));
    ASSERT_GT(track.size(), 30u);  // voiced for at least 0.3 s
    std::array<int, 12> frames_on{};
    int in_scale = 0;
    for (double p : track) {
      const double semis = p - e->root_pitch;
      const long nearest = std::lround(semis);
      if (std::abs(semis - static_cast<double>(nearest)) > 0.5) continue;
      const int pitch_class = static_cast<int>(((nearest % 12) + 12) % 12);
      ++frames_on[static_cast<std::size_t>(pitch_class)];
      if (std::find(kScale.begin(), kScale.end(), pitch_class) != kScale.end()) ++in_scale;
    }
    const auto total = static_cast<double>(track.size());
    // Glides pass between notes, but most of the time sits on scale tones.
    EXPECT_GT(in_scale / total, 0.8);
    // The tonic is the note held longest ...
    const auto longest = std::max_element(frames_on.begin(), frames_on.end()) - frames_on.begin();
    EXPECT_EQ(longest, 0);
    // ... and it is a phrase: at least one other scale tone is held for 0.1 s.
    int other_notes = 0;
    for (std::size_t pc = 1; pc < 12; ++pc) other_notes += frames_on[pc] >= 10 ? 1 : 0;
    EXPECT_GE(other_notes, 1);
  }
}

}  // namespace
}  // namespace tarvoku
