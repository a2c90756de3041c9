// Catches what the audio thread must never do: while a RealtimeScope is
// alive on a thread, every heap allocation, free and blocking mutex lock on
// that thread is counted: this binary replaces the global operator new and
// delete and pthread_mutex_lock (except under ThreadSanitizer, which owns
// those symbols). It also counts the calls that enter or may enter the
// kernel: syscall() (through which the C++ runtime's atomic wait and notify
// make their futex calls; x86-64 only), condition variable signals and waits, semaphore
// posts, sleeps and yields. Only calls made through these library functions
// are seen, not system calls the C library makes inside itself; the engine
// is built so that it has none of those on the audio thread (it never takes
// a lock anybody sleeps on).
#pragma once

#include <cstdint>

namespace tarvoku::test {

struct RealtimeViolations {
  std::uint64_t allocations = 0;
  std::uint64_t frees = 0;
  std::uint64_t blocking_locks = 0;
  std::uint64_t system_calls = 0;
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
bool syscall_trap_active();   // syscall() is counted too (x86-64, no ThreadSanitizer)

}  // namespace tarvoku::test
