// Memory for large tables and buffers that are filled soon after they are taken.
//
// Every first touch of a 4 KB page of fresh memory is a page fault, and on a virtual machine a
// fault costs several microseconds: filling a 100 MB buffer page by page costs more than the
// work done in it. A block of at least kHugePageMinimum bytes is mapped on its own and, where
// the kernel offers transparent huge pages on request, asks for 2 MB pages, so that filling it
// takes one fault per 2 MB. Smaller blocks come from malloc. In a build with AddressSanitizer
// every block comes from malloc, so that the sanitizer watches its bounds.
//
// A block is given back with the size it was taken with (or last resized to): that size tells
// which of the two it came from.
#ifndef PAGESIFT_BASE_HUGE_PAGE_MEMORY_H
#define PAGESIFT_BASE_HUGE_PAGE_MEMORY_H

#include <cstddef>
#include <limits>
#include <new>

inline constexpr std::size_t kHugePageMinimum = std::size_t{2} << 20;

// `bytes` of memory (contents undefined), or nullptr when the system has none to give.
void *huge_page_alloc(std::size_t bytes);
// The block `p` of `old_bytes` resized to `new_bytes`, its contents kept up to the smaller
// size; nullptr (and `p` still valid) when the system has none to give.
void *huge_page_realloc(void *p, std::size_t old_bytes, std::size_t new_bytes);
void huge_page_free(void *p, std::size_t bytes);
// Takes the pages of `bytes` at `p` (memory of huge_page_alloc) before they are first written,
// so that a thread which is about to fill them does not stop at every fault; the contents do
// not change. Only a request: nothing happens where the kernel can't do it.
void huge_page_prefault(void *p, std::size_t bytes);
// Gives the whole pages inside `bytes` at `p` (memory of huge_page_alloc that holds nothing
// needed any more) back to the system; they read as zeros when touched again.
void huge_page_release(void *p, std::size_t bytes);

// An allocator for standard containers over huge_page_alloc.
template <typename T>
struct huge_page_allocator {
  using value_type = T;
  huge_page_allocator() noexcept = default;
  template <typename U>
  huge_page_allocator(const huge_page_allocator<U> &) noexcept {}
  T *allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    void *p = huge_page_alloc(n * sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T *>(p);
  }
  void deallocate(T *p, std::size_t n) noexcept { huge_page_free(p, n * sizeof(T)); }
  template <typename U>
  bool operator==(const huge_page_allocator<U> &) const noexcept {
    return true;
  }
};

#endif  // PAGESIFT_BASE_HUGE_PAGE_MEMORY_H
