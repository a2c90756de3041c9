// The built tarvo-ku, run as a user would: bad input changes nothing on
// disk, info describes without rendering, and a render writes a mix that is
// exactly the sum of the stems it writes.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "scratch_dir.h"
#include "smf_reader.h"

namespace {

namespace fs = std::filesystem;

using tarvoku::test::CliResult;
using tarvoku::test::read_sound_file;
using tarvoku::test::run_tarvoku;
using tarvoku::test::SoundFile;

using ScratchDir = tarvoku::test::ScratchDir;

using BadInput = ScratchDir;

// Sets up names that block the requested outputs, takes one snapshot of the folder with listing(),
// then runs each command line against it. A case passes when the exit status is not zero, standard
// output is empty and the set of names is the same as before.
TEST_F(BadInput, ExitsNonZeroAndWritesNothing) {
  // An existing file where the stems directory should be, and one where a
  // stem file should go.
  std::ofstream(dir_ / "taken") << "x";
  // Both names are created as directories although they look like files. With --stems st the Bass
  // stem would have to be written to st/Bass.wav, where a directory already stands.
  fs::create_directories(dir_ / "st" / "Bass.wav");
  fs::create_directories(dir_ / "old.html");
  // Taken after the blocking names are made, so they belong to the expected set. It is not
  // refreshed between cases, so a name left behind by one case fails that case and the later ones
  // too.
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
      // A file named for a format it would not hold, and options a command
      // would ignore, are refused before anything is rendered.
      "render --sound soul --beat 1 --out y.mp3",
      "render --sound soul --beat 1 --format opus --out z.wav",
      "render --sound soul --beat 1 --format float --out y.flac",
      "midi --sound soul --beat 1 --stems st2",
      "info --sound soul --beat 1 --out info.wav",
      "rendr --sound soul --beat 1",
      // An existing directory where the page's .html file would go.
      "page --sound soul --beat 1 --rate 8000 --out old.html",
      "render --sound soul --beat 1-3 --rate 8000 --out x.wav",  // one file for three beats
      "",
  };
  for (const char* args : cases) {
    SCOPED_TRACE(args);
    const CliResult r = run_tarvoku(dir_, args);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
    // The word may not occur anywhere in the error text, so an error message that used it would
    // fail here as well.
    EXPECT_EQ(r.err.find("rendering"), std::string::npos) << r.err;
    EXPECT_EQ(listing(), before);
  }
}

// What a run may and may not do to what is already on disk. Each case sets
// up the scratch folder, runs one render and checks the result; refused
// runs must leave every name in the folder as it was.
struct OutputCase {
  // Labels the case in failure traces and in the line printed when it is skipped.
  const char* name;
  std::function<bool(const fs::path&)> setup;  // false: cannot be set up here (skipped)
  // Appended directly to kRender, which supplies the command, sound, beat and rate.
  std::string args;
  // Compared exactly, not just as zero or non-zero. Any value but 0 also turns on the check that
  // the folder's names are unchanged.
  int status;
  // Called for refused and successful runs alike, and even when an earlier expectation of the case
  // has failed.
  std::function<void(const fs::path&)> check;  // run after the render
};

// Reads only the first line, without its line break. A file that cannot be opened gives an empty
// string, so comparing with "old" then fails as an ordinary expectation.
std::string text_of(const fs::path& p) {
  std::ifstream in(p);
  std::string text;
  std::getline(in, text);
  return text;
}

// The temporary stream is destroyed at the end of its statement, so the text is flushed and the
// file closed before the return. The result is true whatever became of the write, which lets a
// setup lambda return the call directly.
bool make_file(const fs::path& p, const char* text) {
  std::ofstream(p) << text;
  return true;
}

using Outputs = ScratchDir;

// Every case gets an emptied folder, its own setup, one render and then its check. Cases with
// status 1 must leave the names alone, while those with status 0 must put the audio at the place
// the arguments name.
TEST_F(Outputs, RefusedBeforeAnythingIsWrittenOrWrittenWhereTheUserMeant) {
  // The trailing space matters, because each case's arguments are joined on without a separator.
  constexpr const char* kRender = "render --sound soul --beat 2 --rate 8000 ";
  // Comparing listings shows only that mix.wav still exists. This shows that its content survived
  // too.
  const auto unchanged_old = [](const fs::path& d) { EXPECT_EQ(text_of(d / "mix.wav"), "old"); };
  const auto is_wav = [](const fs::path& p) { EXPECT_EQ(read_sound_file(p).channels, 2) << p; };
  // With 251 letters and the 4 bytes of ".wav" there is no room left: a temporary name made by
  // adding even one byte to this one would be too long to create.
  const std::string long_name = std::string(251, 'n') + ".wav";  // 255 bytes: the limit
  // Setups that need special file types return whether the system call worked. Creating a device
  // node usually needs privileges, so for an ordinary user that case is skipped and does not fail.
  const std::vector<OutputCase> cases = {
      {"a FIFO", [](const fs::path& d) { return ::mkfifo((d / "fifo").c_str(), 0644) == 0; },
       "--out fifo", 1, [](const fs::path& d) { EXPECT_TRUE(fs::is_fifo(d / "fifo")); }},
      {"a device (like /dev/null)",
       [](const fs::path& d) { return ::mknod((d / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
       "--out null", 1, [](const fs::path& d) { EXPECT_TRUE(fs::is_character_file(d / "null")); }},
      {"a link to the standard output (like /dev/stdout, a pipe here)",
       [](const fs::path& d) { fs::create_symlink("/proc/self/fd/1", d / "stdout"); return true; },
       "--out stdout", 1, [](const fs::path& d) { EXPECT_TRUE(fs::is_symlink(d / "stdout")); }},
      {"a link to a FIFO",
       [](const fs::path& d) {
         // The link may be made before its target, since a symbolic link's target is not checked
         // on creation. The relative target is resolved from the link's own folder, so it means
         // the FIFO made on the next line.
         fs::create_symlink("fifo", d / "link.wav");
         return ::mkfifo((d / "fifo").c_str(), 0644) == 0;
       },
       "--out link.wav", 1, [](const fs::path& d) { EXPECT_TRUE(fs::is_fifo(d / "fifo")); }},
      {"a read-only file",
       [](const fs::path& d) {
         // The text has to be written before the permissions are reduced, or an ordinary user
         // could not open the file for writing. The folder itself stays writable, so replacing the
         // file by a rename would still be possible; the case demands that the file's own
         // permissions are respected.
         make_file(d / "mix.wav", "old");
         fs::permissions(d / "mix.wav", fs::perms::owner_read | fs::perms::group_read);
         return true;
       },
       "--out mix.wav", 1, unchanged_old},
      {"the MIDI file where the stems folder goes",
       [](const fs::path& d) { return make_file(d / "mix.wav", "old"); },
       "--out mix.wav --midi out --stems out", 1, unchanged_old},
      {"the mix as a stem of a new stems folder",
       [](const fs::path& d) { return make_file(d / "mix.wav", "old"); },
       "--out st/Drums.wav --stems st", 1, unchanged_old},
      {"the MIDI file as a parent of the stems folder",
       [](const fs::path& d) { return make_file(d / "mix.wav", "old"); },
       "--out mix.wav --midi st --stems st/deeper", 1, unchanged_old},
      {"two names of one file",
       [](const fs::path& d) {
         // A hard link is a second directory entry for the same file, with no link to resolve.
         // Comparing the two paths as text, or after following symbolic links, would not reveal
         // that the mix and the MIDI file would overwrite each other.
         make_file(d / "mix.wav", "old");
         fs::create_hard_link(d / "mix.wav", d / "same.mid");
         return true;
       },
       "--out mix.wav --midi same.mid", 1, unchanged_old},
      {"a link is written through",
       [](const fs::path& d) {
         fs::create_symlink("mix.wav", d / "link.wav");
         return make_file(d / "mix.wav", "old");
       },
       "--out link.wav", 0,
       [is_wav](const fs::path& d) {
         // Both halves are needed. Renaming a finished file over link.wav would turn the link into
         // a regular file and leave "old" in mix.wav.
         EXPECT_TRUE(fs::is_symlink(d / "link.wav"));
         is_wav(d / "mix.wav");
       }},
      {"a name at the length limit", [](const fs::path&) { return true; }, "--out " + long_name, 0,
       [is_wav, long_name](const fs::path& d) { is_wav(d / long_name); }},
      {"the mix inside a new stems folder", [](const fs::path&) { return true; },
       "--out st/mix.wav --stems st/", 0,
       [is_wav](const fs::path& d) {
         // Neither st nor anything in it exists beforehand, so the run has to make the folder for
         // both outputs. Unlike st/Drums.wav in the refused case above, mix.wav is not the name of
         // a stem.
         is_wav(d / "st" / "mix.wav");
         is_wav(d / "st" / "Voice.wav");
       }},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's files, links and FIFOs along with the folder, so no case depends
    // on the order of the list.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    if (!c.setup(dir_)) {
      std::printf("skipped (cannot be set up here): %s\n", c.name);
      continue;
    }
    // Taken after the setup so that the names it made count as already there.
    const std::set<std::string> before = listing();
    const CliResult r = run_tarvoku(dir_, kRender + c.args);
    EXPECT_EQ(r.status, c.status);
    // Successful runs are expected to add names, so only refused ones are held to the old listing.
    if (c.status != 0) {
      EXPECT_EQ(listing(), before);
    }
    for (const std::string& name : listing()) EXPECT_EQ(name.find(".tarvo-ku-"), std::string::npos) << name;
    c.check(dir_);
  }
}

using Info = ScratchDir;

// Tests the high bit of each byte, which UTF-8 sets in every byte of a non-ASCII character. The
// flat sign, stored as E2 99 AD, is therefore rejected, and an empty string passes.
bool is_ascii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
}

TEST_F(Info, JsonDescribesTheBeatWithoutRendering) {
  const CliResult r = run_tarvoku(dir_, "info --sound 'Cold 808' --beat 42 --rate 8000 --json");
  ASSERT_EQ(r.status, 0);
  const nlohmann::json j = nlohmann::json::parse(r.out);
  // Collecting the names into a set makes the comparison exact in both directions: a field added
  // to the JSON fails it just as a missing one does.
  std::set<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.insert(it.key());
  EXPECT_EQ(keys, (std::set<std::string>{"style", "beat", "sample_rate", "tempo", "key_offset",
                                         "title", "chords", "bars", "loop_frames", "sections",
                                         "bar_chords"}));
  EXPECT_EQ(j["style"], "cold");
  EXPECT_EQ(j["beat"], 42);
  EXPECT_EQ(j["sample_rate"], 8000);
  EXPECT_EQ(j["bars"], 24);
  const double tempo = j["tempo"];
  EXPECT_GE(tempo, 86.0);  // the cold range
  EXPECT_LE(tempo, 112.0);
  // The 24 bars of 4 beats make 96 beats, and 96 times 60 seconds gives 5760, so 5760 / tempo is
  // the loop's length in seconds. At a tempo of 96 that is 60 seconds, or 480000 frames at 8000
  // Hz. The result is rounded to the nearest frame.
  EXPECT_EQ(j["loop_frames"], std::uint64_t(std::llround(8000.0 * 5760.0 / tempo)));
  const std::string title = j["title"];
  EXPECT_NE(title.find(" minor"), std::string::npos);
  EXPECT_TRUE(is_ascii(title)) << title;
  // The progression's separator is a middle dot, which is not ASCII, so the ASCII check is made on
  // the single bar chords and not on this string.
  EXPECT_NE(j["chords"].get<std::string>().find(" \u00b7 "), std::string::npos);

  // The form, bars counted from 1 as a sequencer counts them.
  EXPECT_EQ(j["sections"], nlohmann::json::parse(R"([
      {"name": "Intro", "first_bar": 1, "bars": 4}, {"name": "Verse", "first_bar": 5, "bars": 8},
      {"name": "Chorus", "first_bar": 13, "bars": 8}, {"name": "Outro", "first_bar": 21, "bars": 4}])"));
  // Every bar's chord is one of the progression's, in ASCII.
  ASSERT_EQ(j["bar_chords"].size(), 24u);
  const std::string chords = j["chords"];
  // Each bar's chord is looked up as a substring of the joined progression.
  for (const std::string chord : j["bar_chords"]) {
    EXPECT_TRUE(is_ascii(chord)) << chord;
    EXPECT_NE(chords.find(chord), std::string::npos) << chord;
  }
  EXPECT_TRUE(listing().empty());
}

// The two beats whose names once read wrong (all sharps).
struct Described {
  const char* args;
  const char* title;
  const char* chords;
  // Held as JSON text and parsed before comparing, so spacing does not matter.
  const char* first_bars;  // bar_chords of bars 1 to 4
};

// G minor and F minor have flats in their key signatures, so the chords must read Eb, Bb and Ab,
// not D#, A# and G#. The cases also differ in pace: the first holds each chord for two bars, the
// second changes every bar.
TEST_F(Info, ChordsAreSpelledFromTheKeySignature) {
  const Described cases[] = {
      {"--sound orchestra --beat 3", "G minor", "Ebmaj7 \u00b7 Bbmaj7 \u00b7 F7 \u00b7 Gm7",
       R"(["Ebmaj7", "Ebmaj7", "Bbmaj7", "Bbmaj7"])"},
      {"--sound gospel --beat 42", "F minor", "Bbm7 \u00b7 Eb7 \u00b7 Abmaj7 \u00b7 Fm7",
       R"(["Bbm7", "Eb7", "Abmaj7", "Fm7"])"},
  };
  for (const Described& c : cases) {
    SCOPED_TRACE(c.args);
    const CliResult r = run_tarvoku(dir_, std::string("info --rate 8000 --json ") + c.args);
    ASSERT_EQ(r.status, 0);
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["title"], c.title);
    EXPECT_EQ(j["chords"], c.chords);
    const nlohmann::json bars = j["bar_chords"];
    // Copies the first four entries into a new array to compare them as a whole. The range is
    // valid only if bar_chords has at least four entries.
    EXPECT_EQ(nlohmann::json(std::vector<nlohmann::json>(bars.begin(), bars.begin() + 4)),
              nlohmann::json::parse(c.first_bars));
  }
}

TEST_F(Info, TextSpellsWithSignsAndLaysOutTheForm) {
  const CliResult r = run_tarvoku(dir_, "info --sound orchestra --beat 3 --rate 8000");
  ASSERT_EQ(r.status, 0);
  // Searching backwards from position 0 can match only at the very start, so this tests that the
  // output begins with these two lines.
  EXPECT_EQ(r.out.rfind("Orchestra, beat 3: G minor\n"
                        "  chords  E\u266dmaj7 \u00b7 B\u266dmaj7 \u00b7 F7 \u00b7 Gm7\n", 0), 0u)
      << r.out;
  // Each row shows four bars, so an eight-bar section takes two rows. With two bars to a chord the
  // progression lasts eight bars: the four-bar Intro uses its first half, and the Verse enters at
  // bar 5 on F7.
  const std::string form =
      "  form    Intro   bars 1-4    | E\u266dmaj7 | E\u266dmaj7 | B\u266dmaj7 | B\u266dmaj7 |\n"
      "          Verse   bars 5-12   | F7     | F7     | Gm7    | Gm7    |\n"
      "                              | E\u266dmaj7 | E\u266dmaj7 | B\u266dmaj7 | B\u266dmaj7 |\n"
      "          Chorus  bars 13-20  | F7     | F7     | Gm7    | Gm7    |\n"
      "                              | E\u266dmaj7 | E\u266dmaj7 | B\u266dmaj7 | B\u266dmaj7 |\n"
      "          Outro   bars 21-24  | F7     | F7     | Gm7    | Gm7    |\n";
  // Must stop the test on short output, because the unsigned subtraction below would wrap to a
  // huge offset and substr would throw.
  ASSERT_GE(r.out.size(), form.size());
  EXPECT_EQ(r.out.substr(r.out.size() - form.size()), form) << r.out;
}

// Here the sound is chosen by number. At 120 beats per minute the 96 beats last 48 seconds, which
// at 8000 Hz is 384000 frames.
TEST_F(Info, AHostTempoIsTakenAsItIs) {
  const CliResult r = run_tarvoku(dir_, "info --sound 2 --beat 5 --tempo 120 --rate 8000 --json");
  ASSERT_EQ(r.status, 0);
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["tempo"], 120.0);
  EXPECT_EQ(j["loop_frames"], 8000 * 48);
}

using Render = ScratchDir;

// Takes the loop length, title and sections from info first, then holds one render's mix, stems
// and MIDI file against them.
TEST_F(Render, MixIsExactlyTheSumOfTheStemsOverOneLoop) {
  const CliResult info = run_tarvoku(dir_, "info --sound gospel --beat 3 --rate 8000 --json");
  ASSERT_EQ(info.status, 0);
  const nlohmann::json described = nlohmann::json::parse(info.out);
  const std::uint64_t loop_frames = described["loop_frames"];
  const CliResult info_text = run_tarvoku(dir_, "info --sound gospel --beat 3 --rate 8000");
  ASSERT_EQ(info_text.status, 0);

  // No --out is given, so the mix must get the default name gospel-3.wav in the working folder.
  const CliResult r = run_tarvoku(dir_, "render --sound gospel --beat 3 --rate 8000 --stems st --midi g.mid");
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("gospel-3.wav"), std::string::npos);
  EXPECT_EQ(r.out.rfind(info_text.out, 0), 0u) << "render describes the beat as info does";
  const SoundFile mix = read_sound_file(dir_ / "gospel-3.wav");
  ASSERT_EQ(mix.channels, 2);
  EXPECT_EQ(mix.rate, 8000);
  // With no format asked for, the samples must be stored as floats. The exact comparison below
  // depends on that, since rounding each file to integers could make the stems' sum differ from
  // the mix.
  EXPECT_EQ(mix.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
  // Samples are interleaved, two for each stereo frame.
  ASSERT_EQ(mix.samples.size(), 2 * loop_frames);

  std::vector<float> sum(mix.samples.size(), 0.0f);
  // The order of the stems is part of the test. Float addition is not associative, so adding them
  // in another order could change the last bits of a sum.
  for (const char* stem : {"Drums", "Bass", "Music", "Voice"}) {
    const SoundFile w = read_sound_file(dir_ / "st" / (std::string(stem) + ".wav"));
    ASSERT_EQ(w.samples.size(), sum.size()) << stem;
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += w.samples[i];
  }
  float peak = 0.0f;
  std::size_t differing = 0;
  for (std::size_t i = 0; i < sum.size(); ++i) {
    // Compares bit patterns, so even a difference in the last place counts. The second condition
    // accepts 0.0 against -0.0, which are equal but have different bits.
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
  // The 24 bars at 3840 ticks each make 92160, so every track must end exactly at the loop's end,
  // even if its last note stops earlier.
  for (const auto& t : smf.tracks) EXPECT_EQ(t.end_tick, 92160u) << t.name;
  EXPECT_EQ(smf.tracks[0].name, "Gospel, " + described["title"].get<std::string>());
  // Equal counts must be certain before the loop, which uses one index for both lists.
  ASSERT_EQ(smf.tracks[0].markers.size(), described["sections"].size());
  for (std::size_t k = 0; k < smf.tracks[0].markers.size(); ++k) {
    const nlohmann::json& section = described["sections"][k];
    EXPECT_EQ(smf.tracks[0].markers[k].text, section["name"]);
    // Bars count from 1 but ticks from 0, hence the subtraction. A section whose first bar is 5
    // must have its marker at 4 * 3840 = 15360.
    EXPECT_EQ(smf.tracks[0].markers[k].tick, (section["first_bar"].get<std::uint64_t>() - 1) * 3840);
  }

  // No temporary files are left next to the outputs.
  for (const std::string& name : listing()) EXPECT_EQ(name.find(".tarvo-ku-"), std::string::npos) << name;
}

// Runs the same request twice under different output names and compares whole files, headers
// included, so anything that varies from run to run, such as a time stamp, would fail it.
TEST_F(Render, TheSameBeatGivesTheSameFilesByteForByte) {
  for (const char* format : {"float", "pcm24"}) {
    SCOPED_TRACE(format);
    const std::string common = std::string("render --sound maximal --beat 12 --rate 8000 --format ") + format;
    ASSERT_EQ(run_tarvoku(dir_, common + " --out a.wav --stems sa").status, 0);
    ASSERT_EQ(run_tarvoku(dir_, common + " --out b.wav --stems sb").status, 0);
    const auto bytes = [&](const fs::path& p) {
      std::ifstream in(dir_ / p, std::ios::binary);
      return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    };
    // Two missing or empty files would compare equal, so the size is checked first.
    EXPECT_GT(bytes("a.wav").size(), 8000u);
    EXPECT_EQ(bytes("a.wav"), bytes("b.wav"));
    for (const char* stem : {"Drums.wav", "Bass.wav", "Music.wav", "Voice.wav"}) {
      EXPECT_EQ(bytes(fs::path("sa") / stem), bytes(fs::path("sb") / stem)) << stem;
    }
    // The stems folders start afresh for the next format, while a.wav and b.wav stay and are
    // overwritten.
    fs::remove_all(dir_ / "sa");
    fs::remove_all(dir_ / "sb");
  }
}

// Mastering to a low loudness scales the stems down, which turns the
// smallest of their values subnormal (Soul School beat 7: about 2000 at
// 8 kHz) unless they are flushed again.
TEST_F(Render, MasteredFilesHoldNoSubnormals) {
  const CliResult r = run_tarvoku(dir_, "render --sound soul --beat 7 --rate 8000 --master --loudness -40 "
                                 "--out mix.wav --stems st");
  ASSERT_EQ(r.status, 0);
  for (const char* name : {"mix.wav", "st/Bass.wav", "st/Drums.wav", "st/Music.wav", "st/Voice.wav"}) {
    const SoundFile wav = read_sound_file(dir_ / name);
    // Without samples the count below would be zero and pass without testing anything.
    ASSERT_FALSE(wav.samples.empty()) << name;
    // A subnormal is a non-zero float smaller in magnitude than about 1.18e-38. Exact zeros are
    // classified separately, so silence is not counted.
    const auto subnormals = std::count_if(wav.samples.begin(), wav.samples.end(), [](float x) {
      return std::fpclassify(x) == FP_SUBNORMAL;
    });
    EXPECT_EQ(subnormals, 0) << name;
  }
}

TEST_F(Render, Pcm24AndTheMidiCommandWriteWhatTheyAreAskedFor) {
  ASSERT_EQ(run_tarvoku(dir_, "render --sound industrial --beat 9 --rate 8000 --format pcm24 --out i.wav")
                .status,
            0);
  const SoundFile wav = read_sound_file(dir_ / "i.wav");
  EXPECT_EQ(wav.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24);
  EXPECT_EQ(wav.channels, 2);

  ASSERT_EQ(run_tarvoku(dir_, "midi --sound industrial --beat 9 --rate 8000").status, 0);
  // The exact listing shows two things: the render wrote no stems or MIDI file it was not asked
  // for, and the midi command added only its default-named file and no audio.
  EXPECT_EQ(listing(), (std::set<std::string>{"i.wav", "industrial-9.mid"}));
}

// The midi command composes without rendering audio: its file must be the
// one a full render writes, byte for byte.
TEST_F(Render, TheMidiCommandWritesTheFileOfAFullRender) {
  // The second request changes the sample rate and sets a tempo, so the two commands must also
  // agree when the defaults are overridden.
  for (const std::string request : {"--sound gospel --beat 3 --rate 8000",
                                    "--sound stadium --beat 40 --rate 11025 --tempo 131"}) {
    SCOPED_TRACE(request);
    ASSERT_EQ(run_tarvoku(dir_, "render " + request + " --out r.wav --midi rendered.mid").status, 0);
    ASSERT_EQ(run_tarvoku(dir_, "midi " + request + " --midi composed.mid").status, 0);
    auto bytes_of = [&](const char* name) {
      std::ifstream file(dir_ / name, std::ios::binary);
      return std::vector<char>((std::istreambuf_iterator<char>(file)), {});
    };
    const std::vector<char> rendered = bytes_of("rendered.mid");
    // Guards against both files being missing or empty, which would also compare equal.
    EXPECT_GT(rendered.size(), 100u);
    EXPECT_EQ(bytes_of("composed.mid"), rendered);
  }
}

// With no --format, the extension picks the format; the file holds what its
// name says.
TEST_F(Render, TheExtensionPicksTheFormat) {
  struct Case {
    const char* name;
    int major_format;
  };
  // The upper-case name requires the extension to be matched without regard to case. Opus audio is
  // stored in an Ogg container, so that is the major format expected for z.opus.
  for (const Case& c : {Case{"y.flac", SF_FORMAT_FLAC}, Case{"z.opus", SF_FORMAT_OGG},
                        Case{"w.WAV", SF_FORMAT_WAV}}) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(run_tarvoku(dir_, std::string("render --sound soul --beat 2 --rate 8000 --out ") + c.name).status, 0);
    const SoundFile file = read_sound_file(dir_ / c.name);
    // The mask keeps the container type and drops the sample encoding, which this test leaves
    // open.
    EXPECT_EQ(file.format & SF_FORMAT_TYPEMASK, c.major_format);
    EXPECT_EQ(file.channels, 2);
  }
}

// A page named as an .html file is that file, its players' files beside
// it; no directory takes the page's name.
TEST_F(Render, APageNamedAsAnHtmlFileIsThatFile) {
  const CliResult r =
      run_tarvoku(dir_, "page --sound soul --beat 1,2 --rate 8000 --format pcm24 --out site/beats.html "
                        "--midi 'midi/<beat>.mid'");
  ASSERT_EQ(r.status, 0) << r.err;
  // Neither folder existed before, so the run must create both, and the listing includes them. The
  // <beat> in the MIDI pattern becomes each beat's number.
  EXPECT_EQ(listing(), (std::set<std::string>{"midi", "midi/1.mid", "midi/2.mid", "site", "site/beats.html",
                                              "site/soul-1.wav", "site/soul-2.wav"}));
  const std::string html = tarvoku::test::file_bytes(dir_ / "site" / "beats.html");
  // Links are relative to the page's own folder, not to the working folder: site/soul-1.wav
  // shortens to soul-1.wav, while midi/2.mid has to climb out of site first.
  EXPECT_NE(html.find("src=\"soul-1.wav\""), std::string::npos);
  EXPECT_NE(html.find("href=\"../midi/2.mid\""), std::string::npos);
}

TEST_F(Render, VersionPrintsTheVersion) {
  const CliResult r = run_tarvoku(dir_, "--version");
  EXPECT_EQ(r.status, 0);
  // The whole output is compared, so nothing may be printed besides this one line.
  EXPECT_EQ(r.out, std::string("tarvo-ku ") + TARVOKU_VERSION + "\n");
}

}  // namespace
