// The renderer's finished files: mastered mixes measured independently with
// libebur128, beat lists that write exactly what single renders write, a
// batch stopped by Ctrl-C, 24-bit FLAC and the audition page. All but the
// Ctrl-C test also run on Windows (under Wine).
#include <ebur128.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli_runner.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using tarvoku::test::file_bytes;
using tarvoku::test::read_24bit_samples;
using tarvoku::test::read_sound_file;
using tarvoku::test::run_tarvoku;
using tarvoku::test::SoundFile;

// Renders beats with the real program in a scratch directory, then judges the files themselves
// instead of relying on what the program reports. Loudness and peaks are measured again from the
// decoded samples, and batches are compared with single renders of the same beats. The
// interruption test starts the program without a shell, because it needs the process id to send a
// signal. Most checks follow one order: the exit status first, then the files, as a failed run
// would make the later comparisons meaningless.
struct Measured {
  double lufs = 0.0;
  double true_peak_dbtp = 0.0;
};

// Integrated loudness covers the whole file; the peak is the highest true peak of any channel.
// libebur128 reports peaks as linear amplitude, hence the conversion: 1.0 is 0 dBTP and about
// 0.891 is -1 dBTP. The frame count is samples divided by channels, so the file must have been
// read successfully.
Measured measure(const SoundFile& file) {
  ebur128_state* st = ebur128_init(unsigned(file.channels), unsigned(file.rate),
                                   EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
  ebur128_add_frames_float(st, file.samples.data(), file.samples.size() / std::size_t(file.channels));
  Measured m;
  ebur128_loudness_global(st, &m.lufs);
  double peak = 0.0;
  for (int c = 0; c < file.channels; ++c) {
    double p = 0.0;
    ebur128_true_peak(st, unsigned(c), &p);
    peak = std::max(peak, p);
  }
  ebur128_destroy(&st);
  m.true_peak_dbtp = 20.0 * std::log10(peak);
  return m;
}

struct MasterCase {
  const char* sound;
  int beat;
  int rate;
  const char* format;
  const char* extension;
  double loudness;
  double ceiling;
  double tolerance = 0.1;  // LU: what the README promises
};

// Joins the scratch directory with the parameter, so every case renders into a directory provided
// by the fixture.
class MasteredMix : public tarvoku::test::ScratchDir,
                    public ::testing::WithParamInterface<MasterCase> {};

TEST_P(MasteredMix, MeetsItsLoudnessTargetAndNeverExceedsTheCeiling) {
  const MasterCase c = GetParam();
  const std::string file = std::string("m") + c.extension;
  const auto r = run_tarvoku(dir_, "render --sound " + std::string(c.sound) + " --beat " +
                                       std::to_string(c.beat) + " --rate " + std::to_string(c.rate) +
                                       " --format " + c.format + " --master --loudness " +
                                       std::to_string(c.loudness) + " --ceiling " +
                                       std::to_string(c.ceiling) + " --out " + file);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("limiting"), std::string::npos) << r.err;  // reachable: no warning
  const SoundFile mix = read_sound_file(dir_ / file);
  ASSERT_EQ(mix.channels, 2);
  ASSERT_EQ(mix.rate, c.rate);
  const Measured m = measure(mix);
  EXPECT_NEAR(m.lufs, c.loudness, c.tolerance);
  EXPECT_LE(m.true_peak_dbtp, c.ceiling);
}

// Loud and quiet targets, several styles, rates and every format.
INSTANTIATE_TEST_SUITE_P(
    Beats, MasteredMix,
    ::testing::Values(MasterCase{"industrial", 1, 48000, "float", ".wav", -10.0, -1.0},
                      MasterCase{"soul", 2, 48000, "pcm24", ".wav", -10.0, -1.0},
                      MasterCase{"cold", 3, 44100, "flac", ".flac", -14.0, -1.0},
                      MasterCase{"gospel", 4, 48000, "opus", ".opus", -12.0, -2.0},
                      MasterCase{"stadium", 5, 24000, "float", ".wav", -16.0, -0.5},
                      MasterCase{"maximal", 6, 32000, "float", ".wav", -22.0, -3.0},
                      MasterCase{"orchestra", 7, 48000, "float", ".wav", -12.0, -1.5}),
    [](const ::testing::TestParamInfo<MasterCase>& info) {
      // GoogleTest needs unique names made of letters, digits and underscores; the first case
      // becomes "industrial1_float".
      return std::string(info.param.sound) + std::to_string(info.param.beat) + "_" + info.param.format;
    });

using Mastering = tarvoku::test::ScratchDir;

// Asks for -5 LUFS under a -1 dBTP ceiling, more than 8 dB of limiting can deliver. The run still
// succeeds: the shortfall is told on standard error, which leaves standard output parseable as
// JSON.
TEST_F(Mastering, AnUnreachableTargetIsSaidAndTheLoudestCleanResultWritten) {
  const auto r = run_tarvoku(dir_, "render --sound cold --beat 2 --rate 24000 --master --loudness -5 "
                                   "--ceiling -1 --out m.wav --json");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("-5.0 LUFS needs more than 8.0 dB of limiting"), std::string::npos) << r.err;
  const Measured m = measure(read_sound_file(dir_ / "m.wav"));
  EXPECT_LE(m.true_peak_dbtp, -1.0);
  // At least 1 LU short of the requested -5, which confirms that the warning was true.
  EXPECT_LT(m.lufs, -6.0);
  EXPECT_GT(m.lufs, -13.0);  // still far louder than the unmastered mix
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_NEAR(j["mastered"]["limiter_db"].get<double>(), 8.0, 0.05);
}

TEST_F(Mastering, InfoMeasuresTheMixBeforeAndAfter) {
  const auto plain = run_tarvoku(dir_, "info --sound soul --beat 2 --rate 16000 --measure --json");
  ASSERT_EQ(plain.status, 0) << plain.err;
  const nlohmann::json p = nlohmann::json::parse(plain.out);
  EXPECT_LT(p["loudness"]["integrated_lufs"].get<double>(), -14.0);
  // 20 * log10(0.7) is about -3.1. The tolerance is wide because a true peak can lie between
  // samples, above the highest sample.
  EXPECT_NEAR(p["loudness"]["true_peak_dbtp"].get<double>(), -3.1, 0.6);  // normalised to 0.7
  EXPECT_FALSE(p.contains("mastered"));

  const auto mastered =
      run_tarvoku(dir_, "info --sound soul --beat 2 --rate 16000 --measure --master --loudness -12");
  ASSERT_EQ(mastered.status, 0) << mastered.err;
  EXPECT_NE(mastered.out.find("  loudness "), std::string::npos) << mastered.out;
  // The match ends at the decimal point, so any -12.x is accepted.
  EXPECT_NE(mastered.out.find("  mastered -12."), std::string::npos) << mastered.out;
  EXPECT_TRUE(listing().empty());  // info writes nothing
}

// "Threaded": the batch renders beats side by side, so ThreadSanitizer runs these.
using BeatListThreaded = tarvoku::test::ScratchDir;

// Renders three beats as a batch and again one at a time, then compares mixes, stems and MIDI.
TEST_F(BeatListThreaded, RendersTheSameFilesAsSingleRenders) {
  // The beats are listed out of ascending order so that the summary check can tell listed order
  // from sorted order. Mixes, stems and MIDI share directory b, where the default names keep them
  // apart.
  const auto batch = run_tarvoku(dir_, "render --sound soul --beat 6,2,5 --rate 8000 --out b --stems b --midi b");
  ASSERT_EQ(batch.status, 0) << batch.err;
  const auto midi = run_tarvoku(dir_, "midi --sound soul --beat 2,6 --rate 8000 --out 'm/<sound>_<beat>.mid'");
  ASSERT_EQ(midi.status, 0) << midi.err;
  for (const int beat : {2, 5, 6}) {
    SCOPED_TRACE(beat);
    const std::string b = std::to_string(beat);
    const fs::path single = dir_ / ("s" + b);
    fs::create_directories(single);
    ASSERT_EQ(run_tarvoku(single, "render --sound soul --beat " + b +
                                      " --rate 8000 --out mix.wav --stems st --midi beat.mid")
                  .status,
              0);
    // Samples compared, not bytes: a float WAV's PEAK chunk holds the time it was written.
    const fs::path listed = dir_ / "b";
    const std::vector<float> mix = read_sound_file(single / "mix.wav").samples;
    // An unreadable file yields no samples, and two empty results would compare equal; this size
    // check rules that out.
    EXPECT_GT(mix.size(), 100000u);
    // Compared inside EXPECT_TRUE so that a mismatch does not print the long sample vectors.
    EXPECT_TRUE(read_sound_file(listed / ("soul-" + b + ".wav")).samples == mix);
    const std::string midi_bytes = file_bytes(single / "beat.mid");
    EXPECT_TRUE(file_bytes(listed / ("soul-" + b + ".mid")) == midi_bytes);
    for (const char* stem : {"Drums", "Bass", "Music", "Voice"}) {
      EXPECT_TRUE(read_sound_file(listed / ("soul-" + b + "-stems") / (std::string(stem) + ".wav")).samples ==
                  read_sound_file(single / "st" / (std::string(stem) + ".wav")).samples)
          << stem;
    }
    // The separate midi run above listed only beats 2 and 6.
    if (beat != 5) {
      EXPECT_TRUE(file_bytes(dir_ / "m" / ("soul_" + b + ".mid")) == midi_bytes);
    }
  }
  // One summary per beat, in the order listed.
  EXPECT_LT(batch.out.find("beat 6:"), batch.out.find("beat 2:"));
  EXPECT_LT(batch.out.find("beat 2:"), batch.out.find("beat 5:"));
  EXPECT_NE(batch.err.find("(3/3 beats"), std::string::npos) << batch.err;
}

// More beats than cores: the first ones run one per core on the threads
// the plan gives, the last ones on more threads, with the cores of workers
// that have run out of beats helping them, and 24-bit files converted on
// those threads too. Every file is still the one a single render writes.
TEST_F(BeatListThreaded, BeatsBeyondOnePerCoreWriteTheSameBytesAsSingleRenders) {
  const unsigned beats = std::max(2u, std::thread::hardware_concurrency()) + 2;
  const auto batch = run_tarvoku(dir_, "render --sound cold --beat 1-" + std::to_string(beats) +
                                           " --rate 8000 --format pcm24 --out b");
  ASSERT_EQ(batch.status, 0) << batch.err;
  for (unsigned beat = 1; beat <= beats; ++beat) {
    SCOPED_TRACE(beat);
    const std::string b = std::to_string(beat);
    ASSERT_EQ(run_tarvoku(dir_, "render --sound cold --beat " + b + " --rate 8000 --format pcm24 --out s" + b + ".wav")
                  .status,
              0);
    const std::string single = file_bytes(dir_ / ("s" + b + ".wav"));
    EXPECT_GT(single.size(), 100000u);
    EXPECT_TRUE(file_bytes(dir_ / "b" / ("cold-" + b + ".wav")) == single);
  }
}

TEST_F(BeatListThreaded, RefusesOutputsThatCollideBeforeWritingAnything) {
  struct Case {
    const char* args;
    const char* message_part;
  };
  const Case cases[] = {
      {"render --sound soul --beat 1-2 --out 'a/<beat>' --midi 'a/<beat>'", "written twice"},
      {"render --sound soul --beat 1,2 --out 'o/<beat>.wav' --stems 'o/<beat>.wav'",
       "both a file and a directory"},
      // Without <beat>, a batch's --out names a directory: here one inside a stem's file.
      {"render --sound soul --beat 1,2 --stems st --out st/soul-1-stems/Bass.wav/x",
       "both a file and a directory"},
      {"render --sound soul --beat 1,2 --stems st --out st/soul-1-stems/Bass.wav", "--out 'st/soul-1-stems/Bass-<beat>.wav'"},
      {"page --sound soul --beat 1-2 --out p --format flac --rate 8000 --out p", "given twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const auto r = run_tarvoku(dir_, c.args);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(c.message_part), std::string::npos) << r.err;
    EXPECT_TRUE(listing().empty());
  }
  // A list's --out without <beat> is the directory the default names go into.
  ASSERT_EQ(run_tarvoku(dir_, "render --sound soul --beat 1-2 --rate 8000 --out 'x-<sound>'").status, 0);
  EXPECT_EQ(listing(), (std::set<std::string>{"x-soul", "x-soul/soul-1.wav", "x-soul/soul-2.wav"}));
}

#if !defined(_WIN32)
// Starts a long batch, interrupts it once the first beat is done, and
// returns the exit status.
int interrupt_a_batch(const fs::path& dir, const std::vector<std::string>& args) {
  const tarvoku::test::CliChild child = tarvoku::test::start_tarvoku(dir, args);
  std::string err;
  char buffer[512];
  bool sent = false;
  ssize_t n = 0;
  while ((n = ::read(child.err, buffer, sizeof buffer)) > 0) {
    err.append(buffer, std::size_t(n));
    if (!sent && err.find("(1/") != std::string::npos) {
      ::kill(child.pid, SIGINT);
      sent = true;
    }
  }
  const int raw = tarvoku::test::finish(child);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST_F(BeatListThreaded, AnInterruptedBatchLeavesOnlyCompleteFiles) {
  const int status = interrupt_a_batch(
      dir_, {"render", "--sound", "stadium", "--beat", "1-80", "--rate", "16000", "--out", "o",
             "--stems", "o", "--format", "flac"});
  EXPECT_EQ(status, 130);
  std::set<int> complete;
  for (const std::string& name : listing()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(name.find(".tarvo-ku-"), std::string::npos);  // no temporary
    int beat = 0;
    if (std::sscanf(name.c_str(), "o/stadium-%d", &beat) == 1) complete.insert(beat);
  }
  EXPECT_GE(complete.size(), 1u);
  EXPECT_LT(complete.size(), 80u);
  // Every beat that is there is there whole, and as a single render writes it.
  for (const int beat : complete) {
    SCOPED_TRACE(beat);
    const std::string b = std::to_string(beat);
    const fs::path single = dir_ / ("single-" + b);
    fs::create_directories(single);
    ASSERT_EQ(run_tarvoku(single, "render --sound stadium --beat " + b +
                                      " --rate 16000 --format flac --out mix.flac --stems st")
                  .status,
              0);
    const std::vector<float> mix = read_sound_file(single / "mix.flac").samples;
    EXPECT_FALSE(mix.empty());
    EXPECT_TRUE(read_sound_file(dir_ / "o" / ("stadium-" + b + ".flac")).samples == mix);
    for (const char* stem : {"Drums", "Bass", "Music", "Voice"}) {
      EXPECT_TRUE(
          read_sound_file(dir_ / "o" / ("stadium-" + b + "-stems") / (std::string(stem) + ".flac")).samples ==
          read_sound_file(single / "st" / (std::string(stem) + ".flac")).samples)
          << stem;
    }
    fs::remove_all(single);
  }
}

#endif  // !_WIN32

using Flac = tarvoku::test::ScratchDir;

TEST_F(Flac, RoundTripsBitExactlyAt24Bits) {
  // A mastered mix, so that the samples use the full 24-bit range.
  const std::string beat = "render --sound maximal --beat 4 --rate 22050 --master ";
  ASSERT_EQ(run_tarvoku(dir_, beat + "--out a.wav").status, 0);
  ASSERT_EQ(run_tarvoku(dir_, beat + "--format flac --out a.flac").status, 0);
  const std::vector<float> floats = read_sound_file(dir_ / "a.wav").samples;
  int flac_format = 0;
  const std::vector<int> flac = read_24bit_samples(dir_ / "a.flac", &flac_format);
  EXPECT_EQ(flac_format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
  ASSERT_GT(floats.size(), 100000u);
  ASSERT_EQ(flac.size(), floats.size());
  std::size_t differing = 0;
  std::size_t low_bits = 0;
  for (std::size_t i = 0; i < floats.size(); ++i) {
    const long expected = std::clamp(std::lrint(double(floats[i]) * 8388608.0), -8388608L, 8388607L);
    differing += flac[i] != expected;
    low_bits += (flac[i] & 0xff) != 0;  // 24 significant bits, not 16 padded
  }
  EXPECT_EQ(differing, 0u);
  EXPECT_GT(low_bits, flac.size() / 2);
  EXPECT_LT(fs::file_size(dir_ / "a.flac"), fs::file_size(dir_ / "a.wav"));
}

// Signal to error ratio in dB of `got` against `want`, over their common length.
double snr_db(const std::vector<float>& want, const std::vector<float>& got) {
  double signal = 0.0;
  double error = 0.0;
  for (std::size_t i = 0; i < std::min(want.size(), got.size()); ++i) {
    signal += double(want[i]) * want[i];
    error += (double(got[i]) - want[i]) * (double(got[i]) - want[i]);
  }
  return 10.0 * std::log10(signal / std::max(error, 1e-30));
}

using AuditionPage = tarvoku::test::ScratchDir;

// The page's default format is Opus: each card's player names its own file,
// and that file holds its own beat (close to the WAV render, unlike the other).
TEST_F(AuditionPage, EachPlayerPlaysItsOwnBeatInOpus) {
  const auto r = run_tarvoku(dir_, "page --sound soul --beat 3,8 --rate 24000 --out p");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string html = file_bytes(dir_ / "p" / "index.html");
  std::vector<SoundFile> wavs;
  std::vector<SoundFile> opus;
  for (const char* beat : {"3", "8"}) {
    const std::string name = std::string("soul-") + beat + ".opus";
    EXPECT_NE(html.find("src=\"" + name + "\""), std::string::npos) << name;
    ASSERT_EQ(run_tarvoku(dir_, std::string("render --sound soul --rate 24000 --beat ") + beat +
                                    " --out " + beat + ".wav")
                  .status,
              0);
    wavs.push_back(read_sound_file(dir_ / (std::string(beat) + ".wav")));
    opus.push_back(read_sound_file(dir_ / "p" / name));
    EXPECT_EQ(opus.back().format, SF_FORMAT_OGG | SF_FORMAT_OPUS) << name;
    ASSERT_EQ(opus.back().channels, 2);
    EXPECT_EQ(opus.back().rate, 24000);
    ASSERT_GT(wavs.back().samples.size(), 100000u);
    EXPECT_NEAR(double(opus.back().samples.size()), double(wavs.back().samples.size()), 2.0 * 480);
  }
  for (std::size_t b = 0; b < 2; ++b) {
    SCOPED_TRACE(b);
    EXPECT_GT(snr_db(wavs[b].samples, opus[b].samples), 15.0);
    EXPECT_LT(snr_db(wavs[b].samples, opus[1 - b].samples), 3.0);
  }
}

}  // namespace
