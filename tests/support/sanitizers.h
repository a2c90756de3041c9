// Which sanitizer instruments this build, from the compiler itself (GCC's
// __SANITIZE_*__, Clang's __has_feature), for the few tests that cannot run
// under one: a forked child with threads under ThreadSanitizer, a lowered
// address-space limit under either.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define TARVOKU_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVOKU_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define TARVOKU_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TARVOKU_TSAN 1
#endif
#endif

namespace tarvoku::test {

#if defined(TARVOKU_ASAN)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#if defined(TARVOKU_TSAN)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif

// Sanitizers reserve terabytes of address space for their shadow memory: a
// lowered RLIMIT_AS stops such a process before main.
inline constexpr bool kAddressSpaceLimitWorks = !kAddressSanitizer && !kThreadSanitizer;

}  // namespace tarvoku::test
