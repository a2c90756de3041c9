// An object built in static storage on first use and never destroyed.
//
// Process-wide state that threads may still use while the process exits (or
// that a host's teardown may reach after our static destructors have run)
// lives in one of these: the wrapper is trivially destructible, so no exit
// handler is registered for it and the order of static destruction never
// matters. It takes no heap memory of its own, so unloading the library
// leaves nothing behind as long as the object holds no heap memory then.
#pragma once

#include <new>
#include <utility>

namespace tarvoku {

template <typename T>
class NeverDestroyed {
 public:
  template <typename... Args>
  explicit NeverDestroyed(Args&&... args) {
    ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
  }
  NeverDestroyed(const NeverDestroyed&) = delete;
  NeverDestroyed& operator=(const NeverDestroyed&) = delete;

  T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace tarvoku
