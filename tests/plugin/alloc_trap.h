// Catches what the audio thread must never do: while a RealtimeScope is
// alive on a thread, every heap allocation, free and blocking mutex lock on
// that thread is counted: this binary replaces the global operator new and
// delete and pthread_mutex_lock (except under ThreadSanitizer, which owns
// those symbols).
#pragma once

#include <cstdint>

namespace tarvoku::test {

struct RealtimeViolations {
  std::uint64_t allocations = 0;
  std::uint64_t frees = 0;
  std::uint64_t blocking_locks = 0;
};

class RealtimeScope {
 public:
  RealtimeScope();
  ~RealtimeScope();
  RealtimeScope(const RealtimeScope&) = delete;
  RealtimeScope& operator=(const RealtimeScope&) = delete;
};

RealtimeViolations realtime_violations();  // since the last reset
void reset_realtime_violations();
bool realtime_trap_active();  // false under ThreadSanitizer

}  // namespace tarvoku::test
