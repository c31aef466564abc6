// The infix stage's two files.
//
// Runs file: a temporary file of sorted runs, each run a sequence of 12-byte sort_item
// records in the host's byte order, one run per text window, runs in window order.
//
//   OFFSET SIZE FIELD
//     0     4   count        items of earlier runs sorting between this item's predecessor in
//                            its run and this item (0: the merge compares keys instead)
//     4     4   pos          offset of the index point within its window
//     8     2   leftHeight   first differing bit against the item before it in its run
//    10     2   rightHeight  first differing bit against the item after it in its run
//
// Infix file: 32-bit ints in the host's byte order.  The word 0; for each index point in
// sorted order a height word (the first differing bit of its suffix and the previous one's,
// at least 1; omitted before the first index point) and the start word ~offset (always
// negative); the word 0.  n index points give 2n + 1 words: 0, ~s1, h1, ~s2, ..., ~sn, 0.
#ifndef PAGESIFT_MORVIT_INFIX_FILE_H
#define PAGESIFT_MORVIT_INFIX_FILE_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct sort_item {
  std::int32_t count;
  std::int32_t pos;
  std::uint16_t leftHeight;
  std::uint16_t rightHeight;
};
static_assert(sizeof(sort_item) == 12);
static_assert(offsetof(sort_item, count) == 0 && offsetof(sort_item, pos) == 4);
static_assert(offsetof(sort_item, leftHeight) == 8 && offsetof(sort_item, rightHeight) == 10);
static_assert(std::is_standard_layout_v<sort_item> && std::is_trivially_copyable_v<sort_item>);

// Heights are stored in 16 bits: a larger first differing bit can't be recorded.
constexpr long kMaxInfixHeight = 65535;
// Text offsets must stay below 2^30 - 1: the level file keeps offset + 1 in 30 bits.
constexpr long kMaxTextSize = (1L << 30) - 1;

using infix_word = std::int32_t;
static_assert(sizeof(infix_word) == 4);

#endif  // PAGESIFT_MORVIT_INFIX_FILE_H
