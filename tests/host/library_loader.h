// Opening the plug-in library the way the system's hosts do: dlopen on
// POSIX systems, LoadLibraryW on Windows.
#pragma once

#include <string>

namespace tarvoku::test {

void* open_library(const char* path);  // nullptr on failure
void* library_symbol(void* library, const char* name);
void close_library(void* library);
// True while the library at `path` is mapped into this process.
bool library_loaded(const char* path);
// Why the last open failed.
std::string library_error();

// Why the host tests cannot trap the plug-in's allocations and locks where
// TARVOKU_TRAP_REACHES_PLUGIN is 0.
inline constexpr const char* kTrapOutOfReach =
    "a Windows DLL links its own operator new and locks; the host's trap cannot see them "
    "(the shell's suite runs the same checks trapped)";

}  // namespace tarvoku::test
