// Large blocks mapped on their own with transparent huge pages requested; see
// huge_page_memory.h.
#include "huge_page_memory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapLargeBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMapLargeBlocks = false;
#else
constexpr bool kMapLargeBlocks = true;
#endif
#else
constexpr bool kMapLargeBlocks = true;
#endif

bool mapped(std::size_t bytes) { return kMapLargeBlocks && bytes >= kHugePageMinimum; }

void *map_block(std::size_t bytes) {
  void *p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  // Refused where the kernel has no transparent huge pages: the block still works with small ones.
  ::madvise(p, bytes, MADV_HUGEPAGE);
  return p;
}

}  // namespace

void *huge_page_alloc(std::size_t bytes) {
  if (mapped(bytes)) return map_block(bytes);
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void *huge_page_realloc(void *p, std::size_t old_bytes, std::size_t new_bytes) {
  if (p == nullptr) return huge_page_alloc(new_bytes);
  if (mapped(old_bytes) && mapped(new_bytes)) {
    // The pages move with the mapping: nothing is copied.
    void *q = ::mremap(p, old_bytes, new_bytes, MREMAP_MAYMOVE);
    if (q == MAP_FAILED) return nullptr;
    ::madvise(q, new_bytes, MADV_HUGEPAGE);
    return q;
  }
  if (!mapped(old_bytes) && !mapped(new_bytes)) return std::realloc(p, new_bytes == 0 ? 1 : new_bytes);
  void *q = huge_page_alloc(new_bytes);
  if (q == nullptr) return nullptr;
  std::memcpy(q, p, old_bytes < new_bytes ? old_bytes : new_bytes);
  huge_page_free(p, old_bytes);
  return q;
}

void huge_page_free(void *p, std::size_t bytes) {
  if (p == nullptr) return;
  if (mapped(bytes)) {
    ::munmap(p, bytes);
  } else {
    std::free(p);
  }
}
