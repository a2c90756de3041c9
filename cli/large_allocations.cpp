// The renderer's operator new: blocks of a megabyte or more (stems, the mix,
// the voices' scratch rows, the decoded bank) are advised into 2 MB pages
// before their first touch. Fresh memory costs a page fault and a zeroing
// for every page, and a render takes a few hundred megabytes of it on every
// core: in large pages that is 512 times fewer faults, and the exit hands
// the memory back as fast. Linux only, and not under a sanitizer, which
// keeps its own allocator.
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TARVOKU_SANITIZED_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TARVOKU_SANITIZED_ALLOCATOR 1
#endif

#if defined(__linux__) && !defined(TARVOKU_SANITIZED_ALLOCATOR)
#include <sys/mman.h>

namespace {

constexpr std::size_t kLargeBlock = std::size_t{1} << 20;
constexpr std::uintptr_t kLargePage = std::uintptr_t{1} << 21;

// Only the whole large pages inside the block; a hint the system may refuse
// (large pages off), and the memory then works as before.
void advise_large_pages(void* block, std::size_t bytes) {
  const auto begin = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kLargePage - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void* allocate(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  for (;;) {
    if (void* block = std::malloc(bytes)) {
      if (bytes >= kLargeBlock) advise_large_pages(block, bytes);
      return block;
    }
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

// The standard operator delete frees what malloc gave, so only these two
// are replaced; the standard nothrow forms call them.
void* operator new(std::size_t bytes) { return allocate(bytes); }
void* operator new[](std::size_t bytes) { return allocate(bytes); }

#endif
