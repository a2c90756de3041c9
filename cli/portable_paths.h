// File-system helpers that behave alike on POSIX systems and Windows.
// Paths come from and go back to the UTF-8 text of the command line; on
// Windows a path is UTF-16 inside, and the conversion is explicit so that no
// code page ever narrows a name.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarvoku::cli {

std::filesystem::path path_from_utf8(std::string_view text);
std::string utf8_of(const std::filesystem::path& path);

// True when `dir` is a directory new files can be created in (as far as
// the system says before trying).
bool writable_directory(const std::filesystem::path& dir);

// True when the existing file `file`, whose mode is `mode`, may be
// replaced: root may write anything, so the file's own mode decides as well
// (on Windows the read-only attribute shows as a mode without write bits).
bool writable_file(const std::filesystem::path& file, std::filesystem::perms mode);

// This process's ID, for names no other run uses at the same time.
unsigned long process_id();

}  // namespace tarvoku::cli
