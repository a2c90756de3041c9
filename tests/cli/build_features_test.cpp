// A build that lacks a format or loudness measurement refuses what needs it
// while the options are parsed, before any rendering, says what to use
// instead, and its usage text offers only what it can do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_features.h"
#include "options.h"

namespace tarvoku::cli {
namespace {

// Passed as arguments to parse_options and usage_text, these let one test binary stand for several
// builds. The flags are positional, so reordering the fields of BuildFeatures would change what
// each constant means without a compile error; the middle one is Opus, the only flag kNoOpus
// clears.
constexpr BuildFeatures kEverything{true, true, true};
constexpr BuildFeatures kWavOnly{false, false, false};
constexpr BuildFeatures kNoOpus{true, false, true};

// For trace labels only: words are not quoted, and a blank follows the last one.
std::string joined(const std::vector<std::string_view>& args) {
  std::string text;
  for (const std::string_view a : args) text += std::string(a) + " ";
  return text;
}

TEST(BuildFeatures, WhatABuildLacksIsRefusedWithWhatToUseInstead) {
  struct Case {
    BuildFeatures build;
    std::vector<std::string_view> args;
    const char* instead;  // the refusal names this; nullptr: accepted
  };
  // The advice depends on the build as well as the request: opus falls back to flac under kNoOpus
  // but to pcm24 under kWavOnly. A refused file name keeps its stem, so z.opus becomes z.flac and
  // y.flac becomes y.wav.
  const Case cases[] = {
      {kWavOnly, {"render", "--sound", "soul", "--beat", "1", "--format", "flac"}, "--format pcm24"},
      {kWavOnly, {"render", "--sound", "soul", "--beat", "1", "--format", "opus"}, "--format pcm24"},
      {kNoOpus, {"render", "--sound", "soul", "--beat", "1", "--format", "opus"}, "--format flac"},
      {kWavOnly, {"render", "--sound", "soul", "--beat", "1", "--out", "y.flac"}, "'y.wav'"},
      {kNoOpus, {"render", "--sound", "soul", "--beat", "1", "--out", "z.opus"}, "'z.flac'"},
      {kWavOnly, {"page", "--sound", "soul", "--beat", "1-3", "--out", "p", "--format", "opus"}, "--format pcm24"},
      {kWavOnly, {"render", "--sound", "soul", "--beat", "1", "--master"}, "render without them"},
      {kWavOnly, {"info", "--sound", "soul", "--beat", "1", "--measure"}, "render without them"},
      {kWavOnly, {"render", "--sound", "soul", "--beat", "1", "--out", "x.mp3"}, "name it 'x.wav'"},
      {kWavOnly, {"render", "--sound", "soul", "--beat", "1", "--format", "pcm24", "--out", "y.wav"}, nullptr},
      {kEverything, {"render", "--sound", "soul", "--beat", "1", "--out", "y.flac", "--master"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const ParseResult r = parse_options(c.args, c.build);
    // Accepted cases must leave the loop here, since searching the error for a null pointer is
    // undefined.
    if (c.instead == nullptr) {
      EXPECT_TRUE(r.options) << r.error;
      continue;
    }
    ASSERT_FALSE(r.options);
    // Only a fragment is matched, so the rest of the message can be reworded freely.
    EXPECT_NE(r.error.find(c.instead), std::string::npos) << r.error;
  }
}

TEST(BuildFeatures, APageTakesTheSmallestFormatTheBuildWrites) {
  // No --format here, so the parser has to choose one from the build's features.
  const std::vector<std::string_view> args{"page", "--sound", "soul", "--beat", "1-3", "--out", "p"};
  struct Case {
    BuildFeatures build;
    SampleFormat format;
  };
  for (const Case& c : {Case{kEverything, SampleFormat::opus}, Case{kNoOpus, SampleFormat::flac24},
                        Case{kWavOnly, SampleFormat::pcm24}}) {
    const ParseResult r = parse_options(args, c.build);
    // Must stop the test on failure, because the next line dereferences the options.
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_EQ(r.options->format, c.format);
  }
}

TEST(BuildFeatures, HelpOffersOnlyWhatTheBuildCanDo) {
  const std::string full = usage_text(kEverything);
  const std::string wav_only = usage_text(kWavOnly);
  // The search is case-sensitive, hence both spellings of a format. Finding each word in the full
  // text first shows that its absence from the other means something.
  for (const char* feature : {"flac", "opus", "Opus", "FLAC", "--master", "--measure", "--loudness", "LUFS"}) {
    SCOPED_TRACE(feature);
    EXPECT_NE(full.find(feature), std::string::npos);
    EXPECT_EQ(wav_only.find(feature), std::string::npos);
  }
  // Without this, an empty usage text would pass the absence checks for the WAV-only build.
  for (const char* always : {"pcm24", "float", "--stems", "--midi", "page"}) {
    EXPECT_NE(wav_only.find(always), std::string::npos) << always;
  }
}

}  // namespace
}  // namespace tarvoku::cli
