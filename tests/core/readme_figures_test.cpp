// The README's figures for the embedded set follow the files: the decode
// row's sample count and bit rate, and the packed size, are read from the
// README and compared with the set compiled in.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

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

// The text between `before` (its first place from `from`) and the next
// `after`; nullopt when either is missing. Plain search, no regular
// expressions: GCC's std::regex warns falsely under the sanitizers.
std::optional<std::string> between(const std::string& text, std::string_view before,
                                   std::string_view after, std::size_t from = 0) {
  const std::size_t start = text.find(before, from);
  if (start == std::string::npos) return std::nullopt;
  const std::size_t begin = start + before.size();
  const std::size_t end = text.find(after, begin);
  if (end == std::string::npos) return std::nullopt;
  return text.substr(begin, end - begin);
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
  const std::string decode_row = "| `decode_samples`, embedded set (";
  const auto samples = between(text, decode_row, " samples, ");
  ASSERT_TRUE(samples) << "no decode row in the README";
  EXPECT_EQ(*samples, spaced(decoded->size()));
  const auto rate = between(text, " samples, ", " bits/sample)", text.find(decode_row));
  ASSERT_TRUE(rate);
  EXPECT_EQ(*rate, bits);
  const auto packed = between(text, "| embedded sample set, packed | ", " bytes |");
  ASSERT_TRUE(packed) << "no packed size in the README";
  EXPECT_EQ(*packed, spaced(stream.size()));
}

}  // namespace
}  // namespace tarvoku
