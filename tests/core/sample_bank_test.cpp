// The sample bank: the embedded manifest, parsing of its rows, and look-up by
// name and by pitch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tarvoku/embedded_assets.h"
#include "tarvoku/sample_bank.h"
#include "tarvoku/sample_codec.h"
#include "tarvoku/sample_packer.h"
#include "test_bank.h"

namespace tarvoku {
namespace {

// Handed to parse_manifest as the sample count, so the manifest can be parsed without decoding any
// audio. Rows whose offset plus length pass this number would be dropped.
constexpr std::uint64_t kEmbeddedCount = 3818539;

// Leaves samples empty, so the offsets in these entries must not be used to index audio. That is
// enough for the look-up tests, which compare names, offsets and pitches.
SampleBank manifest_only_bank() {
  SampleBank bank;
  bank.entries = parse_manifest(embedded_manifest(), kEmbeddedCount);
  return bank;
}

// The text and the expected entries order their fields differently: a row reads name, pitch,
// offset, length, while SampleEntry is filled as name, offset, length, pitch. So "b 1 2 3" is
// expected as {"b", 2, 3, 1.0f}.
struct ManifestCase {
  std::string name;
  std::string text;
  std::uint64_t sample_count;
  std::vector<SampleEntry> expected;
};

// A row is kept when offset plus length is at most the sample count. With a count of 10, "4 7"
// ends at 11 and goes, while "4 6" ends at 10 and stays. The sum must not wrap:
// 18446744073709551615 + 2 would become 1 in 64 bits and pass the check by mistake.
std::vector<ManifestCase> manifest_cases() {
  // Beyond the end of every row these cases expect to keep, so such rows are not lost to the range
  // check.
  const std::uint64_t big = 1000;
  return {
      {"crlf_row_keeps_no_carriage_return", "kick 0 0 10\r\nsnare 0 10 5\r\n", big,
       {{"kick", 0, 10, 0.0f}, {"snare", 10, 5, 0.0f}}},
      {"three_fields_skipped", "a 1 2\nb 1 2 3", big, {{"b", 2, 3, 1.0f}}},
      {"empty_and_blank_lines_skipped", "\n  \t\n\r\nx 2 0 1\n\n", big, {{"x", 0, 1, 2.0f}}},
      {"no_final_line_feed", "x 1 0 1\ny 2 1 1", big, {{"x", 0, 1, 1.0f}, {"y", 1, 1, 2.0f}}},
      {"extra_fields_ignored", "x 1 0 1 tail words", big, {{"x", 0, 1, 1.0f}}},
      {"leading_and_trailing_whitespace", "   x\t 1  0\t1   ", big, {{"x", 0, 1, 1.0f}}},
      {"plus_sign_on_integers", "x 1 +7 +0", big, {{"x", 7, 0, 1.0f}}},
      {"minus_sign_on_integer_skipped", "x 1 -7 1\ny 1 1 -0\nz 1 1 1", big, {{"z", 1, 1, 1.0f}}},
      {"bare_signs_skipped", "x 1 + 1\ny 1 - 1\nz 1 ++1 1\nw 1 1 1", big, {{"w", 1, 1, 1.0f}}},
      {"exponent_or_fraction_in_integer_skipped", "x 1 1e3 1\ny 1 5.0 1\nz 1 0x10 1\nw 1 12 1", big,
       {{"w", 12, 1, 1.0f}}},
      {"u64_limit_and_overflow",
       "max 1 18446744073709551615 0\nover 1 18446744073709551616 0\nzeros 1 "
       "000000000000000000000000000042 0",
       std::numeric_limits<std::uint64_t>::max(),
       {{"max", 18446744073709551615u, 0, 1.0f}, {"zeros", 42, 0, 1.0f}}},
      {"sum_overflow_does_not_wrap", "x 1 18446744073709551615 2\ny 1 0 5", 10, {{"y", 0, 5, 1.0f}}},
      {"row_past_sample_count_dropped", "a 1 0 4\nb 1 4 7\nc 1 4 6", 10,
       {{"a", 0, 4, 1.0f}, {"c", 4, 6, 1.0f}}},
      {"row_ending_exactly_at_count_kept", "a 1 0 10", 10, {{"a", 0, 10, 1.0f}}},
      {"float_syntax", "a -1.5 0 1\nb +2.25 0 1\nc 6.4e1 0 1\nd .5 0 1\ne 7. 0 1\nf 1E-1 0 1", big,
       {{"a", 0, 1, -1.5f},
        {"b", 0, 1, 2.25f},
        {"c", 0, 1, 64.0f},
        {"d", 0, 1, 0.5f},
        {"e", 0, 1, 7.0f},
        {"f", 0, 1, 0.1f}}},
      {"bad_pitch_skipped", "a abc 0 1\nb 1.5x 0 1\nc +-1 0 1\nd 1..2 0 1\ne 3 0 1", big,
       {{"e", 0, 1, 3.0f}}},
      {"non_finite_pitch_skipped", "a nan 0 1\nb inf 0 1\nc -infinity 0 1\nd 1e39 0 1\ne 1e-50 0 1\nf 0 0 1",
       big, {{"f", 0, 1, 0.0f}}},
      // Halfway between 1 and the next float, plus a hair: read straight to
      // 32 bits it rounds up; by way of a double it would tie to 1.0.
      {"pitch_rounds_once_to_float", "a 1.00000005960464477539062501 0 1", big,
       {{"a", 0, 1, 1.00000011920928955078125f}}},
      {"unicode_whitespace_separates",
       "a\xC2\xA0" "1\xE3\x80\x80" "2\xE2\x80\x83" "3\n"
       "b\v1\f2\xE2\x80\xA8\xE2\x80\xAF" "3\n"
       "c\xC2\x85" "1\xE1\x9A\x80" "2\xE2\x81\x9F" "3",
       big, {{"a", 2, 3, 1.0f}, {"b", 2, 3, 1.0f}, {"c", 2, 3, 1.0f}}},
      // Other multi-byte characters, and stray bytes, belong to the name.
      {"non_whitespace_bytes_stay_in_the_name", "caf\xC3\xA9 1 0 1\n\xE2\x80\x8Bz 1 0 1\n\xC2 1 0 1",
       big, {{"caf\xC3\xA9", 0, 1, 1.0f}, {"\xE2\x80\x8Bz", 0, 1, 1.0f}, {"\xC2", 0, 1, 1.0f}}},
      {"carriage_return_inside_a_line_is_whitespace", "a\r1 0 1\rjunk\r\n", big, {{"a", 0, 1, 1.0f}}},
      {"only_one_carriage_return_dropped", "a 1 0 1\r\r\n", big, {{"a", 0, 1, 1.0f}}},
      {"empty_text", "", big, {}},
  };
}

class SampleBankManifestCases : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(SampleBankManifestCases, ParsesTheRowsThatFit) {
  const ManifestCase& c = GetParam();
  const auto entries = parse_manifest(c.text, c.sample_count);
  // Stops the test on a size mismatch, since the loop indexes both vectors with the same i.
  ASSERT_EQ(entries.size(), c.expected.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].name, c.expected[i].name);
    EXPECT_EQ(entries[i].offset, c.expected[i].offset);
    EXPECT_EQ(entries[i].length, c.expected[i].length);
    // Compared exactly, not within a tolerance: the rounding case differs from 1.0f by a single
    // float step, which a tolerance could hide.
    EXPECT_EQ(entries[i].root_pitch, c.expected[i].root_pitch);
  }
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, SampleBankManifestCases, ::testing::ValuesIn(manifest_cases()),
                         [](const auto& info) { return info.param.name; });

// The result holds pointers into bank.entries, so the bank has to outlive it and its entries must
// not be reallocated meanwhile.
TEST(SampleBankLookup, EntriesNamedMatchesExactBytesInManifestOrder) {
  const SampleBank bank = manifest_only_bank();
  const auto kicks = entries_named(bank, "kick");
  ASSERT_EQ(kicks.size(), 2u);
  EXPECT_EQ(kicks[0]->offset, 3036800u);
  EXPECT_EQ(kicks[1]->offset, 3048000u);
  EXPECT_EQ(kicks[0], &bank.entries[50]);  // references into the bank itself
  EXPECT_EQ(entries_named(bank, "chop").size(), 9u);
  EXPECT_EQ(entries_named(bank, "piano").size(), 8u);
  // Near misses in letter case, a prefix, a longer word and a trailing blank: the match neither
  // folds case, trims nor accepts part of a name.
  for (const char* missing : {"Kick", "kic", "kicks", "kick ", "", "KICK"}) {
    SCOPED_TRACE(missing);
    EXPECT_TRUE(entries_named(bank, missing).empty());
  }
}

TEST(SampleBankLookup, NearestEntryByPitch) {
  const SampleBank bank = manifest_only_bank();
  struct Case {
    const char* name;
    float pitch;
    float expected_root;
  };
  const Case cases[] = {
      {"ooh", 61.5f, 59.0f},  // 2.5 against 2.5: the earlier row
      {"ooh", 62.0f, 64.0f},
      {"ooh", -100.0f, 59.0f},
      {"timp", 36.0f, 37.3f},  // listed last, yet nearest
      {"timp", 40.0f, 41.6f},
      {"timp", 35.5f, 34.5f},
      {"bass", 100.0f, 37.0f},
      {"kick", 60.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.pitch));
    const SampleEntry* found = nearest_entry(bank, c.name, c.pitch);
    // Has to be fatal, because the next lines dereference the pointer.
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, c.name);
    EXPECT_EQ(found->root_pitch, c.expected_root);
  }
  // Equal distances between rows of the same pitch keep the first: the kicks.
  EXPECT_EQ(nearest_entry(bank, "kick", 0.0f)->offset, 3036800u);
  // A name without an exact match, or a bank without entries, gives a null pointer, so callers
  // must test the result.
  EXPECT_EQ(nearest_entry(bank, "Ooh", 60.0f), nullptr);
  EXPECT_EQ(nearest_entry(SampleBank{}, "ooh", 60.0f), nullptr);
}

// The eight decoded samples set the limit for the rows: b ends at 3 + 5 = 8 and is kept, c ends at
// 3 + 6 = 9 and is dropped. Division by 32768 makes -32768 exactly -1, while 32767 stays just
// below 1.
TEST(SampleBankMake, ParsesTheManifestAgainstTheDecodedCount) {
  const std::vector<std::int32_t> ints{0, 100, -100, 32767, -32768, 5, 0, 0};
  const auto encoded = pack_samples(ints);
  const SampleBank bank = make_sample_bank(encoded, "a 60 0 3\nb 0 3 5\nc 0 3 6");
  ASSERT_EQ(bank.samples.size(), ints.size());
  EXPECT_EQ(bank.samples[3], 32767.0f / 32768.0f);
  EXPECT_EQ(bank.samples[4], -1.0f);
  ASSERT_EQ(bank.entries.size(), 2u);
  EXPECT_EQ(bank.entries[1].name, "b");
  EXPECT_EQ(bank.rate, 32000.0f);
}

TEST(SampleBankMake, UndecodableStreamGivesAnEmptyBank) {
  // Two bytes cannot hold the four-byte header, so decoding fails. The row has length 0 at offset
  // 0 and would fit even a count of zero, so the empty entries show that the manifest is not
  // applied after a failed decode.
  const std::vector<std::uint8_t> short_stream{1, 0};
  const SampleBank bank = make_sample_bank(short_stream, "a 0 0 0\n");
  EXPECT_TRUE(bank.samples.empty());
  EXPECT_TRUE(bank.entries.empty());
  EXPECT_EQ(bank.rate, 32000.0f);
}

TEST(SampleBankSynthetic, FollowsTheManifestAtAScaledLength) {
  const SampleBank bank = test::make_synthetic_bank(0.05);
  const auto rows = parse_manifest(embedded_manifest(), kEmbeddedCount);
  ASSERT_EQ(bank.entries.size(), rows.size());
  // End of the previous region, which must be the offset of the next: regions follow each other
  // without gaps.
  std::uint64_t next = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const SampleEntry& e = bank.entries[i];
    SCOPED_TRACE(e.name + " #" + std::to_string(i));
    EXPECT_EQ(e.name, rows[i].name);
    EXPECT_EQ(e.root_pitch, rows[i].root_pitch);
    EXPECT_EQ(e.offset, next);
    // Lengths are scaled, rounded and held to at least 64 samples. At 0.05, a length of 11200
    // becomes 560, while 1000 would become 50 and is raised to 64.
    EXPECT_EQ(e.length, std::max<std::uint64_t>(64, static_cast<std::uint64_t>(std::llround(rows[i].length * 0.05))));
    next = e.offset + e.length;
    float peak = 0.0f;
    for (std::uint64_t j = e.offset; j < next; ++j) {
      const float s = bank.samples[j];
      peak = std::max(peak, std::fabs(s));
      // Each sample must be a whole multiple of 1/32768, as a decoded 16-bit sample is.
      // Multiplying by a power of two is exact in float, so equality can be asked for.
      ASSERT_EQ(s * 32768.0f, std::round(s * 32768.0f)) << "sample " << j;
    }
    EXPECT_NEAR(peak, 0.9f, 0.001f);
    EXPECT_EQ(bank.samples[next - 1], 0.0f);
  }
  // The last region ends where the buffer ends, so no samples are left over.
  EXPECT_EQ(bank.samples.size(), next);
  // Deterministic: a second bank is identical.
  EXPECT_EQ(test::make_synthetic_bank(0.05).samples, bank.samples);
}

TEST(SampleBankSynthetic, PitchedRegionsSoundAtTheirRoot) {
  const SampleBank bank = test::make_synthetic_bank(0.1);
  const SampleEntry* a = nearest_entry(bank, "vln", 72.0f);
  ASSERT_NE(a, nullptr);
  // The fundamental of root ~72 (523 Hz) at 32000 Hz: ~61.2 samples per
  // period. Find the autocorrelation peak between 40 and 90 samples.
  const float* s = bank.samples.data() + a->offset;
  const std::size_t n = static_cast<std::size_t>(a->length) / 2;
  std::size_t best_lag = 0;
  double best = -1e30;
  // The range brackets one period of about 61 samples but not two, about 122, so a multiple of the
  // period cannot win.
  for (std::size_t lag = 40; lag <= 90; ++lag) {
    double acc = 0.0;
    // The bound keeps s[i + lag] inside the first half of the region. Longer lags sum slightly
    // fewer products, and the sums are not normalised.
    for (std::size_t i = 0; i + lag < n; ++i) {
      acc += static_cast<double>(s[i]) * s[i + lag];
    }
    if (acc > best) {
      best = acc;
      best_lag = lag;
    }
  }
  // Equal temperament with pitch 69 at 440 Hz: pitch 72 is 440 * 2^(3/12), about 523.25 Hz, or
  // 61.2 samples. The lag is a whole number, hence the tolerance of one sample.
  const double period = 32000.0 / (440.0 * std::exp2((a->root_pitch - 69.0) / 12.0));
  EXPECT_NEAR(static_cast<double>(best_lag), period, 1.0);
}

// An empty region takes no samples, so b and c share offset 2, and b still keeps its entry.
TEST(SampleBankSynthetic, MakeBankLaysRegionsBackToBack) {
  const SampleBank bank = test::make_bank({{"a", 60.0f, {0.5f, 0.25f}}, {"b", 0.0f, {}}, {"c", 1.0f, {-1.0f}}});
  ASSERT_EQ(bank.entries.size(), 3u);
  EXPECT_EQ(bank.samples, (std::vector<float>{0.5f, 0.25f, -1.0f}));
  EXPECT_EQ(bank.entries[1].offset, 2u);
  EXPECT_EQ(bank.entries[1].length, 0u);
  EXPECT_EQ(bank.entries[2].offset, 2u);
  EXPECT_EQ(bank.entries[2].root_pitch, 1.0f);
  EXPECT_EQ(bank.rate, 32000.0f);
}

}  // namespace
}  // namespace tarvoku
