// Loading the plug-in library: dlopen on POSIX systems, LoadLibraryW on Windows.
#include "library_loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tarvoku::test {

#if defined(_WIN32)

namespace {

// The build names its files by their Linux paths; Wine shows the Linux root
// as drive Z:. Paths with a drive letter pass unchanged.
std::wstring windows_path(const char* path) {
  std::string text = path;
  if (!text.empty() && text[0] == '/') text = "Z:" + text;
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

}  // namespace

void* open_library(const char* path) { return LoadLibraryW(windows_path(path).c_str()); }

void* library_symbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void close_library(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

bool library_loaded(const char* path) { return GetModuleHandleW(windows_path(path).c_str()) != nullptr; }

std::string library_error() { return "Windows error " + std::to_string(GetLastError()); }

#else

void* open_library(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

void* library_symbol(void* library, const char* name) { return dlsym(library, name); }

void close_library(void* library) { dlclose(library); }

bool library_loaded(const char* path) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);  // NOLOAD still counts a reference
  return true;
}

std::string library_error() {
  const char* e = dlerror();
  return e != nullptr ? e : "";
}

#endif

}  // namespace tarvoku::test
