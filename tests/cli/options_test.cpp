// The options parser: what it accepts, and that everything else is refused
// with a message naming the problem (before any work is done).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"

namespace tarvoku::cli {
namespace {

// Lets a test write a command line as a braced list of words, without the program's name. The
// vector is gone once the call returns, but its views point at string literals, which live for the
// whole run. A result is read in one of two ways: `options` is set when the line was accepted, and
// `error` holds the message when it was not.
ParseResult parse(std::vector<std::string_view> args) { return parse_options(args); }

TEST(CliOptions, AcceptsAFullRenderCommandLine) {
  const ParseResult r = parse({"render", "--sound", "Cold 808", "--beat", "42", "--tempo", "123.5",
                               "--rate", "44100", "--out", "a.wav", "--stems", "st", "--format",
                               "pcm24", "--midi", "a.mid", "--json"});
  // This has to be an ASSERT, because the next line dereferences the optional; the parser's own
  // message is printed if it is empty.
  ASSERT_TRUE(r.options) << r.error;
  const CliOptions& o = *r.options;
  EXPECT_EQ(o.command, Command::render);
  // "Cold 808" is stored as its index, 3, not as the text that was typed.
  EXPECT_EQ(o.style, 3u);
  EXPECT_EQ(o.beat, 42u);
  ASSERT_TRUE(o.tempo);
  // Exact comparison is sound here: 123.5 has an exact float value, so parsing it loses nothing.
  EXPECT_EQ(*o.tempo, 123.5f);
  EXPECT_EQ(o.sample_rate, 44100u);
  EXPECT_EQ(o.out_path, "a.wav");
  EXPECT_EQ(o.stems_dir, "st");
  EXPECT_EQ(o.format, SampleFormat::pcm24);
  EXPECT_EQ(o.midi_path, "a.mid");
  EXPECT_TRUE(o.json);
}

TEST(CliOptions, DefaultsLeaveTheTempoToTheStyleAndRenderAt48k) {
  // Here the values are joined to their options with "=", where the other tests give them as
  // separate words; both forms must parse alike.
  const ParseResult r = parse({"info", "--sound=soul", "--beat=7"});
  ASSERT_TRUE(r.options) << r.error;
  EXPECT_EQ(r.options->command, Command::info);
  // An absent tempo stays an empty optional instead of a default number, so a tempo the user asked
  // for can be told from none.
  EXPECT_FALSE(r.options->tempo);
  EXPECT_EQ(r.options->sample_rate, 48000u);
  EXPECT_EQ(r.options->format, SampleFormat::float32);
  // The name is the style's short key, a dash, the beat and the extension given, so it has no
  // spaces even where the full name is "Soul School".
  EXPECT_EQ(default_file_name(*r.options, ".wav"), "soul-7.wav");
}

TEST(CliOptions, SoundsByNameKeyOrIndex) {
  struct Case {
    const char* text;
    std::optional<std::size_t> style;
  };
  // Full names and short keys match in either case, and "6" and "gospel" reach the same style.
  // Indices run from 0 to 6, so "7" is the first one refused. The text must match whole: "cold808"
  // is neither name nor key, and the leading space in " soul" is not trimmed.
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
    // A part of the expected message; the rest of its wording is free to change.
    const char* message_part;
  };
  // The rows try both sides of a limit where they can: beats 0 and 10000 lie just outside 1 to
  // 9999, and "9990-10000" starts inside but ends outside. "12x" and "90bpm" begin with a valid
  // number, so they catch a parser that stops at the first bad character. The later rows hold
  // options that are valid alone but not together, such as --loudness without --master.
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
      {{"page", "--sound", "soul", "--beat", "1-3"}, "--out DIR"},
      {{"page", "--sound", "soul", "--beat", "1-3", "--out", "p", "--stems", "s"}, "no stems"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string_view a : c.args) joined += std::string(a) + " ";
    SCOPED_TRACE(joined);
    const ParseResult r = parse(c.args);
    // A refusal must leave no options at all, so a caller cannot go on with a half-filled set.
    EXPECT_FALSE(r.options);
    EXPECT_NE(r.error.find(c.message_part), std::string::npos) << r.error;
  }
}

TEST(CliOptions, BeatListsAndRangesKeepTheirOrderAndNameEachBeatOnce) {
  struct Case {
    const char* text;
    std::vector<std::uint32_t> beats;
  };
  // Order is that of first mention, not of size. In "9,2-3,2,9" the 9 is taken first, the range
  // adds 2 and 3, and the last two items are dropped as already present, which leaves 9, 2, 3. A
  // range may start and end on the same beat.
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
  // The widest range possible: with no beat named twice, no list can be longer than this.
  EXPECT_EQ(parse_beat_list("1-9999")->size(), 9999u);

  const ParseResult single = parse({"render", "--sound", "soul", "--beat", "12"});
  ASSERT_TRUE(single.options);
  // One beat is not a batch, while a range is; for a batch, `beat` holds the first of the list,
  // here 12.
  EXPECT_FALSE(single.options->batch);
  const ParseResult list = parse({"midi", "--sound", "soul", "--beat", "12-13"});
  ASSERT_TRUE(list.options);
  EXPECT_TRUE(list.options->batch);
  EXPECT_EQ(list.options->beat, 12u);
}

TEST(CliOptions, MasteringAndFormats) {
  // "-14" and "-1.5" start with a dash but follow an option that needs a value, so they must be
  // read as values and not as unknown options.
  const ParseResult master = parse({"render", "--sound", "soul", "--beat", "1", "--master",
                                    "--loudness", "-14", "--ceiling", "-1.5", "--format", "flac"});
  ASSERT_TRUE(master.options) << master.error;
  EXPECT_TRUE(master.options->master);
  EXPECT_EQ(master.options->loudness, -14.0f);
  EXPECT_EQ(master.options->ceiling, -1.5f);
  // The word "flac" selects the 24-bit kind, and the extension follows from the format.
  EXPECT_EQ(master.options->format, SampleFormat::flac24);
  EXPECT_EQ(file_extension(master.options->format), ".flac");

  const ParseResult defaults = parse({"render", "--sound", "soul", "--beat", "1", "--master"});
  ASSERT_TRUE(defaults.options);
  EXPECT_EQ(defaults.options->loudness, -10.0f);
  EXPECT_EQ(defaults.options->ceiling, -1.0f);

  // The page is Opus unless told otherwise.
  const ParseResult page = parse({"page", "--sound", "soul", "--beat", "1-3", "--out", "p"});
  ASSERT_TRUE(page.options) << page.error;
  EXPECT_EQ(page.options->command, Command::page);
  EXPECT_EQ(page.options->format, SampleFormat::opus);
  // The format given by the user must win over the default that the page command brings.
  const ParseResult flac_page =
      parse({"page", "--sound", "soul", "--beat", "1-3", "--out", "p", "--format", "flac"});
  ASSERT_TRUE(flac_page.options);
  EXPECT_EQ(flac_page.options->format, SampleFormat::flac24);
}

TEST(CliOptions, HelpWinsAnywhere) {
  // The last line also has an unknown sound, "x", and no beat, each of which would be refused
  // alone. Help must win over such errors, even when it comes after them.
  for (const auto& args : {std::vector<std::string_view>{"--help"},
                           std::vector<std::string_view>{"help"},
                           std::vector<std::string_view>{"render", "--sound", "x", "-h"}}) {
    const ParseResult r = parse(args);
    ASSERT_TRUE(r.options);
    EXPECT_EQ(r.options->command, Command::help);
  }
  EXPECT_NE(usage_text().find("--stems"), std::string::npos);
  // Stems with --master carry the mix's make-up gain, and say so.
  EXPECT_NE(usage_text().find("stems get the same make-up gain"), std::string::npos);
}

}  // namespace
}  // namespace tarvoku::cli
