// Debugging prints of the level file: the per-level table, the dump of every level's nodes and
// the words of one level's buffer.
#include <cstdio>
#include <vector>

#include "file_io.h"
#include "level_file.h"
#include "morvit.h"

namespace {

// Counts for one table row; `expected` is the number of nodes the level above calls for, and
// total() adds skips and starts, the two word types that hold trie nodes.
struct level_counts {
  long blocks = 0, skips = 0, starts = 0, expected = 0;
  long total() const { return skips + starts; }
};

void print_heading() {
  std::printf("Level   blocks   int nodes   ext nodes   total nodes   expected   %%used\n");
  std::printf("-----   ------   ---------   ---------   -----------   --------   -----\n");
}

// One line of the table; a level without pages uses 0% of nothing.
void print_line(int level, const level_counts &c, int words_per_page) {
  // Room is counted in node words, each page's closing word left out: with 4096-byte pages (1023
  // words a page), 2 blocks holding 1023 nodes give 50.0%.
  double room = static_cast<double>(c.blocks) * words_per_page;
  double used = room > 0 ? static_cast<double>(c.total()) * 100 / room : 0.0;
  // A star marks a row whose node count differs from the count the level above implies.
  std::printf("%5d   %6d   %9d   %9d   %11d   %8d   %5.1f %s\n", level,
              static_cast<int>(c.blocks), static_cast<int>(c.skips), static_cast<int>(c.starts),
              static_cast<int>(c.total()), static_cast<int>(c.expected), used,
              c.total() != c.expected ? "*" : "");
}

}  // namespace

void printLevelInfo(morvit_config *cf, int n, trie_single_level **levels) {
  // A page holds levelPageSize / 4 words, and the last of them is the closing link or end word.
  const int words_per_page = cf->levelPageSize / 4 - 1;
  level_counts sum;
  // The root level holds a single node.
  long expected = 1;
  print_heading();
  for (int k = 0; k < n; ++k) {
    const trie_single_level *l = levels[k];
    level_counts c{l->statsBlocks, l->statsIntNodes, l->statsExtNodes, expected};
    print_line(k, c, words_per_page);
    sum.blocks += c.blocks;
    sum.skips += c.skips;
    sum.starts += c.starts;
    sum.expected += c.expected;
    // Every skip node has two children on the next level, so 3 skips on level k make 6 expected
    // nodes on level k + 1.
    expected = 2 * c.skips;
  }
  std::printf("\nGrand totals\n\n");
  print_heading();
  // The totals row shows the level count n in its level column.
  print_line(n, sum, words_per_page);
}

void dumpTrieLevels(morvit_config *cf, int flag, int n, trie_single_level **levels) {
  const auto page_words = static_cast<std::size_t>(cf->levelPageSize) / sizeof(Node);
  // Bytes still held in the stream's buffer must reach the file before its size is taken and its
  // pages are read through the descriptor.
  std::fflush(cf->levelTrieFP);
  const long file_pages = _morvitFpSize(cf->levelTrieFP) / cf->levelPageSize;
  std::vector<Node> page(page_words);
  std::printf("-------------------- Trie levels --------------------\n");
  for (int k = 0; k < n; ++k) {
    if (flag) std::printf("\nLevel %d\n\n", k);
    long next = levels[k]->firstPageNum;
    // A chain never holds more pages than the file: a longer one loops.
    for (long pages = 0; next >= 0 && pages < file_pages; ++pages) {
      if (!_morvitReadAt(fileno(cf->levelTrieFP), page.data(), page_words * sizeof(Node),
                         next * cf->levelPageSize)) {
        std::fprintf(stderr, "%s: dumpTrieLevels: can't read page %ld of the level file.\n",
                     prog, next);
        // A failed read ends only this level's chain; the following levels are still dumped.
        break;
      }
      // Only a link word leads to another page; an end word or any other closing word leaves next
      // at -1, which ends the chain.
      next = -1;
      for (Node w : page) {
        if (node_type(w) == kSkipNode) {
          // Skip values print as they are and start values negated, one per line.
          std::printf("%d\n", static_cast<int>(node_value(w)));
        } else if (node_type(w) == kStartNode) {
          std::printf("-%d\n", static_cast<int>(node_value(w)));
        } else {
          if (node_type(w) == kLinkNode) next = node_value(w);
          break;
        }
      }
    }
  }
}

void printAllTrieNodes(FILE *file, trie_single_level *level) {
  // A buffer being built (used > 0) prints its used words; a page read from the file has used 0
  // and prints up to its closing word.
  const std::size_t count = level->used > 0 ? static_cast<std::size_t>(level->used)
                                            : level->node.size();
  for (std::size_t i = 0; i < count; ++i) {
    Node w = level->node[i];
    if (i > 0) std::fputc(' ', file);
    switch (node_type(w)) {
      case kSkipNode:
        std::fprintf(file, "(%d)", static_cast<int>(node_value(w)));
        break;
      case kStartNode:
        std::fprintf(file, ".%d.", static_cast<int>(node_value(w)));
        break;
      case kLinkNode:
        std::fprintf(file, "[%d]", static_cast<int>(node_value(w)));
        break;
      case kEndNode:
        std::fputc('T', file);
        break;
    }
    // A page read from the file ends at its closing word.
    if (level->used == 0 && (node_type(w) == kLinkNode || node_type(w) == kEndNode)) break;
  }
  std::fputc('\n', file);
}
