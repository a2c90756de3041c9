// Sleeping until an atomic word changes, as std::atomic::wait and notify
// do. On Windows the system's WaitOnAddress serves instead: mingw-w64's
// libstdc++ (GCC 12) builds atomic waits on a shared table of condition
// variables and can miss a wake-up, which leaves a waiter asleep for good.
// Notifying takes no lock on either system (a futex or address wake).
#pragma once

#include <atomic>
#include <cstddef>

namespace tarvoku {

#if defined(_WIN32)
namespace detail {
void wait_on_address(const void* address, const void* old, std::size_t size);
void wake_address_one(const void* address);
void wake_address_all(const void* address);
}  // namespace detail
#endif

// Returns once `word` no longer holds `old` (and possibly spuriously
// earlier: callers re-check, like std::atomic::wait's callers).
template <typename T>
void atomic_wait(const std::atomic<T>& word, T old, std::memory_order order = std::memory_order_seq_cst) {
  static_assert(std::atomic<T>::is_always_lock_free && sizeof(T) <= 8);
#if defined(_WIN32)
  if (word.load(order) == old) detail::wait_on_address(&word, &old, sizeof(T));
#else
  word.wait(old, order);
#endif
}

template <typename T>
void atomic_notify_one(std::atomic<T>& word) {
#if defined(_WIN32)
  detail::wake_address_one(&word);
#else
  word.notify_one();
#endif
}

template <typename T>
void atomic_notify_all(std::atomic<T>& word) {
#if defined(_WIN32)
  detail::wake_address_all(&word);
#else
  word.notify_all();
#endif
}

}  // namespace tarvoku
