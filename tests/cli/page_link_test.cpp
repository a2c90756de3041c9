// The page's links to its beats' files do not depend on which folders exist
// yet: beats rendering side by side make them in any order.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "options.h"
#include "output_names.h"
#include "scratch_dir.h"

namespace tarvoku::cli {
namespace {

namespace fs = std::filesystem;

using PageLink = test::ScratchDir;

TEST_F(PageLink, IsTheSameWhicheverFoldersExist) {
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  CliOptions options;
  options.command = Command::page;
  options.out_path = "site/beats.html";
  struct Made {
    bool site;
    bool midi;
  };
  for (const Made made : {Made{false, false}, Made{true, false}, Made{false, true}, Made{true, true}}) {
    SCOPED_TRACE(std::string(made.site ? "site made" : "no site") + ", " + (made.midi ? "midi made" : "no midi"));
    fs::remove_all(dir_ / "site");
    fs::remove_all(dir_ / "midi");
    if (made.site) fs::create_directories(dir_ / "site");
    if (made.midi) fs::create_directories(dir_ / "midi");
    EXPECT_EQ(page_link(options, "midi/2.mid"), "../midi/2.mid");
    EXPECT_EQ(page_link(options, "site/soul-2.wav"), "soul-2.wav");
  }
  fs::current_path(before);
}

}  // namespace
}  // namespace tarvoku::cli
