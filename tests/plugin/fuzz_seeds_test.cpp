// The fuzzers' seeds start them at every form their inputs take: a saved
// state sets each parameter through each typed value it accepts, under an
// object, an array and the CLAP container, and some are refused; text seeds
// target every parameter, and each kind of parameter has a seed it accepts
// and one it refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "instrument_params.h"
#include "saved_state.h"

namespace tarvoku {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> seeds(const char* fuzzer) {
  std::vector<std::string> contents;
  for (const auto& e : fs::directory_iterator(fs::path(TARVOKU_SOURCE_DIR) / "fuzz" / "seeds" / fuzzer)) {
    std::ifstream in(e.path(), std::ios::binary);
    contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return contents;
}

// The document a seed holds: as it is, or inside the CLAP container (a
// little-endian 64-bit byte count first).
std::string document_of(const std::string& seed, bool* in_container) {
  *in_container = false;
  if (seed.size() < 8 || seed[0] == '{' || seed[0] == '[') return seed;
  std::uint64_t size = 0;
  for (int i = 0; i < 8; ++i) size |= std::uint64_t(std::uint8_t(seed[std::size_t(i)])) << (8 * i);
  *in_container = size == seed.size() - 8;
  return seed.substr(8);
}

TEST(FuzzSeeds, SavedStatesReachEveryTypedValueOfEveryParameter) {
  // (parameter, typed value) pairs the loader accepts.
  const std::vector<std::pair<std::string, std::string>> forms = {
      {"sound", "i32"}, {"sound", "string"}, {"beat", "i32"},  {"drums", "f32"},
      {"bass", "f32"},  {"music", "f32"},    {"voice", "f32"},
  };
  std::set<std::pair<std::string, std::string>> reached;
  std::set<std::string> roots;
  bool refused = false;
  for (const std::string& seed : seeds("fuzz_load_state")) {
    bool in_container = false;
    const std::string document = document_of(seed, &in_container);
    const auto parsed = parse_state_document(document);
    if (!parsed) {
      refused = true;
      continue;
    }
    roots.insert(in_container ? "container" : document.substr(0, 1));
    for (const StateEntry& entry : parsed->entries) {
      const std::string id(kParamInfos[entry.index].id);
      for (const auto& [param, type] : forms) {
        if (param == id && document.find("\"" + param + "\":{\"" + type + "\"") != std::string::npos) {
          reached.insert({param, type});
        }
      }
    }
  }
  for (const auto& form : forms) {
    EXPECT_TRUE(reached.contains(form)) << "no seed loads " << form.first << " as " << form.second;
  }
  EXPECT_EQ(roots, (std::set<std::string>{"{", "[", "container"}));
  EXPECT_TRUE(refused) << "no seed is refused";
}

TEST(FuzzSeeds, ParameterTextsTargetEveryParameterAndAreAcceptedAndRefused) {
  std::set<std::size_t> targeted;
  std::set<std::pair<ParamKind, bool>> outcomes;  // (kind, accepted)
  for (const std::string& seed : seeds("fuzz_param_text")) {
    ASSERT_FALSE(seed.empty());
    const auto index = static_cast<ParamIndex>(std::uint8_t(seed[0]) % kParamCount);
    targeted.insert(index);
    const bool accepted = InstrumentParams::text_to_plain(index, std::string_view(seed).substr(1)).has_value();
    outcomes.insert({kParamInfos[index].kind, accepted});
  }
  EXPECT_EQ(targeted.size(), kParamCount);
  for (const ParamKind kind : {ParamKind::enumerated, ParamKind::integer, ParamKind::gain}) {
    EXPECT_TRUE(outcomes.contains({kind, true})) << "kind " << int(kind) << ": no seed accepted";
    EXPECT_TRUE(outcomes.contains({kind, false})) << "kind " << int(kind) << ": no seed refused";
  }
}

}  // namespace
}  // namespace tarvoku
