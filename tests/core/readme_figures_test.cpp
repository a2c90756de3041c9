// The README's figures for the embedded set follow the files: the decode
// row's sample count and bit rate, and the packed size, are read from the
// README and compared with the set compiled in.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "tarvoku/embedded_assets.h"
#include "tarvoku/sample_codec.h"

namespace tarvoku {
namespace {

std::string readme() {
  std::ifstream in(std::string(TARVOKU_SOURCE_DIR) + "/README.md");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// "4 158 668" as the README writes large numbers.
std::string spaced(std::size_t value) {
  std::string digits = std::to_string(value);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, " ");
  return digits;
}

TEST(ReadmeFigures, TheDecodeRowAndPackedSizeAreTheEmbeddedSets) {
  const auto stream = embedded_sample_data();
  if (stream.empty()) GTEST_SKIP() << "this build embeds no recordings";
  const auto decoded = decode_samples(stream);
  ASSERT_TRUE(decoded);
  char bits[16];
  std::snprintf(bits, sizeof bits, "%.2f", double(stream.size()) * 8.0 / double(decoded->size()));

  const std::string text = readme();
  ASSERT_FALSE(text.empty());
  std::smatch row;
  ASSERT_TRUE(std::regex_search(text, row, std::regex(R"(\| `decode_samples`, embedded set \(([0-9 ]+) samples, ([0-9.]+) bits/sample\))")));
  EXPECT_EQ(row[1].str(), spaced(decoded->size()));
  EXPECT_EQ(row[2].str(), bits);
  ASSERT_TRUE(std::regex_search(text, row, std::regex(R"(\| embedded sample set, packed \| ([0-9 ]+) bytes \|)")));
  EXPECT_EQ(row[1].str(), spaced(stream.size()));
}

}  // namespace
}  // namespace tarvoku
