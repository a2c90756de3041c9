// Which sanitizer instruments this build, for the few tests that cannot run
// under one (a forked child with threads under ThreadSanitizer).
#pragma once

#if defined(__SANITIZE_THREAD__)
#define TARVOKU_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TARVOKU_TSAN 1
#endif
#endif
