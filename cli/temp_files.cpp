// Unnamed temporary files, their names at the end, and the named leftovers
// of runs that were killed.
#include "temp_files.h"

#include <atomic>
#include <mutex>
#include <set>
#include <string>

#include "portable_paths.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>  // renameat2
#include <unistd.h>

#include <cerrno>
#endif

namespace tarvoku::cli {

namespace fs = std::filesystem;

namespace {

// Makes, names, links and clears away temporary files. unnamed_file_in opens a file without a name
// and hands back a /proc path to write through; link_unnamed later gives it a name, and
// close_unnamed lets go of the descriptor. Where no unnamed file can be had, the caller takes a
// name from temp_name_in, which carries the process id. remove_dead_leftovers reads the id back
// from such names and deletes the files whose process no longer runs.
constexpr std::string_view kPrefix = ".tarvo-ku-";

// The PID in ".tarvo-ku-PID-N.tmp", or 0 for any other name.
unsigned long leftover_pid(const std::string& name) {
  // A backup named with ".old" gives 0 here, so the sweep leaves it where it is.
  if (!name.starts_with(kPrefix) || !name.ends_with(".tmp")) return 0;
  // ".tarvo-ku-812-3.tmp" leaves "812-3": the dash is at 3, the digits before it give 812 and
  // those after it are only checked.
  const std::string_view middle =
      std::string_view(name).substr(kPrefix.size(), name.size() - kPrefix.size() - 4);
  const std::size_t dash = middle.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == middle.size() || dash > 10) return 0;
  unsigned long pid = 0;
  for (std::size_t i = 0; i < middle.size(); ++i) {
    const char c = middle[i];
    if (i == dash) continue;
    if (c < '0' || c > '9') return 0;
    if (i < dash) pid = pid * 10 + static_cast<unsigned long>(c - '0');
  }
  return pid;
}

}  // namespace

bool process_running(unsigned long pid) {
#if defined(_WIN32)
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return ::GetLastError() != ERROR_INVALID_PARAMETER;  // no such process
  DWORD code = 0;
  const bool running = !::GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
  ::CloseHandle(process);
  return running;
#else
  // Signal 0 is not delivered, only checked; any error but ESRCH, such as EPERM for another user's
  // process, counts as running, so that its file stays.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
#endif
}

TempFile unnamed_file_in(const fs::path& dir) {
  TempFile file;
#if defined(O_TMPFILE)
  // Writers open the file again through /proc, where it has a name.
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return file;  // EOPNOTSUPP, EISDIR or EINVAL: the caller names one
  file.path = "/proc/self/fd/" + std::to_string(fd);
  if (::access(file.path.c_str(), W_OK) != 0) {  // no /proc
    ::close(fd);
    file.path.clear();
    return file;
  }
  file.fd = fd;
#else
  (void)dir;
#endif
  return file;
}

std::error_code link_unnamed(const TempFile& file, const fs::path& name) {
#if defined(O_TMPFILE)
  if (::linkat(AT_FDCWD, file.path.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return {};
  // Saved because the second linkat may overwrite errno: the first failure is the one reported.
  const int link_errno = errno;
  // Without /proc's link following, the descriptor itself (needs privilege).
  if (link_errno != EEXIST && ::linkat(file.fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return {};
  return std::error_code(link_errno, std::generic_category());
#else
  (void)file;
  (void)name;
  return std::make_error_code(std::errc::operation_not_supported);
#endif
}

std::error_code exchange_files(const fs::path& a, const fs::path& b) {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return {};
  return std::error_code(errno, std::generic_category());
#else
  (void)a;
  (void)b;
  return std::make_error_code(std::errc::operation_not_supported);
#endif
}

void close_unnamed(TempFile& file) {
#if !defined(_WIN32)
  if (file.fd >= 0) ::close(file.fd);
#endif
  // Marks the file as closed, so that a second call does nothing.
  file.fd = -1;
}

fs::path temp_name_in(const fs::path& dir, const char* suffix) {
  // One count for the process: the beats of a batch stage side by side.
  static std::atomic<unsigned> next_temp{0};
  std::string name(kPrefix);
  name += std::to_string(process_id());
  name += '-';
  name += std::to_string(next_temp.fetch_add(1));
  name += suffix;
  return dir / name;
}

void remove_dead_leftovers(const fs::path& dir) {
  static std::mutex swept_mutex;
  static std::set<fs::path> swept;
  std::error_code ec;
  const fs::path key = fs::weakly_canonical(dir, ec);
  {
    const std::lock_guard lock(swept_mutex);
    // One sweep for each folder in a process. The lock covers only the set, so another thread can
    // go on staging here while the first still sweeps.
    if (!swept.insert(ec ? dir : key).second) return;
  }
  const unsigned long self = process_id();
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const unsigned long pid = leftover_pid(utf8_of(it->path().filename()));
    // Files with this process's own id may belong to beats still being written.
    if (pid == 0 || pid == self || process_running(pid)) continue;
    std::error_code ignored;
    if (it->is_regular_file(ignored)) fs::remove(it->path(), ignored);
  }
}

}  // namespace tarvoku::cli
