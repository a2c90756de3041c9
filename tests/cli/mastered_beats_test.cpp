// Mastered beats end to end, measured apart from the renderer (libebur128,
// libsndfile): every section keeps its loudness relative to the others, the
// limiter stays mostly shallow, and the stems sum to the mastered mix with
// no sample of an integer file at full scale. At 16 kHz, where the beats
// show the same crest and form as at 48 kHz.
#include <ebur128.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "scratch_dir.h"

namespace {

using tarvoku::test::read_24bit_samples;
using tarvoku::test::read_sound_file;
using tarvoku::test::run_tarvoku;
using tarvoku::test::SoundFile;

constexpr int kRate = 16000;

struct Measured {
  double lufs = 0.0;
  double true_peak_dbtp = 0.0;
};

Measured measure(std::span<const float> interleaved) {
  ebur128_state* st = ebur128_init(2, kRate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
  ebur128_add_frames_float(st, interleaved.data(), interleaved.size() / 2);
  Measured m;
  ebur128_loudness_global(st, &m.lufs);
  double peak = 0.0;
  for (unsigned c = 0; c < 2; ++c) {
    double p = 0.0;
    ebur128_true_peak(st, c, &p);
    peak = std::max(peak, p);
  }
  ebur128_destroy(&st);
  m.true_peak_dbtp = 20.0 * std::log10(peak);
  return m;
}

std::string render_args(const std::string& sound, int beat) {
  return "render --sound " + sound + " --beat " + std::to_string(beat) + " --rate " + std::to_string(kRate);
}

struct FormCase {
  const char* sound;
  int beat;
  double loudness;
};

class MasteredForm : public tarvoku::test::ScratchDir, public ::testing::WithParamInterface<FormCase> {};

TEST_P(MasteredForm, ReachesTheTargetAndKeepsEachSectionLoudRelativeToTheOthers) {
  const FormCase c = GetParam();
  const auto plain = run_tarvoku(dir_, render_args(c.sound, c.beat) + " --out p.wav --json");
  ASSERT_EQ(plain.status, 0) << plain.err;
  const auto mastered = run_tarvoku(dir_, render_args(c.sound, c.beat) + " --master --loudness " +
                                              std::to_string(c.loudness) + " --out m.wav --json");
  ASSERT_EQ(mastered.status, 0) << mastered.err;
  const SoundFile p = read_sound_file(dir_ / "p.wav");
  const SoundFile m = read_sound_file(dir_ / "m.wav");
  ASSERT_EQ(p.samples.size(), m.samples.size());
  const Measured whole = measure(m.samples);
  EXPECT_NEAR(whole.lufs, c.loudness, 0.1);
  EXPECT_LE(whole.true_peak_dbtp, -1.0);

  // Each section's loudness moves by as much as every other's: the chorus
  // keeps its lift over the verse.
  const nlohmann::json j = nlohmann::json::parse(mastered.out);
  const std::size_t frames = p.samples.size() / 2;
  const std::size_t bars = j["bars"];
  double least = 1e9;
  double most = -1e9;
  for (const nlohmann::json& section : j["sections"]) {
    const std::size_t first = section["first_bar"].get<std::size_t>() - 1;
    const std::size_t from = frames * first / bars;
    const std::size_t to = frames * (first + section["bars"].get<std::size_t>()) / bars;
    const auto part = [&](const SoundFile& f) {
      return measure(std::span(f.samples).subspan(2 * from, 2 * (to - from))).lufs;
    };
    const double change = part(m) - part(p);
    least = std::min(least, change);
    most = std::max(most, change);
  }
  EXPECT_LE(most - least, 0.5) << "sections moved by " << least << " to " << most << " LU";
  // The compressor does the levelling; the limiter only catches what is left.
  EXPECT_LT(j["mastered"]["limited_percent"].get<double>(), 5.0);
}

// Beats whose chorus lift a limiter alone flattened most, and one quiet target.
INSTANTIATE_TEST_SUITE_P(Beats, MasteredForm,
                         ::testing::Values(FormCase{"cold", 42, -10.0}, FormCase{"gospel", 7, -10.0},
                                           FormCase{"industrial", 42, -10.0}, FormCase{"maximal", 1, -14.0}),
                         [](const ::testing::TestParamInfo<FormCase>& info) {
                           return std::string(info.param.sound) + std::to_string(info.param.beat) + "_" +
                                  std::to_string(int(-info.param.loudness));
                         });

struct StemCase {
  const char* sound;
  int beat;
  const char* format;
  const char* extension;
};

class MasteredStemFiles : public tarvoku::test::ScratchDir, public ::testing::WithParamInterface<StemCase> {};

TEST_P(MasteredStemFiles, SumToTheMasteredMixAndNeverReachFullScale) {
  const StemCase c = GetParam();
  const std::string mix_name = std::string("m") + c.extension;
  const auto r = run_tarvoku(dir_, render_args(c.sound, c.beat) + " --master --format " + c.format +
                                       " --out " + mix_name + " --stems st --json");
  ASSERT_EQ(r.status, 0) << r.err;
  const double trim_db = nlohmann::json::parse(r.out)["mastered"]["stem_trim_db"];
  const bool integer = std::string(c.format) != "float";
  const std::vector<std::string> files{mix_name, "st/Drums" + std::string(c.extension),
                                       "st/Bass" + std::string(c.extension), "st/Music" + std::string(c.extension),
                                       "st/Voice" + std::string(c.extension)};
  const std::vector<float> mix = read_sound_file(dir_ / files[0]).samples;
  ASSERT_GT(mix.size(), 100000u);
  std::vector<double> sum(mix.size(), 0.0);
  for (std::size_t s = 1; s < files.size(); ++s) {
    const std::vector<float> stem = read_sound_file(dir_ / files[s]).samples;
    ASSERT_EQ(stem.size(), mix.size()) << files[s];
    for (std::size_t i = 0; i < mix.size(); ++i) sum[i] += stem[i];
  }
  // Where integer stems would have clipped they were all lowered by one
  // gain, and said so; that is the gain between their sum and the mix.
  EXPECT_EQ(trim_db < 0.0, r.err.find("so that none clips") != std::string::npos) << r.err;
  if (!integer) {
    EXPECT_EQ(trim_db, 0.0);
  }
  double scale = 1.0;
  if (trim_db < 0.0) {
    double cross = 0.0;
    double power = 0.0;
    for (std::size_t i = 0; i < mix.size(); ++i) {
      cross += sum[i] * mix[i];
      power += double(mix[i]) * mix[i];
    }
    scale = cross / power;
    EXPECT_NEAR(20.0 * std::log10(scale), trim_db, 0.01);
  }
  // Each of five 24-bit files is within half a step of the float it was
  // rounded from; float files only carry the rounding of the sums.
  const double step = 1.0 / 8388608.0;
  const double tolerance = integer ? 2.5 * step + 1e-7 : 1e-6;
  double worst = 0.0;
  for (std::size_t i = 0; i < mix.size(); ++i) worst = std::max(worst, std::fabs(sum[i] - scale * mix[i]));
  EXPECT_LE(worst, tolerance);

  if (integer) {
    for (const std::string& name : files) {
      int format = 0;
      const std::vector<int> ints = read_24bit_samples(dir_ / name, &format);
      ASSERT_FALSE(ints.empty()) << name;
      const auto clipped = std::count_if(ints.begin(), ints.end(),
                                         [](int x) { return x >= 8388607 || x <= -8388608; });
      EXPECT_EQ(clipped, 0) << name;
    }
  }
}

// Beats whose stems, under the mix's gain, pass full scale (soul 42 by the
// most), in each format.
INSTANTIATE_TEST_SUITE_P(Beats, MasteredStemFiles,
                         ::testing::Values(StemCase{"soul", 42, "pcm24", ".wav"},
                                           StemCase{"stadium", 7, "flac", ".flac"},
                                           StemCase{"orchestra", 42, "float", ".wav"}),
                         [](const ::testing::TestParamInfo<StemCase>& info) {
                           return std::string(info.param.sound) + std::to_string(info.param.beat) + "_" +
                                  info.param.format;
                         });

}  // namespace
