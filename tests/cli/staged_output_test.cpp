// Outputs appear all together or not at all: a failed write leaves neither
// the files written before it nor temporaries nor directories made for it.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "scratch_dir.h"
#include "staged_output.h"

namespace tarvoku::cli {
namespace {

namespace fs = std::filesystem;

class StagedOutputsTest : public test::ScratchDir {
 protected:
  static std::string write_text(const fs::path& p, const char* text) {
    std::ofstream(p) << text;
    return {};
  }
};

TEST_F(StagedOutputsTest, NothingIsVisibleUntilCommitThenEverythingIs) {
  StagedOutputs out;
  EXPECT_EQ(out.stage(dir_ / "a.wav", [](const fs::path& p) { return write_text(p, "a"); }), "");
  EXPECT_EQ(out.stage(dir_ / "st" / "Drums.wav", [](const fs::path& p) { return write_text(p, "d"); }),
            "");
  EXPECT_FALSE(fs::exists(dir_ / "a.wav"));
  EXPECT_FALSE(fs::exists(dir_ / "st" / "Drums.wav"));
  EXPECT_EQ(out.commit(), "");
  EXPECT_EQ(listing(), (std::set<std::string>{"a.wav", "st", "st/Drums.wav"}));
  std::ifstream a(dir_ / "a.wav");
  std::string text;
  a >> text;
  EXPECT_EQ(text, "a");
}

TEST_F(StagedOutputsTest, AFailedWriteLeavesNothingBehind) {
  std::ofstream(dir_ / "old.wav") << "keep";
  {
    StagedOutputs out;
    EXPECT_EQ(out.stage(dir_ / "old.wav", [](const fs::path& p) { return write_text(p, "new"); }), "");
    EXPECT_EQ(out.stage(dir_ / "new" / "deep" / "x.wav",
                        [](const fs::path& p) { return write_text(p, "x"); }),
              "");
    EXPECT_EQ(out.stage(dir_ / "b.wav",
                        [](const fs::path& p) {
                          write_text(p, "partial");
                          return std::string("disk full");
                        }),
              "disk full");
  }  // not committed
  EXPECT_EQ(listing(), (std::set<std::string>{"old.wav"}));
  std::ifstream old(dir_ / "old.wav");
  std::string text;
  old >> text;
  EXPECT_EQ(text, "keep");
}

TEST_F(StagedOutputsTest, ChecksRefuseWhatCannotBeWritten) {
  std::ofstream(dir_ / "file") << "x";
  EXPECT_EQ(check_output_file(dir_ / "a.wav"), "");
  EXPECT_NE(check_output_file(dir_), "");                          // a directory
  EXPECT_NE(check_output_file(dir_ / "missing" / "a.wav"), "");    // no such directory
  EXPECT_NE(check_output_file(dir_ / "file" / "a.wav"), "");       // parent is a file
  EXPECT_EQ(check_output_dir(dir_ / "new" / "stems"), "");         // can be created
  EXPECT_NE(check_output_dir(dir_ / "file"), "");                  // exists as a file
  EXPECT_NE(check_output_dir(dir_ / "file" / "stems"), "");        // under a file
#if !defined(_WIN32)  // Windows keeps no POSIX permissions on directories
  if (::geteuid() != 0) {  // root writes anywhere
    fs::create_directories(dir_ / "locked");
    fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_NE(check_output_file(dir_ / "locked" / "a.wav"), "");
    fs::permissions(dir_ / "locked", fs::perms::owner_all);
  }
#endif
}

}  // namespace
}  // namespace tarvoku::cli
