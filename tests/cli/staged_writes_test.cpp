// A beat's files staged together and written side by side: each write gets
// its own temporary file, the first failure in order is the one reported,
// and nothing of a failed set is left.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "scratch_dir.h"
#include "staged_writes.h"

namespace tarvoku::cli {
namespace {

namespace fs = std::filesystem;

using StagedWrites = test::ScratchDir;

std::string text_of(const fs::path& p) {
  std::ifstream in(p);
  std::string text;
  std::getline(in, text);
  return text;
}

// Writes the file's own name into it, or fails for the names in `failing`.
std::vector<PendingFile> files_named(const fs::path& dir, const std::vector<std::string>& names,
                                     const std::set<std::string>& failing) {
  std::vector<PendingFile> files;
  for (const std::string& name : names) {
    files.push_back({dir / name, [name, fail = failing.contains(name)](const fs::path& p) {
                       std::ofstream(p) << name;
                       return fail ? "no room for " + name : std::string();
                     }});
  }
  return files;
}

TEST_F(StagedWrites, EachFileGetsItsOwnWriteAndAppearsOnCommit) {
  const std::vector<std::string> names = {"mix.wav", "Drums.wav", "Bass.wav", "Music.wav", "Voice.wav"};
  StagedOutputs staged;
  ASSERT_EQ(stage_side_by_side(staged, files_named(dir_, names, {})), "");
  EXPECT_EQ(staged.commit(), "");
  ASSERT_EQ(listing(), std::set<std::string>(names.begin(), names.end()));
  for (const std::string& name : names) EXPECT_EQ(text_of(dir_ / name), name);
}

TEST_F(StagedWrites, TheFirstFailureInOrderIsReportedAndNothingStays) {
  const struct {
    std::set<std::string> failing;
    std::string reported;
  } cases[] = {
      {{"c"}, "c"},
      {{"b", "d"}, "b"},
      {{"e", "a"}, "a"},
  };
  for (const auto& c : cases) {
    {
      StagedOutputs staged;
      const std::string error = stage_side_by_side(staged, files_named(dir_, {"a", "b", "c", "d", "e"}, c.failing));
      EXPECT_EQ(error, "cannot write " + (dir_ / c.reported).string() + ": no room for " + c.reported);
    }
    EXPECT_TRUE(listing().empty()) << c.reported;
  }
}

TEST_F(StagedWrites, AFileThatCannotBeStagedStopsTheRestBeforeAnyWrite) {
  fs::create_directories(dir_ / "blocked");
  std::ofstream(dir_ / "blocked" / "plain") << "a file where a directory should go";
  bool wrote = false;
  std::vector<PendingFile> files = {
      {dir_ / "first.wav", [&](const fs::path&) { wrote = true; return std::string(); }},
      {dir_ / "blocked" / "plain" / "sub" / "x.wav", [&](const fs::path&) { wrote = true; return std::string(); }},
  };
  StagedOutputs staged;
  EXPECT_NE(stage_side_by_side(staged, files), "");
  EXPECT_FALSE(wrote);
}

}  // namespace
}  // namespace tarvoku::cli
