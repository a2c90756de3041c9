// Seek tables: decoding between their points gives the floats of one pass,
// for any spacing and thread count; a table that is not the stream's is
// found out and the stream decoded from the start; the table's bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tarvoku/sample_codec.h"
#include "tarvoku/sample_packer.h"

namespace tarvoku {
namespace {

// Checks packed samples decoded in parts from a seek table against the floats of a single pass.
// Signals are made here, packed, searched for points at a given spacing and decoded with that
// table on several thread counts. Other tests pin what a point holds, damage a good table in one
// place at a time, and take a table to bytes and back. Wrong tables must still end in the right
// floats, while a broken stream or malformed table bytes must give no result.
std::vector<std::int32_t> noise(std::size_t n, std::uint32_t seed, int amplitude) {
  std::vector<std::int32_t> out;
  for (std::size_t i = 0; i < n; ++i) {
    // Xorshift maps zero to zero, so a seed of 0 would give the same sample throughout; callers
    // pass nonzero seeds.
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    // For amplitude 300 the remainder runs from 0 to 599, so the samples run from -300 to 299.
    out.push_back(static_cast<std::int32_t>(seed % (2u * amplitude)) - amplitude);
  }
  return out;
}

// Rounds up to blocks of 256: 257 samples make (257 + 255) / 256 = 2 blocks, and none make 0.
std::size_t blocks_of(std::size_t n) { return (n + 255) / 256; }

TEST(SeekTableThreaded, PartsDecodedSideBySideAreTheOnePassFloats) {
  struct Signal {
    const char* name;
    std::vector<std::int32_t> samples;
  };
  std::vector<std::int32_t> extremes;
  for (int i = 0; i < 256 * 7 + 3; ++i) extremes.push_back(i % 2 == 0 ? 32767 : -32768);  // escapes
  const std::vector<Signal> signals = {
      {"quiet noise, a short last block", noise(256 * 20 + 17, 7, 300)},
      {"loud noise, whole blocks", noise(256 * 24, 11, 32767)},
      {"alternating extremes", extremes},
      {"one block", noise(256, 5, 1000)},
      {"one sample", {-32768}},
      {"none", {}},
  };
  for (const Signal& signal : signals) {
    const std::vector<std::uint8_t> packed = pack_samples(signal.samples);
    const auto one_pass = decode_samples(packed);
    ASSERT_TRUE(one_pass.has_value());
    for (const std::uint32_t spacing : {1u, 3u, 8u, 64u}) {
      const SeekTable table = find_seek_points(packed, spacing);
      const std::size_t blocks = blocks_of(signal.samples.size());
      // The first block gets no point, hence blocks - 1: 21 blocks at spacing 3 give 20 / 3 = 6
      // points. An empty stream is taken out first, since 0 - 1 would wrap round in an unsigned
      // type.
      EXPECT_EQ(table.points.size(), blocks == 0 ? 0 : (blocks - 1) / spacing) << signal.name;
      for (const unsigned threads : {1u, 4u, 0u}) {
        SCOPED_TRACE(std::string(signal.name) + ", spacing " + std::to_string(spacing) + ", threads " +
                     std::to_string(threads));
        const auto by_parts = decode_samples(packed, table, threads);
        ASSERT_TRUE(by_parts.has_value());
        EXPECT_EQ(*by_parts, *one_pass);
      }
    }
  }
}

// Silence codes as k = 0 and one zero bit a sample: the second block starts
// 5 + 256 bits after the header.
TEST(SeekTable, APointIsTheBlocksFirstBitAndThePredictorThere) {
  const std::vector<std::uint8_t> silence = pack_samples(std::vector<std::int32_t>(512, 0));
  EXPECT_EQ(find_seek_points(silence, 1).points, (std::vector<SeekPoint>{{32 + 5 + 256, 0, 0}}));

  std::vector<std::int32_t> ramp;
  for (int i = 0; i < 600; ++i) ramp.push_back(i - 300);
  const SeekTable table = find_seek_points(pack_samples(ramp), 1);
  // 600 samples fill two blocks and part of a third; the second and third get a point.
  ASSERT_EQ(table.points.size(), 2u);
  // The predictor holds the last two samples of the block before, as the
  // integers' 32-bit patterns.
  EXPECT_EQ(table.points[0].prev, static_cast<std::uint32_t>(255 - 300));
  EXPECT_EQ(table.points[0].before, static_cast<std::uint32_t>(254 - 300));
  EXPECT_EQ(table.points[1].prev, static_cast<std::uint32_t>(511 - 300));
  EXPECT_LT(table.points[0].bit, table.points[1].bit);
}

TEST(SeekTableThreaded, ATableThatIsNotTheStreamsStillGivesTheStreamsFloats) {
  const std::vector<std::int32_t> samples = noise(256 * 40 + 100, 3, 4000);
  const std::vector<std::uint8_t> packed = pack_samples(samples);
  const std::vector<float> one_pass = *decode_samples(packed);
  const SeekTable good = find_seek_points(packed, 4);
  // 10340 samples make 41 blocks, so spacing 4 gives 40 / 4 = 10 points. The edits below index up
  // to points[9] and rely on this count.
  ASSERT_EQ(good.points.size(), 10u);
  const std::vector<std::int32_t> other_samples = noise(samples.size(), 4, 4000);  // as long, other bits
  struct Case {
    const char* what;
    SeekTable table;
  };
  std::vector<Case> cases;
  const auto changed = [&](const char* what, auto&& change) {
    // Works on a copy, so that edits do not pile up and each changed table differs from the good
    // one by its own edit alone.
    SeekTable t = good;
    change(t);
    cases.push_back({what, t});
  };
  changed("a bit one later", [](SeekTable& t) { t.points[5].bit += 1; });
  changed("a bit one earlier", [](SeekTable& t) { t.points[9].bit -= 1; });
  changed("prev off", [](SeekTable& t) { t.points[0].prev ^= 1; });
  changed("before off", [](SeekTable& t) { t.points[3].before ^= 0x80000000u; });
  changed("a point missing", [](SeekTable& t) { t.points.pop_back(); });
  changed("another spacing", [](SeekTable& t) { t.spacing = 5; });
  changed("spacing 0", [](SeekTable& t) { t.spacing = 0; });
  changed("points not rising", [](SeekTable& t) { std::swap(t.points[1], t.points[2]); });
  changed("a bit past the end", [&](SeekTable& t) { t.points[9].bit = std::uint64_t{packed.size()} * 8 + 9; });
  changed("a bit in the header", [](SeekTable& t) { t.points[0].bit = 3; });
  cases.push_back({"another stream's table", find_seek_points(pack_samples(other_samples), 4)});
  cases.push_back({"no points", SeekTable{4, {}}});
  for (const Case& c : cases) {
    const auto decoded = decode_samples(packed, c.table, 0);
    ASSERT_TRUE(decoded.has_value()) << c.what;
    EXPECT_EQ(*decoded, one_pass) << c.what;
  }
  // Two bytes cannot hold the 32-bit header, so starting again from the beginning does not help
  // either and the decode reports failure.
  EXPECT_FALSE(decode_samples(std::vector<std::uint8_t>{1, 0}, good, 0).has_value());
}

TEST(SeekTable, BytesRoundTripAndMalformedOnesAreRefused) {
  const SeekTable table = find_seek_points(pack_samples(noise(256 * 9, 9, 2000)), 2);
  ASSERT_EQ(table.points.size(), 4u);
  const std::vector<std::uint8_t> bytes = seek_table_bytes(table);
  // 12 bytes come before the points and each point takes 16, which makes 76 here.
  EXPECT_EQ(bytes.size(), 12u + 16u * 4u);
  EXPECT_EQ(parse_seek_table(bytes), table);
  EXPECT_EQ(parse_seek_table(seek_table_bytes(SeekTable{7, {}})), (SeekTable{7, {}}));

  std::vector<std::vector<std::uint8_t>> malformed;
  malformed.push_back({});
  malformed.push_back(std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1));  // short a byte
  malformed.push_back(bytes);
  malformed.back().push_back(0);  // a byte over
  malformed.push_back(bytes);
  malformed.back()[0] = 'X';  // not its magic
  malformed.push_back(seek_table_bytes(SeekTable{0, {}}));  // spacing 0
  // The malformed inputs are 0, 75, 77, 76 and 12 bytes long, all different, so the printed size
  // tells which one was accepted.
  for (const auto& m : malformed) EXPECT_FALSE(parse_seek_table(m).has_value()) << m.size() << " bytes";
}

}  // namespace
}  // namespace tarvoku
