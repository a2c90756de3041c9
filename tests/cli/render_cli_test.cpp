// The built tarvo-ku, run as a user would: bad input changes nothing on
// disk, info describes without rendering, and a render writes a mix that is
// exactly the sum of the stems it writes.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "smf_reader.h"

namespace {

namespace fs = std::filesystem;

struct CliRun {
  int status = -1;
  std::string out;
};

// Runs the binary with `args` (already shell-quoted) in `dir`; stdout only.
CliRun run_cli(const fs::path& dir, const std::string& args) {
  const std::string command =
      "cd '" + dir.string() + "' && '" + TARVOKU_CLI_PATH + "' " + args + " 2>/dev/null";
  CliRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int raw = ::pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

using ScratchDir = tarvoku::test::ScratchDir;

struct Wav {
  int rate = 0;
  int channels = 0;
  int format = 0;
  std::vector<float> samples;
};

Wav read_wav(const fs::path& path) {
  Wav wav;
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) return wav;
  wav.rate = info.samplerate;
  wav.channels = info.channels;
  wav.format = info.format;
  wav.samples.resize(std::size_t(info.frames) * std::size_t(info.channels));
  sf_readf_float(f, wav.samples.data(), info.frames);
  sf_close(f);
  return wav;
}

using BadInput = ScratchDir;

TEST_F(BadInput, ExitsNonZeroAndWritesNothing) {
  // An existing file where the stems directory should be, and one where a
  // stem file should go.
  std::ofstream(dir_ / "taken") << "x";
  fs::create_directories(dir_ / "st" / "Bass.wav");
  const std::set<std::string> before = listing();
  const char* cases[] = {
      "render --sound jazz --beat 1",
      "render --sound soul --beat 0",
      "render --sound soul --beat 10000",
      "render --sound soul --beat 1 --tempo -5",
      "render --sound soul --beat 1 --tempo inf",
      "render --sound soul --beat 1 --rate 0",
      "render --sound soul --beat 1 --rate fast",
      "render --sound soul --beat 1 --volume 3",
      "render --sound soul --beat 1 --out no/such/dir/a.wav",
      "render --sound soul --beat 1 --out .",
      "render --sound soul --beat 1 --stems taken",
      "render --sound soul --beat 1 --stems st",
      "render --sound soul --beat 1 --midi no/such/dir/a.mid",
      "render --sound soul --beat 1 --out same --midi same",
      "midi --sound soul --beat 1 --midi no/such/dir/a.mid",
      "info --sound soul --beat -3 --json",
      "",
  };
  for (const char* args : cases) {
    SCOPED_TRACE(args);
    const CliRun r = run_cli(dir_, args);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(listing(), before);
  }
}

using Info = ScratchDir;

TEST_F(Info, JsonDescribesTheBeatWithoutRendering) {
  const CliRun r = run_cli(dir_, "info --sound 'Cold 808' --beat 42 --rate 8000 --json");
  ASSERT_EQ(r.status, 0);
  const nlohmann::json j = nlohmann::json::parse(r.out);
  std::set<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.insert(it.key());
  EXPECT_EQ(keys, (std::set<std::string>{"style", "beat", "sample_rate", "tempo", "key_offset",
                                         "title", "chords", "bars", "loop_frames"}));
  EXPECT_EQ(j["style"], "cold");
  EXPECT_EQ(j["beat"], 42);
  EXPECT_EQ(j["sample_rate"], 8000);
  EXPECT_EQ(j["bars"], 24);
  const double tempo = j["tempo"];
  EXPECT_GE(tempo, 86.0);  // the cold range
  EXPECT_LE(tempo, 112.0);
  EXPECT_EQ(j["loop_frames"], std::uint64_t(std::llround(8000.0 * 5760.0 / tempo)));
  EXPECT_NE(j["title"].get<std::string>().find(" minor"), std::string::npos);
  EXPECT_NE(j["chords"].get<std::string>().find(" \u00b7 "), std::string::npos);
  EXPECT_TRUE(listing().empty());
}

TEST_F(Info, AHostTempoIsTakenAsItIs) {
  const CliRun r = run_cli(dir_, "info --sound 2 --beat 5 --tempo 120 --rate 8000 --json");
  ASSERT_EQ(r.status, 0);
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["tempo"], 120.0);
  EXPECT_EQ(j["loop_frames"], 8000 * 48);
}

using Render = ScratchDir;

TEST_F(Render, MixIsExactlyTheSumOfTheStemsOverOneLoop) {
  const CliRun info = run_cli(dir_, "info --sound gospel --beat 3 --rate 8000 --json");
  ASSERT_EQ(info.status, 0);
  const std::uint64_t loop_frames = nlohmann::json::parse(info.out)["loop_frames"];

  const CliRun r = run_cli(dir_, "render --sound gospel --beat 3 --rate 8000 --stems st --midi g.mid");
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("gospel-3.wav"), std::string::npos);
  const Wav mix = read_wav(dir_ / "gospel-3.wav");
  ASSERT_EQ(mix.channels, 2);
  EXPECT_EQ(mix.rate, 8000);
  EXPECT_EQ(mix.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
  ASSERT_EQ(mix.samples.size(), 2 * loop_frames);

  std::vector<float> sum(mix.samples.size(), 0.0f);
  for (const char* stem : {"Drums", "Bass", "Music", "Voice"}) {
    const Wav w = read_wav(dir_ / "st" / (std::string(stem) + ".wav"));
    ASSERT_EQ(w.samples.size(), sum.size()) << stem;
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += w.samples[i];
  }
  float peak = 0.0f;
  std::size_t differing = 0;
  for (std::size_t i = 0; i < sum.size(); ++i) {
    if (std::bit_cast<std::uint32_t>(sum[i]) != std::bit_cast<std::uint32_t>(mix.samples[i]) &&
        !(sum[i] == 0.0f && mix.samples[i] == 0.0f)) {
      ++differing;
    }
    peak = std::max(peak, std::fabs(mix.samples[i]));
  }
  EXPECT_EQ(differing, 0u);
  // Normalised as the plug-in plays it: the mix peaks at 0.7 (gospel's sine
  // bass sounds even in a build without recordings).
  EXPECT_NEAR(peak, 0.7f, 1e-5f);

  std::ifstream midi(dir_ / "g.mid", std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(midi)), {});
  const tarvoku::test::SmfFile smf = tarvoku::test::read_smf(bytes);
  EXPECT_EQ(smf.format, 1);
  EXPECT_GE(smf.tracks.size(), 5u);
  for (const auto& t : smf.tracks) EXPECT_EQ(t.end_tick, 92160u) << t.name;

  // No temporary files are left next to the outputs.
  for (const std::string& name : listing()) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
}

TEST_F(Render, Pcm24AndTheMidiCommandWriteWhatTheyAreAskedFor) {
  ASSERT_EQ(run_cli(dir_, "render --sound industrial --beat 9 --rate 8000 --format pcm24 --out i.wav")
                .status,
            0);
  const Wav wav = read_wav(dir_ / "i.wav");
  EXPECT_EQ(wav.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24);
  EXPECT_EQ(wav.channels, 2);

  ASSERT_EQ(run_cli(dir_, "midi --sound industrial --beat 9 --rate 8000").status, 0);
  EXPECT_EQ(listing(), (std::set<std::string>{"i.wav", "industrial-9.mid"}));
}

}  // namespace
