// The paged trie file, written by the paged stage and read by every search.
//
// A sequence of pages of pagedPageSize bytes; page n starts at byte n * pagedPageSize.  No
// file header or trailer: the root's page is the last page.  Every number is a 32-bit word in
// the host's byte order.
//
//   OFFSET            SIZE            FIELD
//     0               4               bCount          next band's first-level nodes that are
//                                                      children of earlier pages of this band
//     4               4               firstChildPage  page holding the next band's first-level
//                                                      node bCount + 1 (fill when nTCounts is 0)
//     8               4               nTCounts        number of t-count words that follow
//    12               4 * nTCounts    tCount[]        cumulative first-level counts of the
//                                                      child pages
//    12 + 4*nTCounts  4 per node      nodes           level by level, left to right
//    ...              rest            fill            every byte 0x7F
//
// Node word: bit 31 set: a start node, bits 0..30 the text offset + 1;
//            bit 31 clear: a skip node, bits 0..30 the skip value.
#ifndef PAGESIFT_MORVIT_PAGED_FILE_H
#define PAGESIFT_MORVIT_PAGED_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

struct paged_page_header {
  std::int32_t bCount;
  std::int32_t firstChildPage;
  std::int32_t nTCounts;
};
static_assert(sizeof(paged_page_header) == 12);
static_assert(offsetof(paged_page_header, bCount) == 0);
static_assert(offsetof(paged_page_header, firstChildPage) == 4);
static_assert(offsetof(paged_page_header, nTCounts) == 8);
static_assert(std::is_standard_layout_v<paged_page_header> &&
              std::is_trivially_copyable_v<paged_page_header>);

// The first t-count word's byte offset in a page.
constexpr int kPagedTCountOffset = 12;
// Every byte of a page after its last node word.
constexpr unsigned char kPagedFill = 0x7F;
// Bit 31 of a node word marks a start node.
constexpr std::uint32_t kPagedStartFlag = 0x80000000u;
constexpr std::uint32_t kPagedValueMask = 0x7FFFFFFFu;
// The deepest position in a paged trie: a skip node's height is at most 65535 (the infix
// stage records heights in 16 bits) and a start node lies one below its parent; every level
// adds at least one to the height, so there are no more levels than that either.
constexpr long kPagedMaxHeight = 65536;
constexpr long kPagedMaxLevel = kPagedMaxHeight + 1;

// Reads or writes the 32-bit word at byte offset `at` of a page buffer.
inline std::uint32_t paged_get_word(const char *page, std::size_t at) {
  std::uint32_t w;
  std::memcpy(&w, page + at, sizeof w);
  return w;
}
inline void paged_put_word(char *page, std::size_t at, std::uint32_t w) {
  std::memcpy(page + at, &w, sizeof w);
}

// The most t-count words a page of page_size bytes may hold: one per bits_per_skip + 1 bits of
// the page. The search's page buffer has room for this many.
inline long paged_tcount_capacity(long page_size, int bits_per_skip) { return 8 * page_size / (bits_per_skip + 1); }

// Whether the header of page n of a paged file of npages pages of page_size bytes is sound:
// at most `capacity` t-counts, which fit the page and never decrease; child pages inside the
// file; and no siblings before the root page (the last). A walk that reads only pages that
// pass can't be led outside the file by their headers.
inline bool paged_header_sane(const char *page, long n, long npages, long page_size, long capacity) {
  const auto word = [page](std::size_t at) { return static_cast<std::int32_t>(paged_get_word(page, at)); };
  const std::int32_t bcount = word(0);
  const std::int32_t first_child = word(4);
  const std::int32_t ntcounts = word(8);
  if (bcount < 0 || ntcounts < 0 || ntcounts > capacity || kPagedTCountOffset + 4L * ntcounts > page_size)
    return false;
  if (n == npages - 1 && bcount != 0) return false;
  if (ntcounts == 0) return true;
  // Child pages firstChildPage .. firstChildPage + nTCounts - 2 are read by the walk.
  if (first_child < 0 || first_child + static_cast<long>(ntcounts) - 2 >= npages) return false;
  std::int32_t prev = 0;
  for (std::int32_t i = 0; i < ntcounts; ++i) {
    const std::int32_t t = word(static_cast<std::size_t>(kPagedTCountOffset + 4 * i));
    if (t < prev) return false;
    prev = t;
  }
  return true;
}

#endif  // PAGESIFT_MORVIT_PAGED_FILE_H
