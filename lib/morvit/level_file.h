// The level file, written by the level stage and read by the paged stage.
//
// Pages of levelPageSize bytes; page n starts at byte n * levelPageSize.  A page holds up to
// levelPageSize / 4 - 1 node words of one level of the trie, in order, then one closing word:
// a link to the page that continues the level or, on the level's last page, an end word.
// Bytes after the closing word are filler.  After the last page comes the trailer:
//
//   WORDS   CONTENT
//   nlevs   the first page number of each level, root level first
//   1       nlevs
//
// Node word (32 bits, host byte order): bits 0..1 the type, bits 2..31 the value.
//   type 0 skip node   skip value (the root holds its own height)
//   type 1 start node  text offset + 1
//   type 2 link        number of the level's next page
//   type 3 end         0
#ifndef PAGESIFT_MORVIT_LEVEL_FILE_H
#define PAGESIFT_MORVIT_LEVEL_FILE_H

#include <cstdint>
#include <vector>

#include "morvit.h"

using Node = std::uint32_t;
static_assert(sizeof(Node) == 4);

enum level_node_type : std::uint32_t {
  kSkipNode = 0,
  kStartNode = 1,
  kLinkNode = 2,
  kEndNode = 3,
};

// Values stay below 2^30.
constexpr std::uint32_t kMaxLevelValue = (1u << 30) - 1;

constexpr Node make_node(level_node_type type, std::uint32_t value) {
  return (value << 2) | type;
}
constexpr level_node_type node_type(Node n) { return static_cast<level_node_type>(n & 3u); }
constexpr std::uint32_t node_value(Node n) { return n >> 2; }

// One level being built (level stage) or read (paged stage).
struct trie_single_level {
  int firstPageNum;        // the level's first page; -1 until that page is written
  int pageNum;             // page the buffer goes to (or came from); -1 when none
  int used;                // node words in the buffer
  int nextNode;            // next word to return when reading
  std::vector<Node> node;  // one page of words
  bool written;            // the buffer has been written once (its filler is then 0, not 0x7F)
  int statsExtNodes;       // start nodes written
  int statsIntNodes;       // skip nodes written
  int statsBlocks;         // pages written
};

void _morvitNewSingleLevel(morvit_config *cf, trie_single_level **level);
void _morvitFreeSingleLevel(trie_single_level **level);

#endif  // PAGESIFT_MORVIT_LEVEL_FILE_H
