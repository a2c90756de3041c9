// The VST3 debug trace: opened once from the environment, appended per call.
#include "vst3_debug_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace tarvoku::vst3 {
namespace {

// Keeps one process-wide log file, opened at most once and shared through an atomic pointer. While
// that pointer is null, debug_log returns before it formats anything.
std::once_flag g_open_once;
std::atomic<std::FILE*> g_file{nullptr};

}  // namespace

void debug_log_open() {
  std::call_once(g_open_once, [] {
    const char* path = std::getenv("TARVOKU_DEBUG_LOG");
    if (path != nullptr && path[0] != '\0') g_file.store(std::fopen(path, "a"));
  });
}

bool debug_log_enabled() { return g_file.load() != nullptr; }

void debug_log(const char* format, ...) {
  std::FILE* f = g_file.load();
  if (f == nullptr) return;
  std::va_list args;
  va_start(args, format);
  std::vfprintf(f, format, args);
  va_end(args);
  std::fputc('\n', f);
  // Flushed per line, so the trace is already written out if the host crashes next.
  std::fflush(f);
}

}  // namespace tarvoku::vst3
