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

#include "generate_beat.h"
#include "sha256_hex.h"
#include "test_bank.h"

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
     {"d230d98813e4cf030f629684984fd10d729bd09ad7118ae817ebb3261c0774c3",
      "7bdf2f64c31fc3dfeb178ba9f42ab385aced9b7bb4d0ae095a7d92c54071e22b",
      "6ad63975f989f72f03b0027221a66979b56c51dc0e57d5ed58e2ff0a3140f584",
      "8064ab34d2051747ceade3c8817f47ef53d393b657d0671b1f644b04a646516b"}},
    {1, 42, 0.0f, 16000.0f,
     {"e73d2178948c44049f06f39f067008ade6a41b7b48ad7f7fa9e3c4a467491021",
      "f45a0534fb8aca53265c6ea155b79edc461b41cc09677a918c89d5babf7d5f69",
      "b3e5ddb1d4ac24e61ebdcf0edc0bf6566f5a1de7a18453b534fbb3496cb63baa",
      "592aee41d746b8c00c43880c2624d71bc5ee43101dbc2e08d06b4be7e8a82d57"}},
    {2, 7, 120.0f, 22050.0f,
     {"aefe694b295c04a0b2904e1ddcbfd22c71cd75f37fc4f5c221eae6e10be74b99",
      "6ceeed9a40aaf724ea77cac23aa5a4cbabad2929c418d3a718b147ff7ad5f6d9",
      "d04124b6272af23a000c5d8ff78f44208baff9e09b2d3c82c2dc721c3603f12c",
      "1dd98c6281a6d9371fdad45ccb7c5f3b71a25c2ad9ff83859e535067f13e9b93"}},
    {3, 9999, 180.0f, 44100.0f,
     {"2596c10f13935f2715d6c71153e8575f757138961b28003e4bdf8bef5aff48e1",
      "c5025f245689b03c711aa8339aa31f1264759b50b933dc986d1b6a772a65831c",
      "831e713a687a8f08b70ff3582e86d803b78d773b4302169cff8fe4571a3001cf",
      "7029ee5debf18e6332d4f3713f4c735716fa01d7c573db3df3666954293fa476"}},
    {4, 300, 180.0f, 48000.0f,
     {"c658aa9c788dbb2404e1c5a2a1b82e44a3ed95cc2015ee1d284432e557623488",
      "13ae6abffe95e33c3902decbe201b94b12e21b6d3abbb253e122ca2222c4f454",
      "c4c865a599182ba7e17ecf58f477c30c8b01a7edc8a8e56673f5b485dc862d1e",
      "bd80727247411a1ba9d3e88f09390f408c98dfe4794b3fd09ba52d0dd07af5d1"}},
    {5, 12, 0.0f, 16000.0f,
     {"21885ddaae43b21458a3dbf0e19477c3eeb82447b2623cd5e5a34be1b8d952f2",
      "344683f66273b244367ef80afbda19d2dd36c14b759114d7c5606ef2445461d6",
      "c8345efd6189d57a3d3b52ae2ee19a25715044999d4161f73a1fbe404cd038ce",
      "4502199bba9532451eb655f992770be22f2c44f6a391032d0d757d5faa943694"}},
    {6, 2024, 150.0f, 22050.0f,
     {"90a6f1d4716fbb4af31baeb76060b2959d6a85e87816752fba5445fc92d15ccf",
      "d369cc7bd99614ae2f10885fa607a6faea7659a2db018aaaae0a64f7695ffba4",
      "573e568e0fb6c7514ed69e1feaca24c77414dfcb76c8e615c5cd3e0a67e2ac9b",
      "18f4df158407d0a288278cae338fdce6b83f36fe57c613fd6dca8176e1a68eef"}},
    {7, 1, 0.0f, 16000.0f,
     {"4bc917ef8e85fdc6ecd50a90549136a240b181d69915dca474be2b74b4dc25c2",
      "7abce06784eb17da05efe4cf0f1f9a1a08aa06259ddf8f8ed6911cdf7d8e425d",
      "ebfb3741d4fea60cb79d30b41ab48b21a0bb433f5e7f8f656a55d01718c1247a",
      "cc5ebe846f35119cc72127642ec40ec574e68a909655cb8066135bc217e7cba7"}},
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

class Golden : public ::testing::TestWithParam<GoldenRow> {};

TEST_P(Golden, StemsMatchTheirDigests) {
  const GoldenRow& row = GetParam();
  // One thread: this suite is not run under ThreadSanitizer, and the digests
  // do not depend on the thread count (GenerateBeatThreaded checks that).
  RenderOptions options;
  options.threads = 1;
  const GeneratedBeat beat = generate_beat(golden_bank(), request_of(row), options);
  std::array<std::string, kStemCount> digests;
  for (std::size_t s = 0; s < kStemCount; ++s) digests[s] = sha256_hex(beat.stems[s]);

  if (regenerating()) {
    std::printf(
        "    {%llu, %u, %.1ff, %.1ff,\n     {\"%s\",\n      \"%s\",\n      \"%s\",\n      "
        "\"%s\"}},\n",
        static_cast<unsigned long long>(row.selector), row.beat, row.host_tempo, row.sample_rate,
        digests[0].c_str(), digests[1].c_str(), digests[2].c_str(), digests[3].c_str());
    GTEST_SKIP() << "regenerating: the printed row replaces the table's";
  }
  for (std::size_t s = 0; s < kStemCount; ++s) {
    EXPECT_EQ(digests[s], row.digests[s])
        << kStemNames[s] << " of selector " << row.selector << " beat " << row.beat;
  }
}

INSTANTIATE_TEST_SUITE_P(Beats, Golden, ::testing::ValuesIn(kGoldenRows));

}  // namespace
}  // namespace tarvoku
