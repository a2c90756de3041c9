// The sample set compiled into the library, checked on the decoded bank the
// engine itself uses: its manifest and stream, levels and silences, and per
// family the figures the forge makes it to.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "immediate_voices.h"
#include "recording_measures.h"
#include "tarvoku/embedded_assets.h"
#include "tarvoku/sample_bank.h"
#include "tarvoku/sample_codec.h"
#include "tarvoku/sample_packer.h"
#include "tarvoku/stem_buffers.h"

namespace tarvoku {
namespace {

constexpr std::uint64_t kStreamSamples = 3818539;
constexpr double kStep = 1.0 / 32768.0;
constexpr double kRate = 32000.0;

const SampleBank& embedded_bank() {
  static const SampleBank bank = load_sample_bank();
  return bank;
}

bool set_is_embedded() { return !embedded_sample_data().empty(); }

std::span<const float> region(const SampleBank& bank, const SampleEntry& e) {
  return std::span<const float>(bank.samples).subspan(e.offset, e.length);
}

TEST(EmbeddedSampleSet, ManifestCoversTheStreamWithoutGaps) {
  const std::string_view text = embedded_manifest();
  EXPECT_EQ(text.size(), 2322u);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');

  const auto entries = parse_manifest(text, kStreamSamples);
  ASSERT_EQ(entries.size(), 76u);
  std::uint64_t next = 0;
  std::set<std::string> names;
  for (const SampleEntry& e : entries) {
    SCOPED_TRACE(e.name + " at " + std::to_string(e.offset));
    EXPECT_EQ(e.offset, next);
    EXPECT_GT(e.length, 0u);
    next = e.offset + e.length;
    names.insert(e.name);
  }
  EXPECT_EQ(next, kStreamSamples);
  EXPECT_EQ(names.size(), 22u);
  EXPECT_EQ(entries.front().name, "piano");
  EXPECT_EQ(entries.front().root_pitch, 36.05263379186209f);
  EXPECT_EQ(entries.back().name, "ooh");
  EXPECT_EQ(entries.back().root_pitch, 64.0f);
  // One sample short, the last row no longer fits and only it is dropped.
  EXPECT_EQ(parse_manifest(text, kStreamSamples - 1).size(), 75u);
}

TEST(EmbeddedSampleSet, LoadsAsTheDecodedStreamWithinTheIntegerRange) {
  const SampleBank& bank = embedded_bank();
  EXPECT_EQ(bank.rate, 32000.0f);
  if (!set_is_embedded()) {
    // A build without recordings: nothing decodes, so no row fits.
    EXPECT_TRUE(bank.samples.empty());
    EXPECT_TRUE(bank.entries.empty());
    return;
  }
  const auto decoded = decode_samples(embedded_sample_data());
  ASSERT_TRUE(decoded.has_value());
  ASSERT_EQ(decoded->size(), kStreamSamples);
  const auto [lowest, highest] = std::minmax_element(decoded->begin(), decoded->end());
  // Peaks are 0.9 either way: no sample beyond 29491 / 32768 in magnitude.
  EXPECT_GE(*lowest, -29491.0f / 32768.0f);
  EXPECT_LE(*highest, 29491.0f / 32768.0f);
  // The bank the engine loads is that same stream, every row of the manifest in it.
  EXPECT_EQ(bank.samples, *decoded);
  EXPECT_EQ(bank.entries.size(), 76u);

  // The set was packed by the packing rule: packing its decoded integers
  // again gives the same bytes, block parameters and fill included.
  std::vector<std::int32_t> ints;
  ints.reserve(decoded->size());
  for (const float s : *decoded) ints.push_back(static_cast<std::int32_t>(s * 32768.0f));
  const auto repacked = pack_samples(ints);
  const auto data = embedded_sample_data();
  ASSERT_EQ(repacked.size(), data.size());
  EXPECT_TRUE(std::equal(repacked.begin(), repacked.end(), data.begin()));
}

// The seek table built in is the stream's own (every part of the stream
// then ends where the next begins, so the bank decodes on every core). The
// forge writes it beside the set it packs; for a set packed another way:
//   tarvoku-seek-table assets/samples/sample_set.tkc assets/samples/sample_set.seek
TEST(EmbeddedSampleSet, TheSeekTableIsTheStreamsOwn) {
  if (!set_is_embedded()) GTEST_SKIP() << "no sample set embedded in this build";
  const auto table = parse_seek_table(embedded_seek_table());
  ASSERT_TRUE(table.has_value()) << "no seek table beside the sample set";
  EXPECT_EQ(*table, find_seek_points(embedded_sample_data(), table->spacing));
  EXPECT_GE(table->points.size(), 64u);  // parts enough for every core
}

// What a beat is planned from before the samples are decoded: the same rows
// and rate as the whole bank, none of its samples.
TEST(EmbeddedSampleSet, EntriesAloneAreTheBanksRowsWithoutItsSamples) {
  const SampleBank& bank = embedded_bank();
  const SampleBank listed = load_sample_entries();
  EXPECT_TRUE(listed.samples.empty());
  EXPECT_EQ(listed.rate, bank.rate);
  ASSERT_EQ(listed.entries.size(), bank.entries.size());
  for (std::size_t i = 0; i < bank.entries.size(); ++i) {
    const SampleEntry& a = listed.entries[i];
    const SampleEntry& b = bank.entries[i];
    EXPECT_TRUE(a.name == b.name && a.offset == b.offset && a.length == b.length &&
                a.root_pitch == b.root_pitch)
        << "row " << i;
  }
}

TEST(EmbeddedSampleSet, EveryRecordingPeaksAtNineTenthsAndEndsInSilence) {
  if (!set_is_embedded()) GTEST_SKIP() << "no sample set embedded in this build";
  const SampleBank& bank = embedded_bank();
  ASSERT_EQ(bank.entries.size(), 76u);
  for (const SampleEntry& e : bank.entries) {
    SCOPED_TRACE(e.name + " at " + std::to_string(e.offset));
    const auto x = region(bank, e);
    double peak = 0.0, sum = 0.0;
    for (float v : x) {
      peak = std::max(peak, std::abs(static_cast<double>(v)));
      sum += v;
    }
    EXPECT_NEAR(peak, 0.9, kStep);
    // It dies away to its last millisecond of exact silence.
    const auto silent = x.last(32);
    EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](float v) { return v == 0.0f; }));
    // No offset: a recording's mean stays far below one percent of its peak.
    EXPECT_LT(std::abs(sum / static_cast<double>(x.size())), 1e-3);
    // No click at the start either.
    EXPECT_LT(std::abs(x.front()), 0.01f);
  }
}

// What each family is made to. Zone steps: neighbouring zones by root, in
// K-weighted loudness over their first 0.6 s and in each of the windows
// 0-0.15, 0.15-0.6 and 0.6-1.2 s both reach. Ends: the last
// 30 ms, re the peak. Tuning: every segment of the steady part. Onsets: to
// -20 dB re peak. Jumps: the first millisecond's largest step, re the peak.
// Every family: its 15-16 kHz band far down.
// The line: the strongest 8.5-11.5 kHz line above its surroundings.
struct FamilyTargets {
  const char* name;
  std::size_t recordings;
  std::optional<double> zone_step_db;
  double end_db;
  std::optional<double> tuning_cents;
  std::optional<double> onset_ms;
  std::optional<double> jump_db;
  std::optional<double> line_db;
};

constexpr std::nullopt_t kNone = std::nullopt;
const FamilyTargets kTargets[] = {
    {"piano", 8, 1.5, -60.0, 5.0, kNone, kNone, kNone},
    {"organ", 3, 1.5, -60.0, 5.0, kNone, kNone, kNone},
    {"vln", 6, 1.5, -60.0, 5.0, kNone, kNone, kNone},
    {"cel", 6, 1.5, -60.0, 5.0, kNone, kNone, kNone},
    {"vsp", 6, 1.5, -60.0, 5.0, 8.0, kNone, kNone},
    {"harp", 6, 1.5, -60.0, 5.0, kNone, kNone, kNone},
    {"tpt", 6, 1.5, -60.0, 5.0, kNone, kNone, kNone},
    {"tbn", 5, 1.5, -60.0, 5.0, kNone, kNone, kNone},
    {"bass", 4, 1.5, -60.0, 5.0, 8.0, -30.0, 12.0},
    {"kick", 2, kNone, -60.0, kNone, kNone, kNone, kNone},
    {"snare", 2, kNone, -60.0, kNone, kNone, kNone, kNone},
    {"boom", 1, kNone, -60.0, kNone, kNone, kNone, kNone},
    {"timp", 3, 1.5, -60.0, kNone, kNone, kNone, kNone},
    {"hat", 1, kNone, -60.0, kNone, kNone, kNone, kNone},
    {"ohat", 1, kNone, -60.0, kNone, kNone, kNone, kNone},
    {"crash", 1, kNone, -60.0, kNone, kNone, kNone, kNone},
    {"tamb", 1, kNone, -60.0, kNone, kNone, kNone, kNone},
    {"shk", 1, kNone, -60.0, kNone, kNone, kNone, kNone},
    {"anvil", 1, kNone, -60.0, kNone, kNone, kNone, kNone},
    {"brake", 1, kNone, -60.0, kNone, kNone, kNone, kNone},
    {"chop", 9, kNone, -60.0, kNone, 15.0, kNone, kNone},
    {"ooh", 2, 1.5, -60.0, 5.0, kNone, kNone, kNone},
};

TEST(EmbeddedSampleSet, EveryFamilyMeetsItsTargets) {
  if (!set_is_embedded()) GTEST_SKIP() << "no sample set embedded in this build";
  const SampleBank& bank = embedded_bank();
  std::vector<measure::Region> regions;
  for (const SampleEntry& e : bank.entries) {
    regions.push_back({e.name, e.root_pitch, static_cast<std::size_t>(e.offset), static_cast<std::size_t>(e.length)});
  }
  const auto families = measure::measure_set(bank.samples, regions, kRate);
  std::map<std::string, const measure::FamilyReport*> by_name;
  for (const auto& f : families) by_name[f.name] = &f;
  ASSERT_EQ(by_name.size(), std::size(kTargets));  // no family of the set goes unchecked

  for (const FamilyTargets& t : kTargets) {
    SCOPED_TRACE(t.name);
    ASSERT_TRUE(by_name.count(t.name));
    const measure::FamilyReport& f = *by_name.at(t.name);
    EXPECT_EQ(f.recordings.size(), t.recordings);
    EXPECT_LE(f.highest_end_db, t.end_db);
    // Rolled off toward 16 kHz, whose neighbourhood the engine's cubic
    // mirrors above it: 15-16 kHz holds under 1e-7 of any recording's power.
    EXPECT_LE(f.loudest_top_band_db, -70.0);
    ASSERT_EQ(f.largest_zone_step_db.has_value(), t.zone_step_db.has_value());
    if (t.zone_step_db) {
      EXPECT_LE(*f.largest_zone_step_db, *t.zone_step_db);
      for (std::size_t w = 0; w < measure::kWindowCount; ++w) {
        SCOPED_TRACE("window " + std::to_string(w));
        // Every zoned family's notes reach the first two windows.
        if (w < 2) {
          EXPECT_TRUE(f.window_zone_step_db[w].has_value());
        }
        if (f.window_zone_step_db[w]) {
          EXPECT_LE(*f.window_zone_step_db[w], *t.zone_step_db);
        }
      }
    }
    if (t.tuning_cents) {
      for (const auto& r : f.recordings) {
        SCOPED_TRACE("recording " + std::to_string(r.index));
        // Every note of a tuned family has a steady part, at its root throughout.
        ASSERT_TRUE(r.tuning.has_value());
        EXPECT_LE(std::abs(r.tuning->median_cents), *t.tuning_cents);
        EXPECT_LE(std::abs(r.tuning->worst_segment_cents), *t.tuning_cents);
      }
    }
    if (t.onset_ms) {
      EXPECT_LE(1000.0 * f.latest_onset_s, *t.onset_ms);
    }
    if (t.jump_db) {
      EXPECT_LE(f.largest_start_jump_db, *t.jump_db);
    }
    if (t.line_db) {
      EXPECT_LE(f.strongest_stray_tone_db, *t.line_db);
    }
  }
}

// The left channel of a stem from `from` on.
std::vector<float> left_channel(const std::vector<float>& stem, std::size_t from) {
  std::vector<float> left;
  for (std::size_t i = 2 * from; i < stem.size(); i += 2) left.push_back(stem[i]);
  return left;
}

TEST(EmbeddedSampleSet, RenderedBassSpeaksWithItsKick) {
  if (!set_is_embedded()) GTEST_SKIP() << "no sample set embedded in this build";
  const SampleBank& bank = embedded_bank();
  constexpr float kOutRate = 48000.0f;
  constexpr std::uint64_t kStart = 4800, kFrames = 96000;
  double latest_kick = 0.0;
  for (std::uint64_t variant = 0; variant < 2; ++variant) {
    StemBuffers b = make_stem_buffers(bank, kFrames, kOutRate);
    test::render_named_sample(b, kDrumsStem, "kick", variant, kStart, 0.0f, {1.0f, 1.0f, 0.0f, 0.0f, 20000.0f});
    latest_kick = std::max(latest_kick, 1000.0 * measure::onset_seconds(left_channel(b.stems[kDrumsStem], kStart), kOutRate));
  }
  EXPECT_LT(latest_kick, 4.0);
  // Every pitch the bass plays, through each style's low-pass, lands within
  // 10 ms of the kick it starts with.
  for (float pitch = 26.0f; pitch <= 45.0f; pitch += 1.0f) {
    for (const float cutoff : {700.0f, 900.0f, 1400.0f, 2200.0f}) {
      SCOPED_TRACE("pitch " + std::to_string(pitch) + " cutoff " + std::to_string(cutoff));
      StemBuffers b = make_stem_buffers(bank, kFrames, kOutRate);
      test::render_pitched_sample(b, kBassStem, "bass", kStart, pitch, {1.0f, 1.0f, 0.0f, 0.0f, cutoff});
      const std::vector<float> bass = left_channel(b.stems[kBassStem], kStart);
      ASSERT_GT(*std::max_element(bass.begin(), bass.end()), 0.1f);
      EXPECT_LE(1000.0 * measure::onset_seconds(bass, kOutRate), latest_kick + 10.0);
    }
  }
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
  if (!set_is_embedded()) GTEST_SKIP() << "no sample set embedded in this build";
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
