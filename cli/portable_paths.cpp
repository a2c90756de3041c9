// UTF-8 paths, writable directories and the process ID, alike on POSIX and Windows.
#include "portable_paths.h"

#include <system_error>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace tarvoku::cli {

// Converts between UTF-8 text and native paths through u8string, which fixes the encoding on each
// platform, and wraps the system calls for write access and the process ID.
std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool writable_directory(const std::filesystem::path& dir) {
  std::error_code ec;
  // With an error code passed in, a missing or unreachable path gives false here instead of an
  // exception.
  if (!std::filesystem::is_directory(dir, ec)) return false;
#if defined(_WIN32)
  // Windows keeps no search permission; 2 asks for write access.
  return ::_waccess(dir.c_str(), 2) == 0;
#else
  // Creating a file in a directory takes search permission as well as write permission.
  return ::access(dir.c_str(), W_OK | X_OK) == 0;
#endif
}

bool writable_file(const std::filesystem::path& file, std::filesystem::perms mode) {
  using perms = std::filesystem::perms;
  constexpr perms kAnyWrite = perms::owner_write | perms::group_write | perms::others_write;
  // A file with mode 0444 stops here, even for root, whom access() would let through.
  if ((mode & kAnyWrite) == perms::none) return false;
#if defined(_WIN32)
  return ::_waccess(file.c_str(), 2) == 0;
#else
  return ::access(file.c_str(), W_OK) == 0;
#endif
}

unsigned long process_id() {
#if defined(_WIN32)
  return static_cast<unsigned long>(::_getpid());
#else
  return static_cast<unsigned long>(::getpid());
#endif
}

}  // namespace tarvoku::cli
