// WaitOnAddress behind atomic_wait.h on Windows; other systems need nothing here.
#include "runtime/atomic_wait.h"

#if defined(_WIN32)
#include <windows.h>

namespace tarvoku::detail {

void wait_on_address(const void* address, const void* old, std::size_t size) {
  // The word is only read; the system's signature is not const.
  WaitOnAddress(const_cast<void*>(address), const_cast<void*>(old), size, INFINITE);
}

void wake_address_one(const void* address) { WakeByAddressSingle(const_cast<void*>(address)); }

void wake_address_all(const void* address) { WakeByAddressAll(const_cast<void*>(address)); }

}  // namespace tarvoku::detail
#endif
