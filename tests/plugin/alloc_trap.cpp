// The realtime trap: replaced operator new/delete and pthread_mutex_lock that
// count what happens inside a RealtimeScope.
#include "alloc_trap.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_THREAD__)
#define TARVOKU_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TARVOKU_TSAN 1
#endif
#endif

namespace tarvoku::test {
namespace {
thread_local bool t_in_realtime = false;
std::atomic<std::uint64_t> g_allocations{0};
std::atomic<std::uint64_t> g_frees{0};
std::atomic<std::uint64_t> g_locks{0};

[[maybe_unused]] void* allocate(std::size_t size, std::size_t alignment) {
  if (t_in_realtime) g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (size == 0) size = 1;
  void* p = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    p = std::malloc(size);
  } else if (posix_memalign(&p, alignment, size) != 0) {
    p = nullptr;
  }
  return p;
}

[[maybe_unused]] void* allocate_or_throw(std::size_t size, std::size_t alignment) {
  void* p = allocate(size, alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

[[maybe_unused]] void release(void* p) {
  if (p == nullptr) return;
  if (t_in_realtime) g_frees.fetch_add(1, std::memory_order_relaxed);
  std::free(p);
}
}  // namespace

RealtimeScope::RealtimeScope() { t_in_realtime = true; }
RealtimeScope::~RealtimeScope() { t_in_realtime = false; }

RealtimeViolations realtime_violations() {
  return {g_allocations.load(), g_frees.load(), g_locks.load()};
}

void reset_realtime_violations() {
  g_allocations.store(0);
  g_frees.store(0);
  g_locks.store(0);
}

#ifdef TARVOKU_TSAN
bool realtime_trap_active() { return false; }
#else
bool realtime_trap_active() { return true; }
#endif

}  // namespace tarvoku::test

#ifndef TARVOKU_TSAN
// ThreadSanitizer brings its own operator new and delete and pthread hooks;
// under it the trap stays off (the same tests run trapped in other builds).
using tarvoku::test::allocate;
using tarvoku::test::allocate_or_throw;
using tarvoku::test::release;

void* operator new(std::size_t size) { return allocate_or_throw(size, 0); }
void* operator new[](std::size_t size) { return allocate_or_throw(size, 0); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) {
  return allocate_or_throw(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return allocate_or_throw(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }

// Every blocking lock taken outside libc itself (std::mutex::lock included)
// comes through here; try-locks use pthread_mutex_trylock and pass.
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
  using LockFn = int (*)(pthread_mutex_t*);
  static std::atomic<LockFn> real{nullptr};
  LockFn fn = real.load(std::memory_order_acquire);
  if (fn == nullptr) {
    fn = reinterpret_cast<LockFn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    real.store(fn, std::memory_order_release);
  }
  if (tarvoku::test::t_in_realtime) {
    tarvoku::test::g_locks.fetch_add(1, std::memory_order_relaxed);
  }
  return fn(mutex);
}
#endif
