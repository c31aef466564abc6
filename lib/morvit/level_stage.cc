// The level stage: reads the infix file (index points in sorted order with the first
// differing bit of each adjacent pair) and builds the PATRICIA trie in one pass with two
// stacks, writing it level by level to the level file (layout in level_file.h).
//
// A pending subtrie is a list of levels, root level first, each level one page buffer.  The
// height stack holds the pending heights, strictly increasing from the bottom; the trie stack
// the pending subtries, left to right.  A height not above the top of the height stack closes
// the two topmost subtries under a new skip node.  Merging two subtries appends each level of
// the right one to the same level of the left one, so each level of the final trie is one
// chain of pages, left to right; a level's buffer is written as soon as it fills.
//
// Failures are fatal checks (unit "../levels"), except a level page size that can't hold a
// node and its closing word, which is refused with a message.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "file_io.h"
#include "infix_file.h"
#include "level_file.h"
#include "level_page_cache.h"
#include "morvit.h"
#include "morvit_check.h"

namespace {

constexpr const char *kUnit = "../levels";
// Pages held in memory before they are written, in bytes.
constexpr std::size_t kWriteCacheBytes = 1u << 20;

using subtrie = std::vector<trie_single_level *>;  // root level first

// Reads the infix file in blocks.
class infix_reader {
 public:
  explicit infix_reader(FILE *fp) : fp_(fp), buf_(kWords) {}
  infix_word next() {
    if (at_ == len_) {
      len_ = std::fread(buf_.data(), sizeof(infix_word), kWords, fp_);
      at_ = 0;
      if (len_ == 0)
        _morvitAssertFail(kUnit, __LINE__, "fread(&val, sizeof val, 1, config->infixTrieFP) != 0");
    }
    return buf_[at_++];
  }

 private:
  static constexpr std::size_t kWords = 16384;
  FILE *fp_;
  std::vector<infix_word> buf_;
  std::size_t at_ = 0, len_ = 0;
};

class level_builder {
 public:
  explicit level_builder(morvit_config *cf)
      : cf_(cf), page_words_(cf->levelPageSize / 4),
        pages_(fileno(cf->levelTrieFP), static_cast<std::size_t>(cf->levelPageSize),
               kWriteCacheBytes) {}

  ~level_builder() {
    for (trie_single_level *l : pool_) _morvitFreeSingleLevel(&l);
    for (trie_single_level *l : levels_) _morvitFreeSingleLevel(&l);
  }

  void build() {
    infix_reader in(cf_->infixTrieFP);
    std::vector<long> heights;
    heights.push_back(read_node(in).value);
    node_read node = read_node(in);
    for (;;) {
      if (node.start) {
        firsts_.push_back(levels_.size());
        levels_.push_back(new_level_with(make_node(kStartNode, node.value)));
        node = read_node(in);
      } else if (node.value == 0 && heights.back() == 0) {
        heights.pop_back();
        break;
      } else if (static_cast<long>(node.value) > heights.back()) {
        heights.push_back(node.value);
        node = read_node(in);
      } else {
        do merge(heights);
        while (static_cast<long>(node.value) < heights.back());
      }
    }
    MORVIT_CHECK(kUnit, heights.empty());
    if (min_start_ <= max_start_) {  // a start was read
      cf_->debugMinStart = std::min<unsigned long>(cf_->debugMinStart, min_start_);
      cf_->debugMaxStart = std::max<unsigned long>(cf_->debugMaxStart, max_start_);
    }
    if (min_height_ <= max_height_) {
      cf_->debugMinHeight = std::min<unsigned long>(cf_->debugMinHeight, min_height_);
      cf_->debugMaxHeight = std::max<unsigned long>(cf_->debugMaxHeight, max_height_);
    }
    MORVIT_CHECK(kUnit, firsts_.size() <= 1);
    subtrie trie = std::move(levels_);
    levels_.clear();
    firsts_.clear();
    finish(trie);
  }

 private:
  struct node_read {
    bool start;
    std::uint32_t value;
  };

  node_read read_node(infix_reader &in) {
    infix_word v = in.next();
    if (v < 0) {
      MORVIT_CHECK(kUnit, v != INT_MIN);
      auto value = static_cast<std::uint32_t>(-v);
      min_start_ = std::min(min_start_, value);
      max_start_ = std::max(max_start_, value);
      return {true, value};
    }
    auto value = static_cast<std::uint32_t>(v);
    min_height_ = std::min(min_height_, value);
    max_height_ = std::max(max_height_, value);
    return {false, value};
  }

  // Closes the two topmost subtries under a skip node of the topmost pending height.
  void merge(std::vector<long> &heights) {
    MORVIT_CHECK(kUnit, firsts_.size() >= 2 && heights.size() >= 2);
    // The left subtrie's levels are levels_[a, b), the right one's levels_[b, end).
    const std::size_t b = firsts_.back();
    firsts_.pop_back();
    const std::size_t a = firsts_.back();
    const std::size_t n_left = b - a, n_right = levels_.size() - b;
    long height = heights.back();
    heights.pop_back();
    to_skip(levels_[a], height);
    to_skip(levels_[b], height);
    std::size_t common = std::min(n_left, n_right);
    for (std::size_t k = 0; k < common; ++k)
      levels_[a + k] = mergeSingleLevel(levels_[a + k], levels_[b + k]);
    // Where the right subtrie is deeper, its remaining levels go below the left one's.
    for (std::size_t k = common; k < n_right; ++k) levels_[a + k] = levels_[b + k];
    levels_.resize(a + std::max(n_left, n_right));
    levels_.insert(levels_.begin() + static_cast<long>(a),
                   new_level_with(make_node(kSkipNode, static_cast<std::uint32_t>(height))));
  }

  // A subtrie root of absolute height v below a node of height H keeps the skip v - H - 1.
  void to_skip(trie_single_level *root, long parent_height) {
    Node &n = root->node[0];
    if (node_type(n) != kSkipNode) return;
    unsigned long v = node_value(n);
    cf_->statsMaxHeight = std::max(cf_->statsMaxHeight, v);
    if (!(static_cast<long>(v) > parent_height))
      _morvitAssertFail(kUnit, __LINE__, "node->value > currHeight");
    auto skip = static_cast<std::uint32_t>(static_cast<long>(v) - parent_height - 1);
    cf_->statsMaxSkip = std::max<unsigned long>(cf_->statsMaxSkip, skip);
    n = make_node(kSkipNode, skip);
  }

  trie_single_level *mergeSingleLevel(trie_single_level *dst, trie_single_level *src) {
    int room = page_words_ - dst->used - 1;
    if (src->firstPageNum == -1) {
      int moved = std::min(room, src->used);
      append(dst, src, 0, moved);
      if (moved < src->used) {
        auto link = static_cast<std::uint32_t>(cf_->nextAvailPage++);
        push(dst, make_node(kLinkNode, link));
        writeTriePage(dst);
        dst->pageNum = static_cast<int>(link);
        append(dst, src, moved, src->used);
      }
    } else {
      push(dst, make_node(kLinkNode, static_cast<std::uint32_t>(src->firstPageNum)));
      writeTriePage(dst);
      dst->pageNum = src->pageNum;
      append(dst, src, 0, src->used);
    }
    dst->statsBlocks += src->statsBlocks;
    dst->statsIntNodes += src->statsIntNodes;
    dst->statsExtNodes += src->statsExtNodes;
    release(src);
    return dst;
  }

  void append(trie_single_level *dst, const trie_single_level *src, int from, int to) {
    std::copy(src->node.begin() + from, src->node.begin() + to,
              dst->node.begin() + dst->used);
    dst->used += to - from;
  }

  void push(trie_single_level *level, Node n) {
    MORVIT_CHECK(kUnit, level->used < page_words_);
    level->node[static_cast<std::size_t>(level->used++)] = n;
  }

  void writeTriePage(trie_single_level *level) {
    if (level->pageNum == -1) {
      level->pageNum = static_cast<int>(cf_->nextAvailPage++);
      level->firstPageNum = level->pageNum;
    }
    MORVIT_CHECK(kUnit, level->pageNum >= 0 &&
                            static_cast<std::uint32_t>(level->pageNum) <= kMaxLevelValue);
    std::size_t bytes = static_cast<std::size_t>(level->used) * sizeof(Node);
    // A buffer is filled with 0x7F when created and cleared to 0 by every write.
    if (!pages_.put(level->pageNum, level->node.data(), bytes, level->written ? 0 : 0x7F))
      fail_page_write(__LINE__);
    ++level->statsBlocks;
    int skips = 0, starts = 0;
    for (int i = 0; i < level->used; ++i) {
      level_node_type t = node_type(level->node[static_cast<std::size_t>(i)]);
      skips += t == kSkipNode;
      starts += t == kStartNode;
    }
    level->statsIntNodes += skips;
    level->statsExtNodes += starts;
    cf_->statsIntNodes += static_cast<unsigned long>(skips);
    cf_->statsExtNodes += static_cast<unsigned long>(starts);
    cf_->statsNodesOutput += static_cast<unsigned long>(skips + starts);
    level->used = 0;
    level->written = true;
  }

  // Writes the levels root first, each closed by an end word, then the trailer.
  void finish(subtrie &trie) {
    std::vector<std::int32_t> first;
    first.reserve(trie.size() + 1);
    for (trie_single_level *&level : trie) {
      push(level, make_node(kEndNode, 0));
      writeTriePage(level);
      first.push_back(level->firstPageNum);
      release(level);
      level = nullptr;
    }
    trie.clear();
    if (!pages_.flush()) fail_page_write(__LINE__);
    first.push_back(static_cast<std::int32_t>(first.size()));
    if (!_morvitWriteAt(fileno(cf_->levelTrieFP), first.data(), first.size() * sizeof first[0],
                        static_cast<long>(cf_->nextAvailPage) * cf_->levelPageSize))
      _morvitAssertFail(kUnit, __LINE__,
                        "fwrite(first, sizeof *first, nlevs + 1, cf->levelTrieFP)");
    // The stream stands at the end of the file, after the trailer.
    MORVIT_CHECK(kUnit, fseek(cf_->levelTrieFP, 0, SEEK_END) != -1);
  }

  [[noreturn]] static void fail_page_write(int line) {
    _morvitAssertFail(kUnit, line,
                      "fwrite(level->node, 1, config->levelPageSize, config->levelTrieFP) == "
                      "config->levelPageSize");
  }

  trie_single_level *new_level_with(Node n) {
    trie_single_level *level;
    if (!pool_.empty()) {
      level = pool_.back();
      pool_.pop_back();
      level->firstPageNum = -1;
      level->pageNum = -1;
      level->used = 0;
      level->nextNode = 0;
      level->written = false;
      level->statsExtNodes = level->statsIntNodes = level->statsBlocks = 0;
    } else {
      _morvitNewSingleLevel(cf_, &level);
    }
    push(level, n);
    return level;
  }

  void release(trie_single_level *level) { pool_.push_back(level); }


  morvit_config *cf_;
  const int page_words_;
  level_page_writer pages_;                // the level file, written past its stream's buffer
  // The trie stack: the levels of the pending subtries, left to right, each root level first;
  // firsts_ holds the index in levels_ of each subtrie's root level.
  std::vector<trie_single_level *> levels_;
  std::vector<std::size_t> firsts_;
  std::vector<trie_single_level *> pool_;  // released levels, reused with their buffers
  // Smallest and largest start and height values read (the config's debug fields at the end).
  std::uint32_t min_start_ = UINT32_MAX, max_start_ = 0;
  std::uint32_t min_height_ = UINT32_MAX, max_height_ = 0;
};

}  // namespace

void _morvitNewSingleLevel(morvit_config *cf, trie_single_level **level) {
  trie_single_level *l;
  MORVIT_CHECK(kUnit, (l = new (std::nothrow) trie_single_level{}));
  l->firstPageNum = -1;
  l->pageNum = -1;
  try {
    l->node.assign(static_cast<std::size_t>(cf->levelPageSize) / sizeof(Node),
                   0x7F7F7F7Fu);
  } catch (const std::bad_alloc &) {
    delete l;
    _morvitAssertFail(kUnit, __LINE__, "(nodes = MALLOC(config->levelPageSize))");
  }
  *level = l;
}

void _morvitFreeSingleLevel(trie_single_level **level) {
  delete *level;
  *level = nullptr;
}

int _morvitLevelBuild(morvit_config *cf) {
  morvit_timing timing{};
  if (cf->printStats) _morvitTimingStart(&timing);
  if (cf->levelPageSize < 8 || cf->levelPageSize % 4 != 0) {
    std::fprintf(stderr,
                 "%s: _morvitLevelBuild: a level page of %d bytes can't hold a node and its "
                 "closing word (a multiple of 4 bytes, at least 8, is needed).\n",
                 prog, cf->levelPageSize);
    return 0;
  }
  std::rewind(cf->infixTrieFP);
  if (cf->printDebug) {
    cf->debugMinStart = cf->debugMinHeight = ~0UL;
    cf->debugMaxStart = cf->debugMaxHeight = 0;
  }
  cf->nextAvailPage = 0;
  MORVIT_CHECK(kUnit, fflush(cf->levelTrieFP) == 0);
  {
    level_builder builder(cf);
    builder.build();
  }
  if (cf->printStats) {
    _morvitTimingEnd(&timing);
    std::printf("# levels_file_size block_size levels_time\n");
    std::printf("levels %lu %lu %.3f\n", static_cast<unsigned long>(_morvitFpSize(cf->levelTrieFP)),
                static_cast<unsigned long>(cf->levelPageSize),
                static_cast<double>(_morvitTimingDiff(&timing)));
  }
  if (cf->printDebug) {
    std::printf("morvitLevelBuild:\n");
    std::printf("\tMinimum height: %lu, maximum height: %lu\n", cf->debugMinHeight,
                cf->debugMaxHeight);
    std::printf("\tMinimum start: %lu, maximum start: %lu\n", cf->debugMinStart,
                cf->debugMaxStart);
  }
  return 1;
}
