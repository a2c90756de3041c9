// Renders that end the hard way: killed outright while writing, out of
// memory, or out of disk. Either way the old files stay as they were and
// nothing is left behind; out of memory, the run says so and exits with
// status 1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli_runner.h"
#include "sanitizers.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using ScratchDir = tarvoku::test::ScratchDir;
using tarvoku::test::CliChild;
using tarvoku::test::finish;
using tarvoku::test::words_of;

// What the child may use; 0: as much as the parent.
struct Limits {
  rlim_t address_space = 0;
  rlim_t file_size = 0;  // a full disk, as far as writes can tell
};

CliChild start_tarvoku(const fs::path& dir, const std::string& args, Limits limits = {}) {
  return tarvoku::test::start_tarvoku(dir, words_of(args), [limits] {
    for (const auto& [resource, bytes] : {std::pair{RLIMIT_AS, limits.address_space},
                                         std::pair{RLIMIT_FSIZE, limits.file_size}}) {
      const rlimit limit{bytes, bytes};
      if (bytes != 0 && ::setrlimit(resource, &limit) != 0) ::_exit(126);
    }
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
  });
}

std::string text_of(const fs::path& p) {
  std::ifstream in(p);
  std::string text;
  std::getline(in, text);
  return text;
}

// True once `pid` holds a file open below `dir`: the render is writing.
bool writing_below(pid_t pid, const std::string& dir) {
  std::error_code ec;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code link_ec;
    const std::string target = fs::read_symlink(it->path(), link_ec).string();
    if (!link_ec && target.rfind(dir + "/", 0) == 0) return true;
  }
  return false;
}

using KilledRender = ScratchDir;

// SIGKILL while the mix is written, and while a stem is: nothing of the
// run may stay, and what was there stays as it was.
TEST_F(KilledRender, LeavesNoTemporaryAndTheOldFilesIntact) {
  const char* kStems[] = {"Drums.wav", "Bass.wav", "Music.wav", "Voice.wav"};
  for (const char* while_writing : {"", "st"}) {
    SCOPED_TRACE(*while_writing ? "killed while a stem is written" : "killed while the mix is written");
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "st");
    std::ofstream(dir_ / "mix.wav") << "old";
    for (const char* stem : kStems) std::ofstream(dir_ / "st" / stem) << "old";
    const std::set<std::string> before = listing();

    const CliChild child = start_tarvoku(dir_, "render --sound maximal --beat 3 --rate 96000 --out mix.wav --stems st");
    ASSERT_NE(child.pid, -1);
    const std::string watched = (*while_writing ? dir_ / while_writing : dir_).string();
    bool killed = false;
    for (int polls = 0; polls < 200000 && !killed; ++polls) {
      if (writing_below(child.pid, watched)) {
        ::kill(child.pid, SIGKILL);
        killed = true;
      }
      int status = 0;
      if (!killed && ::waitpid(child.pid, &status, WNOHANG) == child.pid) break;  // ended first
    }
    const int status = finish(child);
    ASSERT_TRUE(killed) << "the render ended before it was seen writing";
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(text_of(dir_ / "mix.wav"), "old");
    for (const char* stem : kStems) EXPECT_EQ(text_of(dir_ / "st" / stem), "old") << stem;
  }
}

using OutOfMemory = ScratchDir;

// Each command needs far more than the limit: a loop of 96 s at 384 kHz
// holds 37 million frames, about 3.7 GB at 100 bytes a frame (stems, mix,
// limiter), where the limit leaves the process 1.5 GB in all, touched only
// in part, so that a small machine is not pressed for its memory.
TEST_F(OutOfMemory, SaysSoExitsWithOneAndLeavesEverythingAsItWas) {
  if (!tarvoku::test::kAddressSpaceLimitWorks) {
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under a lowered RLIMIT_AS";
  }
  constexpr rlim_t kLimit = rlim_t(1536) << 20;
  struct Case {
    const char* args;
    const char* message;
  };
  const Case cases[] = {
      {"render --sound soul --beat 9 --rate 384000 --tempo 60 --out o.wav --stems st --master",
       "not enough memory for soul beat 9 at 384000 Hz"},
      {"render --sound soul --beat 1-2 --rate 384000 --tempo 60 --out b --stems b",
       "not enough memory for soul beat 2 at 384000 Hz"},
      {"info --sound cold --beat 4 --rate 384000 --tempo 60 --measure", "not enough memory for cold beat 4"},
      {"page --sound soul --beat 1-2 --rate 384000 --tempo 60 --format flac --out p",
       "not enough memory for soul beat 2"},
  };
  std::ofstream(dir_ / "o.wav") << "old";
  fs::create_directories(dir_ / "st");
  std::ofstream(dir_ / "st" / "Bass.wav") << "old";
  const std::set<std::string> before = listing();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string err;
    const int status = finish(start_tarvoku(dir_, c.args, {.address_space = kLimit}), &err);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << err;
    EXPECT_EQ(WEXITSTATUS(status), 1) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(text_of(dir_ / "o.wav"), "old");
    EXPECT_EQ(text_of(dir_ / "st" / "Bass.wav"), "old");
  }
}

// "Threaded": the beats of a page or batch share their folders side by side,
// so ThreadSanitizer runs these.
using FullDiskThreaded = ScratchDir;

// Writes fail after a few kilobytes, in every beat at once: the folders the
// run made for its files go with them.
TEST_F(FullDiskThreaded, LeavesNoFolderTheRunMade) {
  const char* cases[] = {
      "page --sound soul --beat 1-6 --rate 8000 --format flac --out p",
      "page --sound soul --beat 1-6 --rate 8000 --out p/q",
      "render --sound soul --beat 1-6 --rate 8000 --out b --stems b/st --midi m",
      "render --sound soul --beat 2 --rate 8000 --stems new/st",
  };
  for (const char* args : cases) {
    SCOPED_TRACE(args);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::string err;
    const int status = finish(start_tarvoku(dir_, args, {.file_size = 4096}), &err);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1) << err;
    EXPECT_NE(err.find("cannot write"), std::string::npos) << err;
    for (const std::string& name : listing()) ADD_FAILURE() << "left behind: " << name;
  }
}

using InterruptedRender = ScratchDir;

#if defined(__x86_64__)
// Runs tarvo-ku in `dir` under ptrace and sends its main thread SIGINT as it
// enters the first system call `trigger` picks (by number and first
// argument); returns the wait status, or -1 where tracing is not allowed.
int interrupt_at(const fs::path& dir, const std::string& args, bool (*trigger)(long call, long first_arg),
                 std::string* err) {
  const CliChild child = tarvoku::test::start_tarvoku(dir, words_of(args), [] {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(126);
    // LeakSanitizer cannot run under ptrace; the untraced tests look for leaks.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
  });
  const pid_t pid = child.pid;
  int status = 0;
  ::waitpid(pid, &status, 0);  // stopped at the exec
  if (!WIFSTOPPED(status)) {
    finish(child, err);
    return WIFEXITED(status) && WEXITSTATUS(status) == 126 ? -1 : status;
  }
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
  bool sent = false;
  int pass_on = 0;
  for (;;) {
    ::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(long(pass_on)));
    pass_on = 0;
    if (::waitpid(pid, &status, 0) != pid || WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      pass_on = WSTOPSIG(status);  // a signal on its way: deliver it
      continue;
    }
    user_regs_struct regs{};
    ::ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
    if (!sent && trigger(long(regs.orig_rax), long(regs.rdi))) {
      ::syscall(SYS_tgkill, pid, pid, SIGINT);
      sent = true;
    }
  }
  // Its standard error is short: the pipe held it all.
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(child.err, buffer, sizeof buffer)) > 0) err->append(buffer, std::size_t(n));
  ::close(child.err);
  return status;
}
#endif

// Ctrl-C is answered by what happened: during the render nothing is
// written (status 130); once the files move into place, which cannot be
// stopped halfway, they are all there and the run has succeeded.
TEST_F(InterruptedRender, ReportsWhatWasWritten) {
#if defined(__x86_64__)
  struct Case {
    const char* when;
    bool (*trigger)(long call, long first_arg);
    int status;
    bool written;
    const char* message;
  };
  const Case cases[] = {
      {"as the render starts (its first line on stderr)",
       [](long call, long fd) { return call == SYS_write && fd == STDERR_FILENO; }, 130, false,
       "interrupted; 0 of 1 beats complete"},
      {"as the first file moves into place",
       [](long call, long) { return call == SYS_rename || call == SYS_renameat || call == SYS_renameat2 || call == SYS_linkat; },
       0, true, "interrupted once every beat was complete"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(dir_ / "mix.wav") << "old";
    std::string err;
    const int status = interrupt_at(dir_, "render --sound soul --beat 2 --rate 8000 --out mix.wav --stems st", c.trigger, &err);
    if (status == -1) GTEST_SKIP() << "this system does not let a test trace its child";
    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(text_of(dir_ / "mix.wav") != "old", c.written);
    EXPECT_EQ(fs::exists(dir_ / "st" / "Voice.wav"), c.written);
  }
#else
  GTEST_SKIP() << "the system calls are traced on x86-64 only";
#endif
}

}  // namespace
