// Golden digests of whole beats: SHA-256 of each stem's raw floats (before
// the shell's normalisation), rendered on the synthetic bank so that new
// recordings do not move them.
//
// Changing this table is a deliberate act: a beat number must keep meaning
// the same beat. When a change to the composer or the voices is meant to
// alter beats, regenerate with
//   TARVOKU_REGENERATE_GOLDEN=1 tarvoku_core_tests --gtest_filter='Golden*'
// paste the printed rows, and say in the commit why the beats changed.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "tarvoku/generate_beat.h"
#include "lane_width.h"
#include "sha256_hex.h"
#include "test_bank.h"
#include "lanes/lane_kernels.h"

namespace tarvoku {
namespace {

struct GoldenRow {
  std::uint64_t selector;
  std::uint32_t beat;
  float host_tempo;  // 0: the beat draws its own
  float sample_rate;
  std::array<const char*, kStemCount> digests;  // Drums, Bass, Music, Voice
};

std::ostream& operator<<(std::ostream& os, const GoldenRow& r) {
  return os << "selector " << r.selector << " beat " << r.beat << " host tempo " << r.host_tempo
            << " at " << r.sample_rate << " Hz";
}

// clang-format off
const GoldenRow kGoldenRows[] = {
    {0, 1, 0.0f, 22050.0f,
     {"651e1c51d6169cb3faba35d67057ba2deb12d0634f9e09d0055b8878a3ac939f",
      "1f0c2844b820358d8b8a7f11543c0ccba1e10704514be8edeb2041bc0fbe9a7c",
      "6ad63975f989f72f03b0027221a66979b56c51dc0e57d5ed58e2ff0a3140f584",
      "bd6a7d213aa4f4e9b1d164337ff4a4eabf27fc6882d45a1dfeebc7cf36dd5736"}},
    {1, 42, 0.0f, 16000.0f,
     {"b125680ea6c28f73aa6e8162e5cb9c11f0b89bef43bfb899fbfa9354cd7e6e9b",
      "8d997fdee7f1f06a9525ec4c9349a9d219db409874687d2764789cdefd0da313",
      "b3e5ddb1d4ac24e61ebdcf0edc0bf6566f5a1de7a18453b534fbb3496cb63baa",
      "9c40c7537218842060c168843cd1208fb8ea2331a3ec9f15f8a2077a9a697b42"}},
    {2, 7, 120.0f, 22050.0f,
     {"a052eeb3526c8ccdbd7a7670f8cd8d24d9e57aac6af73b04510cdebf1f347f5c",
      "46f21f598d23efc672688a67a8ef450a2298343e0fe72a17208ae9c46ee651c4",
      "23d2bc0eb8c40242fdfd5f6560a5a3ab9d3d214562d6d7ae19aefd5fe0c72a19",
      "1e0b670823b73fd9e0c708ebb7648eb913a258a3c68bd64e6f5430518ff8895d"}},
    {3, 9999, 180.0f, 44100.0f,
     {"30c078345d07187487325731d0a736afa7eac7bd1645bcdfdbe48222a1d64113",
      "f5c0f0fc8003f72545f9517b6925605ce6266409dff0f33b2a2a802e80f6b6b6",
      "4db221a2b97dbd83546c3b1150798097d57f43ea40070baf7f1b92607582f0ab",
      "7029ee5debf18e6332d4f3713f4c735716fa01d7c573db3df3666954293fa476"}},
    {4, 300, 180.0f, 48000.0f,
     {"1d384bd417bec098fa6d03db0c2ae8eb162d094481fa5ee2b974a664d326c08e",
      "eb5290a284f8b6bbcb8b0d640cddf501b7efce0500bdc68a0a8e532ddb8dd920",
      "47acba09d3c4aedc47680ce9ab83bec4c512e7bea035c213871c61e541e12e8c",
      "cd9813c256c5fcb5772c1c01216feb5c0dda34ae559d2e2e70135693d80864ac"}},
    {5, 12, 0.0f, 16000.0f,
     {"29dc8709073211d8e48f2a09f79fc9a827568c87ff937ae10cfa9a784e73b118",
      "7e1e75a5e3bb57c89fb14ef9bd563aeedfadc595c21ce2cadd633ad5e4ae320f",
      "ec7bab2e71813b160a106671d08f2584604905b10b30f4054fb135389fd87b1c",
      "d4fb0e68888a398522094d07a95d9d2a0d8e9c7aa8b9252d1c59f2bd304912a3"}},
    {6, 2024, 150.0f, 22050.0f,
     {"1d37b21238bd6c734c940aae6f4ba3041f4b6ce603c70fd30d5b27a3659099b9",
      "97d9f0ae386bd8585185239eb3914053b21b243fb485fa4d8a14bbe66df1a8c2",
      "573e568e0fb6c7514ed69e1feaca24c77414dfcb76c8e615c5cd3e0a67e2ac9b",
      "a99dcaa2c047d9fb191bacc20d20e1d1a64c80e8af5d33009f4eb14cc5f9321c"}},
    {7, 1, 0.0f, 16000.0f,
     {"1b18403499bfaef984190a9b61e5758ce8fbdbe582ccb4ed1c7addeeeee95652",
      "cbb0ddd47fb2f6873a66b0eb2be5acf4fb80cbef74b8d1a0d85cd05ee571edea",
      "ebfb3741d4fea60cb79d30b41ab48b21a0bb433f5e7f8f656a55d01718c1247a",
      "b1dc8040f9de3c237a3f545e585f4732214ea73413c8392afed35aa2d83d74ac"}},
};
// clang-format on

std::string sha256_hex(const std::vector<float>& samples) {
  static_assert(sizeof(float) == 4);
  return test::sha256_hex(samples.data(), samples.size() * sizeof(float));
}

bool regenerating() {
  const char* flag = std::getenv("TARVOKU_REGENERATE_GOLDEN");
  return flag != nullptr && std::string(flag) == "1";
}

const SampleBank& golden_bank() {
  static const SampleBank bank = test::make_synthetic_bank();
  return bank;
}

BeatRequest request_of(const GoldenRow& row) {
  BeatRequest request{row.selector, row.beat, std::nullopt, row.sample_rate};
  if (row.host_tempo > 0.0f) request.host_tempo = row.host_tempo;
  return request;
}

// Every row renders with the kernels' eight-lane forms (where the processor
// has them) and with their four-lane forms: both must give the same bits.
struct GoldenCase {
  GoldenRow row;
  bool wide;
};

std::ostream& operator<<(std::ostream& os, const GoldenCase& c) {
  return os << c.row << (c.wide ? ", wide lanes" : ", four lanes");
}

std::vector<GoldenCase> golden_cases() {
  std::vector<GoldenCase> cases;
  for (bool wide : {true, false}) {
    for (const GoldenRow& row : kGoldenRows) cases.push_back({row, wide});
  }
  return cases;
}

using test::LaneWidth;

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, StemsMatchTheirDigests) {
  const GoldenRow& row = GetParam().row;
  const LaneWidth width(GetParam().wide);
  if (GetParam().wide && detail::lane_kernels().lanes != 8) GTEST_SKIP() << "no eight-lane kernels here";
  // One thread: this suite is not run under ThreadSanitizer, and the digests
  // do not depend on the thread count (GenerateBeatThreaded checks that).
  RenderOptions options;
  options.threads = 1;
  const GeneratedBeat beat = generate_beat(golden_bank(), request_of(row), options);
  std::array<std::string, kStemCount> digests;
  for (std::size_t s = 0; s < kStemCount; ++s) digests[s] = sha256_hex(beat.stems[s]);

  if (regenerating() && GetParam().wide) {
    std::printf(
        "    {%llu, %u, %.1ff, %.1ff,\n     {\"%s\",\n      \"%s\",\n      \"%s\",\n      "
        "\"%s\"}},\n",
        static_cast<unsigned long long>(row.selector), row.beat, row.host_tempo, row.sample_rate,
        digests[0].c_str(), digests[1].c_str(), digests[2].c_str(), digests[3].c_str());
    GTEST_SKIP() << "regenerating: the printed row replaces the table's";
  }
  if (regenerating()) {
    GTEST_SKIP() << "regenerating";
  }
  for (std::size_t s = 0; s < kStemCount; ++s) {
    EXPECT_EQ(digests[s], row.digests[s])
        << kStemNames[s] << " of selector " << row.selector << " beat " << row.beat;
  }
}

INSTANTIATE_TEST_SUITE_P(Beats, Golden, ::testing::ValuesIn(golden_cases()));

}  // namespace
}  // namespace tarvoku
