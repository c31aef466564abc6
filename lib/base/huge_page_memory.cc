// Large blocks mapped on their own with transparent huge pages requested; see
// huge_page_memory.h.
#include "huge_page_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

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

namespace {

// The whole pages inside `bytes` at `p`: the one at either end may hold other memory. An empty
// range when there is none.
std::pair<std::uintptr_t, std::uintptr_t> whole_pages(void *p, std::size_t bytes) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(p) + page - 1) / page * page;
  const auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes) / page * page;
  if (p == nullptr || end <= begin) return {0, 0};
  return {begin, end};
}

}  // namespace

void huge_page_prefault(void *p, std::size_t bytes) {
#ifndef MADV_POPULATE_WRITE
  constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14
#endif
  const auto [begin, end] = whole_pages(p, bytes);
  // Refused by older kernels: the pages are then taken as they are first written.
  if (end > begin) ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE);
}

void huge_page_release(void *p, std::size_t bytes) {
  // malloc's memory (a sanitizer watches it) stays as it is.
  if (!kMapLargeBlocks) return;
  const auto [begin, end] = whole_pages(p, bytes);
  if (end > begin) ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DONTNEED);
}

void huge_page_free(void *p, std::size_t bytes) {
  if (p == nullptr) return;
  if (mapped(bytes)) {
    ::munmap(p, bytes);
  } else {
    std::free(p);
  }
}
