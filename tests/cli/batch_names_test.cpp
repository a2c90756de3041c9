// Output names with a list of beats: a name that looks like one file is
// refused with the pattern that names one file per beat.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"
#include "batch_names.h"

namespace tarvoku::cli {
namespace {

struct NameCase {
  std::vector<std::string_view> args;
  const char* suggestion;  // in the message; "" when the names are fine
};

TEST(BatchOutputNames, AFileLikeNameForAListOfBeatsIsRefusedWithThePatternMeant) {
  const NameCase cases[] = {
      {{"render", "--sound", "soul", "--beat", "1-9999", "--out", "x.wav"}, "--out 'x-<beat>.wav'"},
      // Any sound file's extension, also in a build that writes only WAV.
      {{"render", "--sound", "soul", "--beat", "1,2", "--out", "dir/Mix.FLAC"}, "--out 'dir/Mix-<beat>.FLAC'"},
      {{"render", "--sound", "soul", "--beat", "1-2", "--out", "<sound>.opus"}, "--out '<sound>-<beat>.opus'"},
      {{"render", "--sound", "soul", "--beat", "1-2", "--midi", "parts.mid"}, "--midi 'parts-<beat>.mid'"},
      {{"midi", "--sound", "soul", "--beat", "3,4", "--out", "m.midi"}, "--out 'm-<beat>.midi'"},
      // Fine: folders, patterns, one beat, and a page, whose --out is its folder.
      {{"render", "--sound", "soul", "--beat", "1-3", "--out", "x"}, ""},
      {{"render", "--sound", "soul", "--beat", "1-3", "--out", "wav"}, ""},
      {{"render", "--sound", "soul", "--beat", "1-3", "--out", "x-<beat>.wav", "--midi", "m/<beat>.mid"}, ""},
      {{"render", "--sound", "soul", "--beat", "7", "--out", "x.wav", "--midi", "x.mid"}, ""},
      {{"page", "--sound", "soul", "--beat", "1-2", "--out", "p.wav"}, ""},
  };
  for (const NameCase& c : cases) {
    std::string line;
    for (const std::string_view a : c.args) line += std::string(a) + " ";
    SCOPED_TRACE(line);
    const ParseResult parsed = parse_options(c.args);
    ASSERT_TRUE(parsed.options) << parsed.error;
    const std::string error = batch_output_name_error(*parsed.options);
    if (*c.suggestion == '\0') {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_NE(error.find(c.suggestion), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace tarvoku::cli
