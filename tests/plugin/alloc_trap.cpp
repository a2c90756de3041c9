// The realtime trap: replaced operator new/delete and pthread_mutex_lock that
// count what happens inside a RealtimeScope.
#include "alloc_trap.h"
#include "sanitizers.h"

#include <pthread.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <sched.h>
#include <semaphore.h>
#include <time.h>
#endif

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>


namespace tarvoku::test {
namespace {
#if defined(_WIN32)
// mingw's thread_local goes through emutls, which takes a mutex on a
// thread's first use: the lock hook would call itself. A Win32 TLS slot
// never locks.
std::atomic<DWORD> g_slot{TLS_OUT_OF_INDEXES};

bool in_realtime() {
  const DWORD slot = g_slot.load(std::memory_order_acquire);
  return slot != TLS_OUT_OF_INDEXES && TlsGetValue(slot) != nullptr;
}

void set_realtime(bool on) {
  DWORD slot = g_slot.load(std::memory_order_acquire);
  if (slot == TLS_OUT_OF_INDEXES) {
    const DWORD fresh = TlsAlloc();
    if (g_slot.compare_exchange_strong(slot, fresh, std::memory_order_acq_rel)) {
      slot = fresh;
    } else {
      TlsFree(fresh);
    }
  }
  TlsSetValue(slot, on ? reinterpret_cast<void*>(1) : nullptr);
}
#else
thread_local bool t_in_realtime = false;
bool in_realtime() { return t_in_realtime; }
void set_realtime(bool on) { t_in_realtime = on; }
#endif
std::atomic<std::uint64_t> g_allocations{0};
std::atomic<std::uint64_t> g_frees{0};
std::atomic<std::uint64_t> g_locks{0};
std::atomic<std::uint64_t> g_system_calls{0};

[[maybe_unused]] void* allocate(std::size_t size, std::size_t alignment) {
  if (in_realtime()) g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (size == 0) size = 1;
  void* p = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    p = std::malloc(size);
  } else {
#if defined(_WIN32)
    p = _aligned_malloc(size, alignment);
#else
    if (posix_memalign(&p, alignment, size) != 0) p = nullptr;
#endif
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
  if (in_realtime()) g_frees.fetch_add(1, std::memory_order_relaxed);
  std::free(p);
}

// Windows keeps over-aligned blocks apart from malloc's.
[[maybe_unused]] void release_aligned(void* p) {
#if defined(_WIN32)
  if (p == nullptr) return;
  if (in_realtime()) g_frees.fetch_add(1, std::memory_order_relaxed);
  _aligned_free(p);
#else
  release(p);
#endif
}
}  // namespace

RealtimeScope::RealtimeScope() { set_realtime(true); }
RealtimeScope::~RealtimeScope() { set_realtime(false); }

RealtimeViolations realtime_violations() {
  return {g_allocations.load(), g_frees.load(), g_locks.load(), g_system_calls.load()};
}

void reset_realtime_violations() {
  g_allocations.store(0);
  g_frees.store(0);
  g_locks.store(0);
  g_system_calls.store(0);
}

#ifdef TARVOKU_TSAN
bool realtime_trap_active() { return false; }
bool syscall_trap_active() { return false; }
#else
bool realtime_trap_active() { return true; }
bool syscall_trap_active() {
#if defined(__x86_64__) && !defined(_WIN32)
  return true;
#else
  return false;
#endif
}
#endif

}  // namespace tarvoku::test

#ifndef TARVOKU_TSAN
// ThreadSanitizer brings its own operator new and delete and pthread hooks;
// under it the trap stays off (the same tests run trapped in other builds).
using tarvoku::test::allocate;
using tarvoku::test::allocate_or_throw;
using tarvoku::test::release;
using tarvoku::test::release_aligned;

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
void operator delete(void* p, std::align_val_t) noexcept { release_aligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release_aligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release_aligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release_aligned(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release_aligned(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release_aligned(p); }

#if defined(_WIN32)
// Every blocking lock: winpthreads is linked statically and the binary links
// with --wrap=pthread_mutex_lock, which sends every call here. System calls
// are not counted on Windows.
extern "C" int __real_pthread_mutex_lock(pthread_mutex_t* mutex);
extern "C" int __wrap_pthread_mutex_lock(pthread_mutex_t* mutex) {
  if (tarvoku::test::in_realtime()) {
    tarvoku::test::g_locks.fetch_add(1, std::memory_order_relaxed);
  }
  return __real_pthread_mutex_lock(mutex);
}
#else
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

namespace {

void count_system_call() {
  if (tarvoku::test::t_in_realtime) {
    tarvoku::test::g_system_calls.fetch_add(1, std::memory_order_relaxed);
  }
}

// The C library's own definition of `name`. Looked up before main (see
// the initialisers below), since a lookup inside a scope could allocate;
// a call before that looks it up on the spot.
template <typename Fn>
Fn next_definition(std::atomic<Fn>& cache, const char* name) {
  Fn fn = cache.load(std::memory_order_acquire);
  if (fn == nullptr) {
    fn = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
    cache.store(fn, std::memory_order_release);
  }
  return fn;
}

}  // namespace

// Each counts, then forwards to the C library's definition.
#define TARVOKU_TRAP(ret, name, params, args)                                   \
  namespace {                                                                   \
  using name##_fn = ret(*) params;                                              \
  constinit std::atomic<name##_fn> real_##name{nullptr};                        \
  const name##_fn resolved_##name = next_definition(real_##name, #name);        \
  }                                                                             \
  extern "C" ret name params {                                                  \
    count_system_call();                                                        \
    return next_definition(real_##name, #name) args;                            \
  }

TARVOKU_TRAP(int, pthread_cond_signal, (pthread_cond_t * c), (c))
TARVOKU_TRAP(int, pthread_cond_broadcast, (pthread_cond_t * c), (c))
TARVOKU_TRAP(int, pthread_cond_wait, (pthread_cond_t * c, pthread_mutex_t* m), (c, m))
TARVOKU_TRAP(int, pthread_cond_timedwait, (pthread_cond_t * c, pthread_mutex_t* m, const timespec* t),
             (c, m, t))
TARVOKU_TRAP(int, pthread_cond_clockwait,
             (pthread_cond_t * c, pthread_mutex_t* m, clockid_t k, const timespec* t), (c, m, k, t))
TARVOKU_TRAP(int, sem_post, (sem_t * s), (s))
TARVOKU_TRAP(int, nanosleep, (const timespec* t, timespec* r), (t, r))
TARVOKU_TRAP(int, clock_nanosleep, (clockid_t k, int f, const timespec* t, timespec* r), (k, f, t, r))
TARVOKU_TRAP(int, sched_yield, (), ())
#undef TARVOKU_TRAP

// The C++ runtime's atomic wait and notify make their futex calls through
// syscall(). A variadic function cannot pass its arguments on portably, so on
// x86-64 a register-preserving stub counts and then jumps to the C library's
// syscall with the registers and the stack exactly as the caller left them.
#if defined(__x86_64__)
extern "C" void* tarvoku_syscall_trap_enter() {
  static constinit std::atomic<void*> real{nullptr};
  count_system_call();
  void* fn = real.load(std::memory_order_acquire);
  if (fn == nullptr) {
    fn = dlsym(RTLD_NEXT, "syscall");
    real.store(fn, std::memory_order_release);
  }
  return fn;
}

namespace {
[[maybe_unused]] void* const resolved_syscall = [] {
  // Looked up now, so that a first call inside a scope does not allocate.
  const bool was = tarvoku::test::t_in_realtime;
  tarvoku::test::t_in_realtime = false;
  void* fn = tarvoku_syscall_trap_enter();
  tarvoku::test::t_in_realtime = was;
  return fn;
}();
}  // namespace

extern "C" __attribute__((naked)) long syscall(long, ...) {
  // Seven pushes keep the stack 16-byte aligned for the call; %al (vector
  // register count of a variadic call) is kept with %rax.
  asm volatile(
      "push %rax\n"
      "push %rdi\n"
      "push %rsi\n"
      "push %rdx\n"
      "push %rcx\n"
      "push %r8\n"
      "push %r9\n"
      "call tarvoku_syscall_trap_enter\n"
      "mov %rax, %r11\n"
      "pop %r9\n"
      "pop %r8\n"
      "pop %rcx\n"
      "pop %rdx\n"
      "pop %rsi\n"
      "pop %rdi\n"
      "pop %rax\n"
      "jmp *%r11\n");
}
#endif
#endif  // _WIN32
#endif
