// Outputs appear all together or not at all: a failed write, a failed move
// into place or an interrupt leaves neither the files written before it nor
// temporaries nor directories made for it, and replaces nothing.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "beat_batch.h"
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
  static std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    std::string text;
    std::getline(in, text);
    return text;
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
              "cannot write " + (dir_ / "b.wav").string() + ": disk full");  // the user's name
  }  // not committed
  EXPECT_EQ(listing(), (std::set<std::string>{"old.wav"}));
  std::ifstream old(dir_ / "old.wav");
  std::string text;
  old >> text;
  EXPECT_EQ(text, "keep");
}

// Both kinds of temporary, each replacing a file (swapped with it where the
// system can) and writing a new one.
TEST_F(StagedOutputsTest, AFileThatCannotMoveIntoPlacePutsBackThoseThatDid) {
  for (const Temporaries temporaries : {Temporaries::unnamed_where_possible, Temporaries::named}) {
    SCOPED_TRACE(temporaries == Temporaries::named ? "named" : "unnamed");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(dir_ / "a.wav") << "old";
    {
      StagedOutputs out(temporaries);
      EXPECT_EQ(out.stage(dir_ / "a.wav", [](const fs::path& p) { return write_text(p, "new"); }), "");
      EXPECT_EQ(out.stage(dir_ / "c.wav", [](const fs::path& p) { return write_text(p, "new"); }), "");
      EXPECT_EQ(out.stage(dir_ / "b.wav", [](const fs::path& p) { return write_text(p, "new"); }), "");
      // Something else takes b.wav's place after the checks: a folder.
      fs::create_directories(dir_ / "b.wav" / "inside");
      const std::string error = out.commit();
      EXPECT_NE(error.find("cannot move " + (dir_ / "b.wav").string()), std::string::npos) << error;
      EXPECT_TRUE(out.committed().empty());
    }
    EXPECT_EQ(listing(), (std::set<std::string>{"a.wav", "b.wav", "b.wav/inside"}));
    EXPECT_EQ(read_text(dir_ / "a.wav"), "old");

    // Without the folder in the way, every file is replaced or made, and no
    // backup or temporary stays.
    fs::remove_all(dir_ / "b.wav");
    std::ofstream(dir_ / "b.wav") << "old";
    StagedOutputs out(temporaries);
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
      EXPECT_EQ(out.stage(dir_ / name, [](const fs::path& p) { return write_text(p, "new"); }), "");
    }
    EXPECT_EQ(out.commit(), "");
    EXPECT_EQ(listing(), (std::set<std::string>{"a.wav", "b.wav", "c.wav"}));
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) EXPECT_EQ(read_text(dir_ / name), "new") << name;
  }
}

#if !defined(_WIN32)
// Windows makes symbolic links only with a privilege, and its paths stop at
// 260 characters without the long-path setting; fork is POSIX.
TEST_F(StagedOutputsTest, SymbolicLinksAreWrittenThroughToTheirTargets) {
  std::ofstream(dir_ / "real.wav") << "old";
  fs::create_symlink("real.wav", dir_ / "link.wav");
  fs::create_symlink("missing.wav", dir_ / "dangling.wav");
  StagedOutputs out;
  EXPECT_EQ(out.stage(dir_ / "link.wav", [](const fs::path& p) { return write_text(p, "new"); }), "");
  EXPECT_EQ(out.stage(dir_ / "dangling.wav", [](const fs::path& p) { return write_text(p, "made"); }), "");
  EXPECT_EQ(out.commit(), "");
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.wav"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.wav"));
  EXPECT_EQ(read_text(dir_ / "real.wav"), "new");
  EXPECT_EQ(read_text(dir_ / "missing.wav"), "made");
  EXPECT_EQ(out.committed(), (std::vector<fs::path>{dir_ / "link.wav", dir_ / "dangling.wav"}));
}

TEST_F(StagedOutputsTest, ANameAtTheLengthLimitCanBeWritten) {
  const std::string name = std::string(251, 'n') + ".wav";  // 255 bytes
  StagedOutputs out;
  EXPECT_EQ(out.stage(dir_ / name, [](const fs::path& p) { return write_text(p, "x"); }), "");
  EXPECT_EQ(out.commit(), "");
  EXPECT_EQ(listing(), (std::set<std::string>{name}));
}

// While a file is written nothing shows in its folder, so a killed run
// (SIGKILL, a crash, power loss) leaves nothing there.
TEST_F(StagedOutputsTest, TemporariesHaveNoNameWhereTheSystemAllowsIt) {
#if defined(__linux__)
  std::ofstream(dir_ / "old.wav") << "old";
  StagedOutputs out;
  std::set<std::string> seen_while_writing;
  for (const char* name : {"old.wav", "new.wav"}) {
    EXPECT_EQ(out.stage(dir_ / name,
                        [&](const fs::path& p) {
                          write_text(p, name);
                          seen_while_writing = listing();
                          return std::string();
                        }),
              "");
    EXPECT_EQ(seen_while_writing, (std::set<std::string>{"old.wav"})) << name;
  }
  EXPECT_EQ(out.commit(), "");
  EXPECT_EQ(listing(), (std::set<std::string>{"old.wav", "new.wav"}));
  EXPECT_EQ(read_text(dir_ / "old.wav"), "old.wav");  // replaced
  EXPECT_EQ(read_text(dir_ / "new.wav"), "new.wav");
#else
  GTEST_SKIP() << "unnamed files are Linux's (O_TMPFILE)";
#endif
}

// Named temporaries are what file systems without unnamed files get; those
// a killed run left are removed before the next writes into their folder,
// and only those: a running process's and other names stay.
TEST_F(StagedOutputsTest, LeftoversOfEndedRunsAreRemovedBeforeWriting) {
  const pid_t ended = ::fork();
  ASSERT_NE(ended, -1);
  if (ended == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const std::string dead = ".tarvo-ku-" + std::to_string(ended) + "-3.tmp";
  const std::string alive = ".tarvo-ku-" + std::to_string(::getppid()) + "-0.tmp";
  const std::set<std::string> kept = {alive, ".tarvo-ku-notes.tmp", ".tarvo-ku-" + std::to_string(ended) + "-3.old",
                                      "tarvo-ku-" + std::to_string(ended) + "-1.tmp"};
  for (const std::string& name : kept) std::ofstream(dir_ / name) << "x";
  std::ofstream(dir_ / dead) << "x";
  StagedOutputs out(Temporaries::named);
  std::set<std::string> seen_while_writing;
  EXPECT_EQ(out.stage(dir_ / "a.wav",
                      [&](const fs::path& p) {
                        write_text(p, "a");
                        seen_while_writing = listing();
                        return std::string();
                      }),
            "");
  // The dead run's is gone; ours is named too here.
  std::set<std::string> others;
  for (const std::string& name : seen_while_writing) {
    if (!kept.contains(name)) others.insert(name);
  }
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(others.begin()->rfind(".tarvo-ku-" + std::to_string(::getpid()) + "-", 0), 0u) << *others.begin();
  for (const std::string& name : kept) EXPECT_TRUE(seen_while_writing.contains(name)) << name;
  EXPECT_EQ(out.commit(), "");
  std::set<std::string> after = kept;
  after.insert("a.wav");
  EXPECT_EQ(listing(), after);
}

// The process ends by the signal, as without the handler, and takes its
// temporary files and new folders with it.
TEST_F(StagedOutputsTest, AnInterruptRemovesTemporariesAndNewFolders) {
  for (const Temporaries temporaries : {Temporaries::named, Temporaries::unnamed_where_possible})
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    SCOPED_TRACE(temporaries == Temporaries::named ? "named" : "unnamed");
    std::ofstream(dir_ / "old.wav") << "keep";
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      StagedOutputs out(temporaries);
      out.stage(dir_ / "old.wav", [](const fs::path& p) { return write_text(p, "new"); });
      out.stage(dir_ / "new" / "deep" / "x.wav", [sig](const fs::path& p) {
        write_text(p, "partial");
        std::raise(sig);
        return std::string();
      });
      ::_exit(0);  // not reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(listing(), (std::set<std::string>{"old.wav"}));
    EXPECT_EQ(read_text(dir_ / "old.wav"), "keep");
  }
}

// With the renderer's Ctrl-C handling the first SIGINT only asks the run to
// stop; a second one ends the process at once, and takes the temporaries too.
TEST_F(StagedOutputsTest, ASecondInterruptAfterTheRenderersOwnRemovesTemporaries) {
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    catch_interrupts();
    StagedOutputs out(Temporaries::named);
    out.stage(dir_ / "new" / "x.wav", [](const fs::path& p) {
      write_text(p, "partial");
      std::raise(SIGINT);
      if (!interrupted()) ::_exit(3);  // the first one went elsewhere
      std::raise(SIGINT);
      return std::string();
    });
    ::_exit(0);  // not reached
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_TRUE(listing().empty());
}
#endif

TEST_F(StagedOutputsTest, ChecksRefuseWhatCannotBeWritten) {
  std::ofstream(dir_ / "file") << "x";
  EXPECT_EQ(check_output_file(dir_ / "a.wav"), "");
  EXPECT_NE(check_output_file(dir_), "");                          // a directory
  EXPECT_NE(check_output_file(dir_ / "missing" / "a.wav"), "");    // no such directory
  EXPECT_NE(check_output_file(dir_ / "file" / "a.wav"), "");       // parent is a file
  EXPECT_EQ(check_output_dir(dir_ / "new" / "stems"), "");         // can be created
  EXPECT_NE(check_output_dir(dir_ / "file"), "");                  // exists as a file
  EXPECT_NE(check_output_dir(dir_ / "file" / "stems"), "");        // under a file
  // A read-only file is refused, also as root (on Windows: its attribute).
  std::ofstream(dir_ / "old.wav") << "x";
  fs::permissions(dir_ / "old.wav", fs::perms::owner_read | fs::perms::group_read);
  EXPECT_NE(check_output_file(dir_ / "old.wav").find("read-only"), std::string::npos);
  fs::permissions(dir_ / "old.wav", fs::perms::owner_read | fs::perms::owner_write);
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
