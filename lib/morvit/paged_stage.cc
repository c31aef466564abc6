// The paged stage: reads the level file and packs the trie's levels, in bands of
// levelsPerPage levels, into the pages of the paged trie file (layout in paged_file.h).
//
// Pages are written strictly in file order, deepest band first, so that every page can name
// the pages that hold its children; the root's page comes last.  Each page holds whole
// subtries of one band (a first-level node of the band with its descendants down to the
// band's last level).  A band's t-count list records, for each of its pages, how many of the
// band's first-level nodes lie in the pages before it; the band above reads its children's
// pages from it.  The node buffer collects subtries until the next one would overflow the
// page, and keeps that one for the next page.
//
// Refused with a message: a levelsPerPage or pagedPageSize that the page-size check rejects,
// a paged file that is not empty, and a subtrie of one band that does not fit in a page on its
// own.  Everything else is a fatal check (unit "../page").
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "file_io.h"
#include "level_file.h"
#include "level_page_cache.h"
#include "morvit.h"
#include "morvit_check.h"
#include "paged_file.h"

namespace {

constexpr const char *kUnit = "../page";
constexpr int kNoMoreNodes = INT_MAX;  // closes every t-count list
// The level file is read in chunks of this many bytes, this many chunks kept.
constexpr std::size_t kReadChunkBytes = 1u << 16;
constexpr int kReadChunks = 16;
// Paged pages written with one call.
constexpr std::size_t kWriteBatchBytes = 1u << 18;

// Returns a level's nodes one by one, following its page chain.
class level_reader {
 public:
  level_reader(morvit_config *cf, level_page_reader *pages, int first_page)
      : pages_(pages) {
    _morvitNewSingleLevel(cf, &level_);
    level_->firstPageNum = first_page;
  }
  ~level_reader() { _morvitFreeSingleLevel(&level_); }
  level_reader(const level_reader &) = delete;
  level_reader &operator=(const level_reader &) = delete;

  // nextNode: the next node of the level; false at the level's end word (and after it).
  bool nextNode(Node *out) {
    if (ended_) return false;
    if (level_->pageNum == -1) read_page(level_->firstPageNum);
    for (;;) {
      MORVIT_CHECK(kUnit, level_->nextNode < static_cast<int>(level_->node.size()));
      Node n = level_->node[static_cast<std::size_t>(level_->nextNode)];
      switch (node_type(n)) {
        case kLinkNode:
          read_page(static_cast<int>(node_value(n)));
          continue;
        case kEndNode:
          ended_ = true;
          return false;
        default:
          ++level_->nextNode;
          *out = n;
          return true;
      }
    }
  }

 private:
  void read_page(int pageNum) {
    trie_single_level *level = level_;
    if (!pages_->read(pageNum, level->node.data()))
      _morvitAssertFail(kUnit, __LINE__,
                        "fread(level->node, 1, config->levelPageSize, config->levelTrieFP) == "
                        "config->levelPageSize");
    level->pageNum = pageNum;
    level->nextNode = 0;
  }

  level_page_reader *pages_;
  trie_single_level *level_ = nullptr;
  bool ended_ = false;
};

// The subtries collected for the next page, level by level within the band.
struct node_buffer {
  std::vector<std::vector<Node>> level;  // per band level: nodes buffered
  std::vector<std::size_t> nPenNodes;    // per band level: nodes without the last subtrie
  long node_bits = 0;
  long skips_last = 0;      // skip nodes buffered on the band's last level
  long skips_last_pen = 0;  // the same without the last subtrie
  int nAllTCounts = 0;
  int nPenTCounts = 0;
  int firstIdx = 0;  // where the search of the band below's t-count list starts
  long size = 0;     // estimated bits of the page, 0 when empty

  bool empty() const { return level[0].empty(); }
};

class paged_builder {
 public:
  explicit paged_builder(morvit_config *cf)
      : cf_(cf), L_(cf->levelsPerPage), page_bits_(8L * cf->pagedPageSize),
        skip_bits_(cf->bitsPerSkip + 1), start_bits_(cf->bitsPerStart + 1),
        level_pages_(fileno(cf->levelTrieFP), static_cast<std::size_t>(cf->levelPageSize),
                     kReadChunkBytes, kReadChunks),
        out_(std::max<std::size_t>(1, kWriteBatchBytes / static_cast<std::size_t>(cf->pagedPageSize)) *
             static_cast<std::size_t>(cf->pagedPageSize)) {}

  // Returns false after reporting a subtrie that can't fit in a page.
  bool build() {
    morvit_config *config = cf_;
    int nlevs = 0;
    MORVIT_CHECK(kUnit, fseek(cf_->levelTrieFP,
                              -static_cast<long>(sizeof nlevs + cf_->trailerSize),
                              SEEK_END) != -1);
    MORVIT_CHECK(kUnit, fread(&nlevs, sizeof nlevs, 1, config->levelTrieFP));
    long file_size = _morvitFpSize(cf_->levelTrieFP);
    MORVIT_CHECK(kUnit, nlevs >= 0 && nlevs < file_size / static_cast<long>(sizeof nlevs));
    std::vector<int> first(static_cast<std::size_t>(nlevs));
    MORVIT_CHECK(kUnit, fseek(cf_->levelTrieFP,
                              -(1 + nlevs) * static_cast<long>(sizeof nlevs), SEEK_END) != -1);
    for (int i = 0; i < nlevs; ++i)
      MORVIT_CHECK(kUnit, fread(&first[static_cast<std::size_t>(i)], sizeof first[0], 1,
                                config->levelTrieFP));
    readers_.reserve(first.size());
    for (int p : first) readers_.push_back(std::make_unique<level_reader>(cf_, &level_pages_, p));

    below_ = {kNoMoreNodes};
    int bands = (nlevs + L_ - 1) / L_;
    for (int b = bands - 1; b >= 0; --b)
      if (!build_band(b, std::min(L_, nlevs - b * L_))) {
        write_pages();
        return false;
      }
    write_pages();
    return true;
  }

 private:
  bool build_band(int b, int t) {
    std::vector<int> list;  // this band's t-count list
    int list_first_page = pages_written_;
    int bCount = 0;
    int total = 0;
    band_first_ = b * L_;
    t_ = t;
    buf_ = node_buffer{};
    buf_.level.assign(static_cast<std::size_t>(t), {});
    buf_.nPenNodes.assign(static_cast<std::size_t>(t), 0);
    load(bCount);
    if (cf_->printDebug) {
      std::printf("\n");
      std::printf("%3d/%-3d  Page#  Entering  Leaving  bCount  tCounts  Loaded  Written  dbgCnt\n",
                  band_first_, band_first_ + t - 1);
      std::printf("%7s  -----  --------  -------  ------  -------  ------  -------  ------\n\n",
                  "");
    }
    while (!buf_.empty()) {
      bool use_all = buf_.size <= page_bits_;
      if (!use_all && buf_.nPenNodes[0] == 0) {
        std::fprintf(stderr,
                     "%s: _morvitPagedBuild: a subtrie of levels %d to %d does not fit in a "
                     "page of %d bytes; use larger pages or fewer levels per page.\n",
                     prog, band_first_ + 1, band_first_ + t, cf_->pagedPageSize);
        return false;
      }
      int n_tcounts = use_all ? buf_.nAllTCounts : buf_.nPenTCounts;
      int entering = static_cast<int>(use_all ? buf_.level[0].size() : buf_.nPenNodes[0]);
      int leaving = static_cast<int>(2 * (use_all ? buf_.skips_last : buf_.skips_last_pen));
      fillPage(use_all, bCount, n_tcounts);
      if (cf_->printDebug) {
        std::printf("%7s  %5d  %8d  %7d  %7d  %6d  %6lu  %7lu  %6d\n", "", pages_written_,
                    entering, leaving, bCount, n_tcounts, cf_->debugNodesLoaded,
                    cf_->debugNodesWritten, pages_written_);
        cf_->debugNodesLoaded = cf_->debugNodesWritten = 0;
      }
      ++pages_written_;
      bCount += leaving;
      list.push_back(total);
      total += entering;
      shift(use_all, bCount);
      load(bCount);
    }
    list.push_back(total);
    list.push_back(kNoMoreNodes);
    below_ = std::move(list);
    below_first_page_ = list_first_page;
    return true;
  }

  int width(Node n) const { return node_type(n) == kSkipNode ? skip_bits_ : start_bits_; }

  // The index in the band below's list of the page that holds its node bCount + 1, minus 1.
  int first_child_index(int bCount) const {
    std::size_t i = static_cast<std::size_t>(std::max(buf_.firstIdx, 0));
    while (below_[i] <= bCount) ++i;
    return static_cast<int>(i) - 1;
  }

  // The t-counts needed for children bCount + 1 .. bCount + children.
  int tcounts_for(int bCount, long children, int first_idx) const {
    if (children == 0) return 0;
    MORVIT_CHECK(kUnit, first_idx >= 0);
    std::size_t j = static_cast<std::size_t>(first_idx);
    while (below_[j] < bCount + children) ++j;
    return static_cast<int>(j) - first_idx + 1;
  }

  void recompute_size() {
    buf_.size = buf_.empty() ? 0 : buf_.node_bits + 96 + 32L * buf_.nAllTCounts;
  }

  void add(std::size_t k, Node n) {
    buf_.level[k].push_back(n);
    buf_.node_bits += width(n);
    ++cf_->debugNodesLoaded;
    if (k + 1 == static_cast<std::size_t>(t_) && node_type(n) == kSkipNode) ++buf_.skips_last;
    if (node_type(n) == kStartNode) {
      cf_->debugMinStart = std::min<unsigned long>(cf_->debugMinStart, node_value(n));
      cf_->debugMaxStart = std::max<unsigned long>(cf_->debugMaxStart, node_value(n));
    } else {
      cf_->debugMinHeight = std::min<unsigned long>(cf_->debugMinHeight, node_value(n));
      cf_->debugMaxHeight = std::max<unsigned long>(cf_->debugMaxHeight, node_value(n));
    }
  }

  // nodeBufferLoad: adds subtries while the page has room.
  void load(int bCount) {
    int first_idx = first_child_index(bCount);
    Node node;
    while (buf_.size < page_bits_ && readers_[static_cast<std::size_t>(band_first_)]->nextNode(&node)) {
      for (int k = 0; k < t_; ++k)
        buf_.nPenNodes[static_cast<std::size_t>(k)] = buf_.level[static_cast<std::size_t>(k)].size();
      buf_.nPenTCounts = buf_.nAllTCounts;
      buf_.skips_last_pen = buf_.skips_last;
      add(0, node);
      long due = node_type(node) == kSkipNode ? 2 : 0;
      for (int k = 1; k < t_ && due > 0; ++k) {
        long next_due = 0;
        for (long d = 0; d < due; ++d) {
          Node child;
          MORVIT_CHECK(kUnit, readers_[static_cast<std::size_t>(band_first_ + k)]->nextNode(&child));
          add(static_cast<std::size_t>(k), child);
          if (node_type(child) == kSkipNode) next_due += 2;
        }
        due = next_due;
      }
      buf_.nAllTCounts = tcounts_for(bCount, 2 * buf_.skips_last, first_idx);
      MORVIT_CHECK(kUnit, buf_.nAllTCounts >= 0);
      recompute_size();
    }
    buf_.firstIdx = std::max(buf_.firstIdx, first_idx);
  }

  // nodeBufferShift: drops what the page took; the last subtrie stays when it was left out.
  void shift(bool use_all, int bCount) {
    if (use_all) {
      for (auto &level : buf_.level) level.clear();
      buf_.node_bits = 0;
      buf_.skips_last = 0;
      buf_.nAllTCounts = 0;
    } else {
      buf_.node_bits = 0;
      for (std::size_t k = 0; k < buf_.level.size(); ++k) {
        auto &level = buf_.level[k];
        level.erase(level.begin(), level.begin() + static_cast<long>(buf_.nPenNodes[k]));
        for (Node n : level) buf_.node_bits += width(n);
      }
      buf_.skips_last -= buf_.skips_last_pen;
      long children = 2 * buf_.skips_last;
      buf_.nAllTCounts = 0;
      if (children > 0) {
        buf_.nAllTCounts = tcounts_for(bCount, children, first_child_index(bCount));
        MORVIT_CHECK(kUnit, buf_.nAllTCounts > 0);
      }
    }
    std::fill(buf_.nPenNodes.begin(), buf_.nPenNodes.end(), 0);
    buf_.nPenTCounts = 0;
    buf_.skips_last_pen = 0;
    recompute_size();
  }

  // Writes the pages filled so far.
  void write_pages() {
    MORVIT_CHECK(kUnit, fwrite(out_.data(), 1, out_used_, cf_->pagedTrieFP) == out_used_);
    out_used_ = 0;
  }

  // Fills the next page of the output buffer.
  void fillPage(bool use_all, int bCount, int n_tcounts) {
    if (out_used_ == out_.size()) write_pages();
    std::span<char> page(out_.data() + out_used_, static_cast<std::size_t>(cf_->pagedPageSize));
    out_used_ += page.size();
    std::fill(page.begin(), page.end(), static_cast<char>(kPagedFill));
    paged_put_word(page.data(), 0, static_cast<std::uint32_t>(bCount));
    paged_put_word(page.data(), 8, static_cast<std::uint32_t>(n_tcounts));
    std::size_t at = kPagedTCountOffset;
    if (n_tcounts > 0) {
      int i = first_child_index(bCount) + 1;
      paged_put_word(page.data(), 4, static_cast<std::uint32_t>(below_first_page_ + i - 1));
      for (int k = 0; k < n_tcounts; ++k, at += 4)
        paged_put_word(page.data(), at,
                       static_cast<std::uint32_t>(below_[static_cast<std::size_t>(i - 1 + k)]));
    }
    for (std::size_t k = 0; k < buf_.level.size(); ++k) {
      std::size_t count = use_all ? buf_.level[k].size() : buf_.nPenNodes[k];
      for (std::size_t j = 0; j < count; ++j) {
        Node n = buf_.level[k][j];
        std::uint32_t word = node_value(n);
        if (node_type(n) == kStartNode) word |= kPagedStartFlag;
        MORVIT_CHECK(kUnit, at + 4 <= page.size());
        paged_put_word(page.data(), at, word);
        at += static_cast<std::size_t>(width(n) / 8);
        ++cf_->debugNodesWritten;
      }
    }
  }

  morvit_config *cf_;
  const int L_;
  const long page_bits_;
  const int skip_bits_, start_bits_;
  level_page_reader level_pages_;
  std::vector<char> out_;      // pages filled and not yet written
  std::size_t out_used_ = 0;   // bytes of them
  std::vector<std::unique_ptr<level_reader>> readers_;  // root level first
  std::vector<int> below_;  // the t-count list of the band below
  int below_first_page_ = 0;
  int pages_written_ = 0;
  int band_first_ = 0;  // index of the band's first level, root 0
  int t_ = 0;           // levels in the band
  node_buffer buf_;
};

// pageTooSmall: the check that a page can hold a band's widest level.
bool pageTooSmall(const morvit_config *cf) {
  int L = cf->levelsPerPage;
  if (L <= 0) {
    std::fprintf(stderr, "%s: pageTooSmall: at least one trie level per page is required.\n",
                 prog);
    return true;
  }
  if (L > 31) {
    std::fprintf(stderr, "%s: pageTooSmall: too many trie levels for page.\n", prog);
    return true;
  }
  long per_node = std::max(cf->bitsPerSkip, cf->bitsPerStart) / 8;
  long capacity = (static_cast<long>(cf->pagedPageSize) - 92) / per_node - 1;
  unsigned long widest = 1UL << (L - 1);
  if (capacity < 0 || widest > static_cast<unsigned long>(capacity)) {
    std::fprintf(stderr, "%s: pageTooSmall: page can't hold potentially %lu nodes.\n", prog,
                 widest - 1);
    return true;
  }
  return false;
}

}  // namespace

int _morvitPagedBuild(morvit_config *cf) {
  morvit_timing timing{};
  if (cf->printStats) _morvitTimingStart(&timing);
  if (pageTooSmall(cf)) {
    std::fprintf(stderr, "%s: _morvitPagedBuild: page size too small.\n", prog);
    return 0;
  }
  if (_morvitFpSize(cf->pagedTrieFP) != 0) {
    std::fprintf(stderr, "%s: _morvitPagedBuild: the paged trie file is not empty.\n", prog);
    return 0;
  }
  if (cf->printDebug) {
    cf->debugMinStart = cf->debugMinHeight = ~0UL;
    cf->debugMaxStart = cf->debugMaxHeight = 0;
  }
  {
    paged_builder builder(cf);
    if (!builder.build()) return 0;
  }
  MORVIT_CHECK(kUnit, fflush(cf->pagedTrieFP) == 0);
  if (cf->printStats) {
    _morvitTimingEnd(&timing);
    std::printf("# paged_file_size page_size levels_per_page skip_bits start_bits paged_time\n");
    std::printf("paged %lu %lu %lu %d %d %.3f\n",
                static_cast<unsigned long>(_morvitFpSize(cf->pagedTrieFP)),
                static_cast<unsigned long>(cf->pagedPageSize),
                static_cast<unsigned long>(cf->levelsPerPage), cf->bitsPerSkip,
                cf->bitsPerStart, static_cast<double>(_morvitTimingDiff(&timing)));
  }
  if (cf->printDebug) {
    std::printf("morvitPagedBuild:\n");
    std::printf("\tMinimum height: %lu, maximum height: %lu\n", cf->debugMinHeight,
                cf->debugMaxHeight);
    std::printf("\tMinimum start: %lu, maximum start: %lu\n", cf->debugMinStart,
                cf->debugMaxStart);
  }
  return 1;
}
