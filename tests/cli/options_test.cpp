// The options parser: what it accepts, and that everything else is refused
// with a message naming the problem (before any work is done).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_features.h"
#include "options.h"
#include "suggestions.h"

namespace tarvoku::cli {
namespace {

// As a build with every format and mastering parses: the same in every build
// (build_features_test.cpp covers builds that lack some).
ParseResult parse(std::vector<std::string_view> args) { return parse_options(args, BuildFeatures{}); }

// Joins the arguments into one string for SCOPED_TRACE, so a failing row of a table shows the
// command it parsed. Each word is followed by a space, and an empty argument shows only as a
// doubled space; an empty list gives an empty string.
std::string command_line(const std::vector<std::string_view>& args) {
  std::string text;
  for (const std::string_view a : args) text += std::string(a) + " ";
  return text;
}

// Sets every option to something other than its default where the defaults test pins one, so a
// value that was parsed but never stored shows up here instead of passing by luck.
TEST(CliOptions, AcceptsAFullRenderCommandLine) {
  const ParseResult r = parse({"render", "--sound", "Cold 808", "--beat", "42", "--tempo", "123.5",
                               "--rate", "44100", "--out", "a.wav", "--stems", "st", "--format",
                               "pcm24", "--midi", "a.mid", "--json"});
  // An ASSERT rather than an EXPECT, because the next line dereferences the options; on a refusal
  // the test ends here and prints the parser's message.
  ASSERT_TRUE(r.options) << r.error;
  const CliOptions& o = *r.options;
  EXPECT_EQ(o.command, Command::render);
  // Styles are counted from zero, so the display name "Cold 808" is 3, the same index the table of
  // sounds below expects for it.
  EXPECT_EQ(o.style, 3u);
  EXPECT_EQ(o.beat, 42u);
  ASSERT_TRUE(o.tempo);
  // 123.5 has an exact binary representation, so comparing floats for equality is sound; a tempo
  // such as 123.4 would hold only if both sides rounded alike.
  EXPECT_EQ(*o.tempo, 123.5f);
  EXPECT_EQ(o.sample_rate, 44100u);
  EXPECT_EQ(o.out_path, "a.wav");
  EXPECT_EQ(o.stems_dir, "st");
  EXPECT_EQ(o.format, SampleFormat::pcm24);
  EXPECT_EQ(o.midi_path, "a.mid");
  EXPECT_TRUE(o.json);
}

TEST(CliOptions, DefaultsLeaveTheTempoToTheStyleAndRenderAt48k) {
  // Uses the --name=value spelling, where the full command line above uses two separate words;
  // both have to reach the same options.
  const ParseResult r = parse({"info", "--sound=soul", "--beat=7"});
  ASSERT_TRUE(r.options) << r.error;
  EXPECT_EQ(r.options->command, Command::info);
  // The tempo stays empty rather than taking a number, which lets later code tell a tempo the user
  // chose from one left to the style.
  EXPECT_FALSE(r.options->tempo);
  EXPECT_EQ(r.options->sample_rate, 48000u);
  EXPECT_EQ(r.options->format, SampleFormat::float32);
  // The name is built from the sound's key and the beat number, with the extension passed in by
  // the caller: soul and 7 with ".wav" give "soul-7.wav".
  EXPECT_EQ(default_file_name(*r.options, ".wav"), "soul-7.wav");
}

TEST(CliOptions, SoundsByNameKeyOrIndex) {
  struct Case {
    const char* text;
    // An empty value means the text must be refused; it is distinct from 0, which is a real style.
    std::optional<std::size_t> style;
  };
  // Names and keys match whole and without regard to case, and an index runs from 0 to 6, so "7"
  // and "-1" are refused. Nothing is trimmed or guessed: " soul" fails for its leading space and
  // "cold808" for the missing one, although the suggestions test expects that spelling to be close
  // enough for a hint.
  const Case cases[] = {
      {"Soul School", 0}, {"soul school", 0}, {"orchestra", 1}, {"STADIUM", 2}, {"Cold 808", 3},
      {"cold", 3},        {"4", 4},           {"6", 6},         {"gospel", 6},  {"7", std::nullopt},
      {"-1", std::nullopt}, {"Cold", 3},      {"cold808", std::nullopt},        {"", std::nullopt},
      {" soul", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    EXPECT_EQ(parse_style(c.text), c.style);
  }
}

TEST(CliOptions, RefusesBadInputWithAMessageNamingIt) {
  struct Case {
    std::vector<std::string_view> args;
    // Looked for as a substring of the error. A bare option name such as "--beat" pins only which
    // option is blamed, while a longer phrase also pins the reason.
    const char* message_part;
  };
  // Order matters in the loudness rows. With --master -14 first, a later --loudness counts as
  // "given twice"; with --loudness -12 first, the number after --master is reported as "both
  // give". Likewise -50 after --master is a number, so it is refused for its range, while "loud"
  // is not one and is left over as an unexpected argument.
  const Case cases[] = {
      {{}, "no command"},
      {{"play", "--sound", "soul", "--beat", "1"}, "unknown command"},
      {{"render", "--sound", "jazz", "--beat", "1"}, "unknown sound 'jazz'"},
      {{"render", "--sound", "soul", "--beat", "0"}, "--beat"},
      {{"render", "--sound", "soul", "--beat", "10000"}, "--beat"},
      {{"render", "--sound", "soul", "--beat", "12x"}, "--beat"},
      {{"render", "--sound", "soul", "--beat", "+5"}, "--beat"},
      {{"render", "--sound", "soul", "--beat", "1", "--tempo", "0"}, "--tempo"},
      {{"render", "--sound", "soul", "--beat", "1", "--tempo", "-90"}, "--tempo"},
      {{"render", "--sound", "soul", "--beat", "1", "--tempo", "inf"}, "--tempo"},
      {{"render", "--sound", "soul", "--beat", "1", "--tempo", "nan"}, "--tempo"},
      {{"render", "--sound", "soul", "--beat", "1", "--tempo", "90bpm"}, "--tempo"},
      {{"render", "--sound", "soul", "--beat", "1", "--rate", "0"}, "--rate"},
      {{"render", "--sound", "soul", "--beat", "1", "--rate", "44100.5"}, "--rate"},
      {{"render", "--sound", "soul", "--beat", "1", "--rate", "1e9"}, "--rate"},
      {{"render", "--sound", "soul", "--beat", "1", "--rate", "100"}, "--rate"},
      {{"render", "--sound", "soul", "--beat", "1", "--format", "mp3"}, "--format"},
      {{"render", "--sound", "soul", "--beat", "1", "--loud"}, "unknown option '--loud'"},
      {{"render", "--sound", "soul", "--beat", "1", "extra"}, "unexpected argument"},
      {{"render", "--sound", "soul", "--beat", "1", "--beat", "2"}, "given twice"},
      {{"render", "--sound", "soul", "--beat"}, "needs a value"},
      {{"render", "--sound", "soul", "--beat", "1", "--out", ""}, "non-empty"},
      {{"render", "--sound", "soul", "--beat", "1", "--json=yes"}, "takes no value"},
      {{"render", "--beat", "1"}, "--sound is required"},
      {{"render", "--sound", "soul"}, "--beat is required"},
      {{"render", "--sound", "soul", "--beat", "5-3"}, "--beat"},
      {{"render", "--sound", "soul", "--beat", "1,"}, "--beat"},
      {{"render", "--sound", "soul", "--beat", "1--4"}, "--beat"},
      {{"render", "--sound", "soul", "--beat", "9990-10000"}, "--beat"},
      {{"render", "--sound", "soul", "--beat", "1", "--loudness", "-12"}, "--loudness needs --master"},
      {{"render", "--sound", "soul", "--beat", "1", "--ceiling", "-2"}, "--ceiling needs --master"},
      {{"render", "--sound", "soul", "--beat", "1", "--master", "--loudness", "0"}, "--loudness"},
      {{"render", "--sound", "soul", "--beat", "1", "--master", "--loudness", "loud"}, "--loudness"},
      {{"render", "--sound", "soul", "--beat", "1", "--master", "--ceiling", "0.5"}, "--ceiling"},
      {{"render", "--sound", "soul", "--beat", "1", "--master", "--ceiling", "nan"}, "--ceiling"},
      {{"render", "--sound", "soul", "--beat", "1", "--format", "opus", "--rate", "44100"}, "opus"},
      {{"render", "--sound", "soul", "--beat", "1", "--measure"}, "--measure is for info"},
      {{"midi", "--sound", "soul", "--beat", "1", "--master"}, "--master is for sound files"},
      {{"render", "--sound", "soul", "--beat", "1", "--master", "-14", "--loudness", "-12"}, "given twice"},
      {{"render", "--sound", "soul", "--beat", "1", "--loudness", "-12", "--master", "-14"}, "both give"},
      {{"render", "--sound", "soul", "--beat", "1", "--master", "-50"}, "--master must be a number from -40 to -3 LUFS"},
      {{"render", "--sound", "soul", "--beat", "1", "--master", "loud"}, "unexpected argument"},
      {{"page", "--sound", "soul", "--beat", "1-3"}, "--out DIR"},
      {{"page", "--sound", "soul", "--beat", "1-3", "--out", "p", "--measure"}, "--measure is for info"},
      // Options a command would ignore.
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(command_line(c.args));
    const ParseResult r = parse(c.args);
    // Refusal means no options at all, not a partly filled set beside an error, so callers may
    // test the options alone.
    EXPECT_FALSE(r.options);
    EXPECT_NE(r.error.find(c.message_part), std::string::npos) << r.error;
  }
}

TEST(CliOptions, BeatListsAndRangesKeepTheirOrderAndNameEachBeatOnce) {
  struct Case {
    const char* text;
    std::vector<std::uint32_t> beats;
  };
  // The first mention of a beat fixes its place and nothing is sorted. In "9,2-3,2,9" the 9 comes
  // first, the range adds 2 and 3, and the later 2 and 9 are dropped, leaving 9, 2, 3. A range
  // includes both ends, so "9999-9999" is one beat.
  const Case cases[] = {
      {"7", {7}},
      {"1-4", {1, 2, 3, 4}},
      {"3,7,20-24", {3, 7, 20, 21, 22, 23, 24}},
      {"9,2-3,2,9", {9, 2, 3}},
      {"9999-9999", {9999}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_beat_list(c.text), c.beats);
  }
  // The widest range the parser takes: 1 to 9999 with both ends counted is 9999 beats. The refusal
  // table holds the other side of this limit with 10000.
  EXPECT_EQ(parse_beat_list("1-9999")->size(), 9999u);

  // One number leaves batch off, while a range turns it on. In a batch, beat still holds the first
  // of the list, here 12 of 12-13.
  const ParseResult single = parse({"render", "--sound", "soul", "--beat", "12"});
  ASSERT_TRUE(single.options);
  EXPECT_FALSE(single.options->batch);
  const ParseResult list = parse({"midi", "--sound", "soul", "--beat", "12-13"});
  ASSERT_TRUE(list.options);
  EXPECT_TRUE(list.options->batch);
  EXPECT_EQ(list.options->beat, 12u);
}

// Covers the options that only make sense together: a target and a ceiling need --master, which
// the refusal table checks from the other side.
TEST(CliOptions, MasteringAndFormats) {
  const ParseResult master = parse({"render", "--sound", "soul", "--beat", "1", "--master",
                                    "--loudness", "-14", "--ceiling", "-1.5", "--format", "flac"});
  ASSERT_TRUE(master.options) << master.error;
  EXPECT_TRUE(master.options->master);
  EXPECT_EQ(master.options->loudness, -14.0f);
  EXPECT_EQ(master.options->ceiling, -1.5f);
  EXPECT_EQ(master.options->format, SampleFormat::flac24);
  EXPECT_EQ(file_extension(master.options->format), ".flac");

  // Plain --master at the end of the line has no following word to take as its number, so the
  // defaults of -10 LUFS and a -1 dBTP ceiling apply.
  const ParseResult defaults = parse({"render", "--sound", "soul", "--beat", "1", "--master"});
  ASSERT_TRUE(defaults.options);
  EXPECT_EQ(defaults.options->loudness, -10.0f);
  EXPECT_EQ(defaults.options->ceiling, -1.0f);

  // A number after --master is the loudness target; anything else after it is not.
  struct Given {
    // What follows the fixed "render --sound soul --beat 1" in each row.
    std::vector<std::string_view> tail;
    float loudness;
  };
  // A target starts with a minus sign just as an option does, so the parser has to tell "-14" from
  // "--json": the first is taken as the loudness, the second leaves the default -10 and is parsed
  // as its own option.
  for (const Given& g : {Given{{"--master", "-14"}, -14.0f}, Given{{"--master=-12.5"}, -12.5f},
                         Given{{"--master", "-16", "--ceiling", "-2"}, -16.0f},
                         Given{{"--master", "--json"}, -10.0f}}) {
    // Built anew for each row, since a tail left from the row before would make --master appear
    // twice and be refused.
    std::vector<std::string_view> args{"render", "--sound", "soul", "--beat", "1"};
    args.insert(args.end(), g.tail.begin(), g.tail.end());
    const ParseResult r = parse(args);
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_TRUE(r.options->master);
    EXPECT_EQ(r.options->loudness, g.loudness);
  }

  // The page is Opus unless told otherwise.
  const ParseResult page = parse({"page", "--sound", "soul", "--beat", "1-3", "--out", "p"});
  ASSERT_TRUE(page.options) << page.error;
  EXPECT_EQ(page.options->command, Command::page);
  EXPECT_EQ(page.options->format, SampleFormat::opus);
  // An explicit --format overrides the page's own default; "flac" on the command line stands for
  // 24-bit FLAC.
  const ParseResult flac_page =
      parse({"page", "--sound", "soul", "--beat", "1-3", "--out", "p", "--format", "flac"});
  ASSERT_TRUE(flac_page.options);
  EXPECT_EQ(flac_page.options->format, SampleFormat::flac24);
}

// The extension picks the format when --format is absent; otherwise the two
// agree, and no file is named for a format it does not hold.
TEST(CliOptions, FileNamesAndFormatsAgree) {
  struct Case {
    std::vector<std::string_view> extra;  // after render --sound soul
    std::optional<SampleFormat> format;   // accepted, as this format
    const char* message_part;             // or refused, naming this
  };
  // Only the last part of the path counts and case is ignored, so "dir.v2/X.WAV" is a WAV file,
  // and .wav agrees with both float and pcm24. The "y.opus" row at 44100 Hz names no format, yet
  // is refused for its rate: the rate must be checked after the extension has chosen Opus. For an
  // extension of no known format the message offers a name for each one.
  const Case cases[] = {
      {{"--beat", "1", "--out", "y.flac"}, SampleFormat::flac24, nullptr},
      {{"--beat", "1", "--out", "z.opus"}, SampleFormat::opus, nullptr},
      {{"--beat", "1", "--out", "dir.v2/X.WAV"}, SampleFormat::float32, nullptr},
      {{"--beat", "1", "--out", "x.wav", "--format", "pcm24"}, SampleFormat::pcm24, nullptr},
      {{"--beat", "1", "--out", "no-extension", "--format", "flac"}, SampleFormat::flac24, nullptr},
      {{"--beat", "1-3", "--out", "beats.v2"}, SampleFormat::float32, nullptr},  // a directory
      {{"--beat", "1-3", "--out", "<beat>.flac"}, SampleFormat::flac24, nullptr},
      {{"--beat", "1", "--out", "a.mid", "--midi", "a.midi"}, std::nullopt, "name it 'a.wav'"},
      {{"--beat", "1", "--format", "opus", "--out", "z.wav"}, std::nullopt, "name it 'z.opus'"},
      {{"--beat", "1", "--format", "float", "--out", "y.flac"}, std::nullopt, "name it 'y.wav'"},
      {{"--beat", "1", "--format", "pcm24", "--out", "y.opus"}, std::nullopt, "name it 'y.wav'"},
      {{"--beat", "1", "--out", "y.mp3"}, std::nullopt, "'y.wav', 'y.flac' or 'y.opus'"},
      {{"--beat", "1-3", "--out", "<beat>.ogg"}, std::nullopt, "'<beat>.opus'"},
      {{"--beat", "1", "--out", "y.opus", "--rate", "44100"}, std::nullopt, "--rate 8000"},
      {{"--beat", "1", "--midi", "m.wav"}, std::nullopt, "name it 'm.mid'"},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> args{"render", "--sound", "soul"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    SCOPED_TRACE(command_line(args));
    const ParseResult r = parse(args);
    // Each row sets either a format or a message part; the branch taken here decides which one is
    // read, so a row without a format must have a message or find would be given a null pointer.
    if (c.format) {
      ASSERT_TRUE(r.options) << r.error;
      EXPECT_EQ(r.options->format, *c.format);
    } else {
      ASSERT_FALSE(r.options);
      EXPECT_NE(r.error.find(c.message_part), std::string::npos) << r.error;
    }
  }
  // The MIDI command's file is a MIDI file too.
  EXPECT_TRUE(parse({"midi", "--sound", "soul", "--beat", "1", "--out", "m.MID"}).options);
  // Here --out names the MIDI file itself, so the .wav that render accepts is refused and the
  // message offers the same stem with .mid.
  const ParseResult wav_midi = parse({"midi", "--sound", "soul", "--beat", "1", "--out", "m.wav"});
  ASSERT_FALSE(wav_midi.options);
  EXPECT_NE(wav_midi.error.find("'m.mid'"), std::string::npos) << wav_midi.error;
}

TEST(CliOptions, SuggestsTheNearestCommandOptionSoundOrFormat) {
  struct Case {
    std::vector<std::string_view> args;
    const char* suggestion;  // nullptr: nothing near enough
  };
  // Letter swaps count as near ("ifno", "gosple"), as do one missing or extra letter. The hint may
  // be a key or a display name: "Industrail" gets 'industrial', while "cold808" gets 'Cold 808'.
  // The last three rows guard the other side, where a far-off word must bring no guess.
  const Case cases[] = {
      {{"rendr", "--sound", "soul", "--beat", "1"}, "did you mean 'render'?"},
      {{"ifno", "--sound", "soul", "--beat", "1"}, "did you mean 'info'?"},
      {{"render", "--sond", "soul", "--beat", "1"}, "did you mean '--sound'?"},
      {{"render", "--sound", "soul", "--beats", "1"}, "did you mean '--beat'?"},
      {{"render", "--sound", "soul", "--beat", "1", "--temp", "90"}, "did you mean '--tempo'?"},
      {{"render", "--sound", "soul", "--beat", "1", "--verison"}, "did you mean '--version'?"},
      {{"render", "--sound", "gosple", "--beat", "1"}, "did you mean 'gospel'?"},
      {{"render", "--sound", "cold808", "--beat", "1"}, "did you mean 'Cold 808'?"},
      {{"render", "--sound", "Industrail", "--beat", "1"}, "did you mean 'industrial'?"},
      {{"render", "--sound", "soul", "--beat", "1", "--format", "flak"}, "did you mean 'flac'?"},
      {{"play", "--sound", "soul", "--beat", "1"}, nullptr},
      {{"render", "--sound", "jazz", "--beat", "1"}, nullptr},
      {{"render", "--sound", "soul", "--beat", "1", "--x"}, nullptr},
  };
  for (const Case& c : cases) {
    // Reads the first and third words, so every row needs at least three arguments.
    SCOPED_TRACE(std::string(c.args[0]) + " " + std::string(c.args[2]));
    const ParseResult r = parse(c.args);
    ASSERT_FALSE(r.options);
    if (c.suggestion) {
      EXPECT_NE(r.error.find(c.suggestion), std::string::npos) << r.error;
    } else {
      // The refusal still has to come, only without a hint, so the absence of the phrase is
      // checked and not the whole message.
      EXPECT_EQ(r.error.find("did you mean"), std::string::npos) << r.error;
    }
  }
}

TEST(CliOptions, EditDistanceCountsEachSlipOnce) {
  struct Case {
    const char* a;
    const char* b;
    std::size_t distance;
  };
  // Swapping two neighbours is one slip, so "gosple" is 1 from "gospel", and case and spaces cost
  // nothing, so "cold808" is 0 from "Cold 808". "kitten" to "sitting" takes two replacements and
  // one added letter. "ca" to "abc" is 3 and not 2, because letters that were swapped may not then
  // be split by an insertion.
  const Case cases[] = {
      {"render", "render", 0}, {"rendr", "render", 1},   {"gosple", "gospel", 1},
      {"ab", "ba", 1},         {"cold808", "Cold 808", 0}, {"kitten", "sitting", 3},
      {"", "abc", 3},          {"abc", "", 3},           {"ca", "abc", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(edit_distance(c.a, c.b), c.distance);
    // The distance must not depend on which word was typed and which is known, so each pair is
    // measured both ways.
    EXPECT_EQ(edit_distance(c.b, c.a), c.distance);
  }
}

// An option is refused by a command that would ignore it; what each command
// does use stays accepted.
TEST(CliOptions, OptionsACommandUsesAreAccepted) {
  EXPECT_TRUE(parse({"midi", "--sound", "soul", "--beat", "1", "--rate", "44100", "--json"}).options);
  EXPECT_TRUE(parse({"info", "--sound", "soul", "--beat", "1", "--measure", "--master"}).options);
  // A page takes stems, MIDI and mastering together, and its --out may end in .html as well as
  // being a bare name.
  EXPECT_TRUE(parse({"page", "--sound", "soul", "--beat", "1-2", "--out", "p.html", "--stems", "s",
                     "--midi", "m", "--master"})
                  .options);
}

TEST(CliOptions, HelpWinsAnywhere) {
  // The last row holds an unknown sound and no beat, either of which would be refused by itself;
  // help has to win over both, so an error met on the way must not end the parse before -h is
  // seen.
  for (const auto& args : {std::vector<std::string_view>{"--help"},
                           std::vector<std::string_view>{"help"},
                           std::vector<std::string_view>{"render", "--sound", "x", "-h"}}) {
    const ParseResult r = parse(args);
    ASSERT_TRUE(r.options);
    EXPECT_EQ(r.options->command, Command::help);
  }
  // --version overrides the same mistakes in the same way.
  const ParseResult version = parse({"render", "--sound", "x", "--version"});
  ASSERT_TRUE(version.options);
  EXPECT_EQ(version.options->command, Command::version);
  EXPECT_NE(usage_text(BuildFeatures{}).find("--stems"), std::string::npos);
  // Stems with --master carry the mix's gain curve, and say so.
  EXPECT_NE(usage_text(BuildFeatures{}).find("mix's gain at every moment, so they sum to the mastered mix"),
            std::string::npos);
}

}  // namespace
}  // namespace tarvoku::cli
