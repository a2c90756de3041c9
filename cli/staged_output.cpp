// Staged output files: checks before any work, temporary names, and the
// renames that make all outputs appear together.
#include "staged_output.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "portable_paths.h"
#include "temp_files.h"

#if !defined(_WIN32)
#include <signal.h>
#include <unistd.h>
#endif

namespace tarvoku::cli {

namespace fs = std::filesystem;

namespace {

fs::path directory_of(const fs::path& path) {
  const fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// How two outputs are compared: symbolic links followed, the existing part
// of the path made canonical.
fs::path identity_of(const fs::path& path) {
  std::error_code ec;
  const fs::path target = written_target(path);
  fs::path canonical = fs::weakly_canonical(target.empty() ? path : target, ec);
  if (ec) canonical = fs::absolute(path, ec).lexically_normal();
  // "st/" and "st" are one folder.
  return canonical.has_filename() ? canonical : canonical.parent_path();
}

#if !defined(_WIN32)
// The signal handler's list of what to remove: plain character arrays that
// it can read without allocating.
constexpr std::size_t kCleanupSlots = 64;
constexpr std::size_t kCleanupPathBytes = 4096;
struct CleanupSlot {
  std::atomic<bool> claimed{false};
  std::atomic<bool> used{false};  // path and is_dir are valid
  bool is_dir = false;
  char path[kCleanupPathBytes];
};
CleanupSlot g_cleanup[kCleanupSlots];
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A handler that was there first (the renderer's Ctrl-C flag) keeps its
// turn: it gets the signal as before, and once it would have given way to
// the default action (SA_RESETHAND) the cleanup comes first.
struct PreviousHandler {
  void (*handler)(int) = nullptr;
  bool once = false;  // installed with SA_RESETHAND
  std::atomic<bool> used{false};
};
PreviousHandler g_previous[std::size(kCleanupSignals)];

std::size_t signal_index(int sig) {
  std::size_t i = 0;
  while (i + 1 < std::size(kCleanupSignals) && kCleanupSignals[i] != sig) ++i;
  return i;
}

extern "C" void remove_staged_and_reraise(int sig) {
  PreviousHandler& previous = g_previous[signal_index(sig)];
  if (previous.handler != nullptr && !(previous.once && previous.used.exchange(true))) {
    previous.handler(sig);
    return;
  }
  for (CleanupSlot& slot : g_cleanup) {
    if (slot.used.load(std::memory_order_acquire) && !slot.is_dir) ::unlink(slot.path);
  }
  // Folders were registered outermost first; only empty ones go.
  for (std::size_t i = kCleanupSlots; i-- > 0;) {
    if (g_cleanup[i].used.load(std::memory_order_acquire) && g_cleanup[i].is_dir) ::rmdir(g_cleanup[i].path);
  }
  // The default action ends the process once this handler returns (the
  // signal is held back until then).
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(sig, &fallback, nullptr);
  ::raise(sig);
}

// Checked at every registration: a handler set since (the renderer's, a
// test's) is put in front of ours again.
void install_cleanup_handlers() {
  static std::mutex installing;
  const std::lock_guard lock(installing);
  for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i) {
    const int sig = kCleanupSignals[i];
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler == SIG_IGN ||
        old.sa_handler == remove_staged_and_reraise) {
      continue;  // ignored, a handler we cannot call in turn, or ours
    }
    g_previous[i].handler = nullptr;
    g_previous[i].used.store(false);
    if (old.sa_handler != SIG_DFL) {
      g_previous[i].handler = old.sa_handler;
      g_previous[i].once = (old.sa_flags & SA_RESETHAND) != 0;
    }
    struct sigaction action {};
    action.sa_handler = remove_staged_and_reraise;
    sigemptyset(&action.sa_mask);
    for (const int other : kCleanupSignals) sigaddset(&action.sa_mask, other);
    ::sigaction(sig, &action, nullptr);
  }
}

int register_cleanup(const fs::path& path, bool is_dir) {
  const std::string& text = path.native();
  if (text.size() >= kCleanupPathBytes) return -1;
  install_cleanup_handlers();
  for (std::size_t i = 0; i < kCleanupSlots; ++i) {
    CleanupSlot& slot = g_cleanup[i];
    // Claimed first (beats of a batch stage side by side), filled, then shown.
    bool expected = false;
    if (slot.claimed.load(std::memory_order_relaxed) || !slot.claimed.compare_exchange_strong(expected, true)) {
      continue;
    }
    std::memcpy(slot.path, text.c_str(), text.size() + 1);
    slot.is_dir = is_dir;
    slot.used.store(true, std::memory_order_release);
    return static_cast<int>(i);
  }
  return -1;
}

void unregister_cleanup(int slot) {
  if (slot < 0) return;
  g_cleanup[slot].used.store(false, std::memory_order_release);
  g_cleanup[slot].claimed.store(false, std::memory_order_release);
}

// Holds SIGINT, SIGTERM and SIGHUP back while files move into place.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : kCleanupSignals) sigaddset(&set, sig);
    ::sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

#else
// Windows has no such signals: Ctrl-C reaches catch_interrupts() through the
// C runtime, and the interrupted run removes its temporaries itself.
int register_cleanup(const fs::path&, bool) { return -1; }
void unregister_cleanup(int) {}
struct SignalsHeld {
  SignalsHeld() {}
};
#endif

// Folders made for outputs, shared by every StagedOutputs of the process:
// the beats of a batch write side by side into one folder, which goes when
// the last of them fails, if none of them put a file in it.
struct MadeDir {
  fs::path path;  // absolute
  int users = 0;  // staged files below it
  bool kept = false;  // a file was committed below it
  int cleanup_slot = -1;
};
std::mutex g_made_mutex;
std::vector<MadeDir> g_made;  // outermost first

bool contains(const fs::path& dir, const fs::path& inner) {
  const auto [end, rest] = std::mismatch(dir.begin(), dir.end(), inner.begin(), inner.end());
  (void)rest;
  return end == dir.end();
}

// Makes `dir` (absolute) where it is missing and counts one more file
// staged in it; returns an error message or "".
std::string use_dir(const fs::path& dir) {
  const std::lock_guard lock(g_made_mutex);
  std::error_code ec;
  if (!fs::exists(dir, ec)) {
    std::vector<fs::path> missing;  // each level this process creates
    for (fs::path p = dir; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
      missing.push_back(p);
      if (p == p.parent_path()) break;
    }
    fs::create_directories(dir, ec);
    if (ec) {
      std::error_code ignored;
      for (const fs::path& made : missing) fs::remove(made, ignored);  // the levels it did make
      return "cannot create " + utf8_of(dir) + ": " + ec.message();
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      g_made.push_back({*it, 0, false, register_cleanup(*it, true)});
    }
  }
  for (MadeDir& made : g_made) {
    if (contains(made.path, dir)) ++made.users;
  }
  return {};
}

// A file staged in `dir` is committed or dropped: a folder made for files
// that were all dropped goes, innermost first, if nothing else is in it.
void release_dir(const fs::path& dir, bool committed) {
  const std::lock_guard lock(g_made_mutex);
  for (std::size_t i = g_made.size(); i-- > 0;) {
    MadeDir& made = g_made[i];
    if (!contains(made.path, dir)) continue;
    made.kept = made.kept || committed;
    if (--made.users > 0) continue;
    std::error_code ec;
    if (!made.kept) fs::remove(made.path, ec);  // only when empty
    unregister_cleanup(made.cleanup_slot);
    g_made.erase(g_made.begin() + std::ptrdiff_t(i));
  }
}

}  // namespace

fs::path written_target(const fs::path& path) {
  fs::path p = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p, ec))) return p;
    const fs::path link = fs::read_symlink(p, ec);
    if (ec) return {};
    p = link.is_absolute() ? link : directory_of(p) / link;
  }
  return {};
}

std::string check_output_file(const fs::path& path, const fs::path& new_dir) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);  // links followed
  if (ec && ec != std::errc::no_such_file_or_directory) return "cannot write " + utf8_of(path) + ": " + ec.message();
  const fs::path target = written_target(path);
  if (target.empty()) return "cannot write " + utf8_of(path) + ": too many levels of symbolic links";
  if (fs::exists(status)) {
    if (fs::is_directory(status)) return utf8_of(path) + " is a directory";
    if (!fs::is_regular_file(status)) return utf8_of(path) + " exists and is not a regular file";
    if (!writable_file(target, status.permissions())) return utf8_of(path) + " is read-only";
  }
  const fs::path dir = directory_of(target);
  if (!new_dir.empty() && identity_of(dir) == identity_of(new_dir)) return {};  // made by the run
  if (!fs::is_directory(dir, ec)) return "cannot write " + utf8_of(path) + ": no directory " + utf8_of(dir);
  if (!writable_directory(dir)) return "cannot write " + utf8_of(path) + ": directory not writable";
  return {};
}

std::string check_output_dir(const fs::path& dir) {
  std::error_code ec;
  if (fs::exists(dir, ec)) {
    if (!fs::is_directory(dir, ec)) return utf8_of(dir) + " exists and is not a directory";
    if (!writable_directory(dir)) return "cannot write into " + utf8_of(dir);
    return {};
  }
  // The nearest existing ancestor must take the new directories.
  fs::path ancestor = fs::absolute(dir, ec).parent_path();
  while (!ancestor.empty() && !fs::exists(ancestor, ec)) {
    if (ancestor == ancestor.parent_path()) break;
    ancestor = ancestor.parent_path();
  }
  if (!writable_directory(ancestor)) return "cannot create " + utf8_of(dir);
  return {};
}

StagedOutputs::~StagedOutputs() {
  std::error_code ec;
  for (const Staged& s : staged_) {
    TempFile unnamed{s.temp, s.fd};
    if (s.fd >= 0) {
      close_unnamed(unnamed);  // never linked: gone
    } else {
      fs::remove(s.temp, ec);
    }
    unregister_cleanup(s.cleanup_slot);
    release_dir(s.dir, false);
  }
}

std::string StagedOutputs::stage(const fs::path& final_path,
                                 const std::function<std::string(const fs::path&)>& write) {
  std::error_code ec;
  const fs::path target = written_target(final_path);
  if (target.empty()) return "cannot write " + utf8_of(final_path) + ": too many levels of symbolic links";
  const fs::path dir = directory_of(target);
  const fs::path absolute_dir = fs::absolute(dir, ec).lexically_normal();
  if (ec) return "cannot write " + utf8_of(final_path) + ": " + ec.message();
  if (std::string error = use_dir(absolute_dir); !error.empty()) return error;
  remove_dead_leftovers(dir);
  TempFile temp;
  if (temporaries_ == Temporaries::unnamed_where_possible) temp = unnamed_file_in(dir);
  if (temp.fd < 0) {
    temp.path = temp_name_in(dir, ".tmp");
    staged_.push_back({temp.path, target, final_path, absolute_dir, register_cleanup(temp.path, false), -1});
  } else {
    staged_.push_back({temp.path, target, final_path, absolute_dir, -1, temp.fd});
  }
  const std::string reason = write(temp.path);
  if (!reason.empty()) return "cannot write " + utf8_of(final_path) + ": " + reason;
  return {};
}

std::string StagedOutputs::commit() {
  const SignalsHeld held;
  struct Moved {
    fs::path target;
    fs::path backup;  // the file it replaced, empty when there was none
  };
  // Every name made before the first file moves, so that running out of
  // memory cannot stop the moves halfway.
  struct Names {
    fs::path backup;  // for the file it replaces
    fs::path linked;  // an unnamed file's name until it replaces one
  };
  std::vector<Names> names;
  names.reserve(staged_.size());
  for (const Staged& s : staged_) {
    names.push_back({temp_name_in(directory_of(s.target), ".old"),
                     s.fd >= 0 ? temp_name_in(directory_of(s.target), ".tmp") : fs::path()});
  }
  std::vector<Moved> moved;
  moved.reserve(staged_.size());
  committed_.reserve(committed_.size() + staged_.size());
  std::string error;
  for (std::size_t i = 0; i < staged_.size(); ++i) {
    const Staged& s = staged_[i];
    std::error_code ec;
    fs::path backup;
    const fs::file_status status = fs::symlink_status(s.target, ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
      // Something else took the file's place after the checks.
      error = "cannot move " + utf8_of(s.final_path) + " into place: it is no longer a regular file";
      break;
    }
    if (fs::exists(status)) {
      // Where the system swaps two names in one step, the new file and the
      // old change places, and the old one is the backup at the new one's
      // temporary name. (ext4 also sends a file renamed over another to the
      // disk at once, and the next render's freeing of it then waits.)
      const fs::path& swap_name = s.fd < 0 ? s.temp : names[i].linked;
      std::error_code swapped = s.fd < 0 ? std::error_code() : link_unnamed({s.temp, s.fd}, swap_name);
      if (!swapped) {
        swapped = exchange_files(swap_name, s.target);
        if (!swapped) {
          moved.push_back({s.target, swap_name});
          continue;
        }
        std::error_code ignored;
        if (s.fd >= 0) fs::remove(swap_name, ignored);  // linked again below
      }
      // A second name for the old file keeps it in place until the new one
      // replaces it in one rename; where links are not supported it moves.
      backup = std::move(names[i].backup);
      fs::create_hard_link(s.target, backup, ec);
      if (ec) {
        fs::rename(s.target, backup, ec);
        if (ec) {
          error = "cannot replace " + utf8_of(s.final_path) + ": " + ec.message();
          break;
        }
      }
    }
    if (s.fd < 0) {
      fs::rename(s.temp, s.target, ec);
    } else if (!fs::exists(fs::symlink_status(s.target, ec))) {
      ec = link_unnamed({s.temp, s.fd}, s.target);  // appears complete, in one step
    } else {
      // A link cannot replace a file: named for the moment of one rename.
      ec = link_unnamed({s.temp, s.fd}, names[i].linked);
      if (!ec) fs::rename(names[i].linked, s.target, ec);
      std::error_code ignored;
      if (ec) fs::remove(names[i].linked, ignored);
    }
    if (ec) {
      error = "cannot move " + utf8_of(s.final_path) + " into place: " + ec.message();
      std::error_code ignored;
      if (!backup.empty() && !fs::exists(fs::symlink_status(s.target, ignored))) fs::rename(backup, s.target, ignored);
      if (!backup.empty()) fs::remove(backup, ignored);
      break;
    }
    moved.push_back({s.target, backup});
  }
  std::error_code ec;
  if (!error.empty()) {
    // Everything back as it was.
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
      if (it->backup.empty()) {
        fs::remove(it->target, ec);
      } else {
        fs::rename(it->backup, it->target, ec);
      }
    }
    return error;
  }
  // Each replaced file's pages and blocks are freed as it goes: a few ms
  // for a long WAV file, so they go side by side.
  // Every file is in place by now: short of a thread or of memory, the
  // rest go one by one.
  std::vector<std::thread> removers;
  for (const Moved& m : moved) {
    if (m.backup.empty()) continue;
    try {
      removers.emplace_back([&backup = m.backup] {
        std::error_code ignored;
        fs::remove(backup, ignored);
      });
    } catch (const std::exception&) {
      fs::remove(m.backup, ec);
    }
  }
  for (std::thread& t : removers) t.join();
  for (Staged& s : staged_) {
    TempFile unnamed{s.temp, s.fd};
    close_unnamed(unnamed);
    unregister_cleanup(s.cleanup_slot);
    release_dir(s.dir, true);
    committed_.push_back(s.final_path);
  }
  staged_.clear();
  return {};
}

}  // namespace tarvoku::cli
