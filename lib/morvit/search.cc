// Search of a paged trie file: the descent by the bits of the folded key, the leftmost
// descent that yields the matching index points in sorted order, batches continued from a
// search state, and the reading of a piece of the text.
//
// The file layout is drawn in paged_file.h. Within a page every node is one 32-bit word,
// level after level, so the node at index m (from 1) of a level that starts at bit
// offset s lies at s + 32 (m - 1). A step from a node to its child therefore computes the
// child's position and only counts skip nodes (words with bit 31 clear) over the words in
// between; the counts are the same as a node-by-node walk would give.
//
// The page buffer. Pages are read through a read-only shared mapping of the paged file,
// and the text through a mapping of the text file, both kept in a small process-wide table
// (see view_of); where a file can't be mapped, pages are read into the buffer's own bytes
// with stdio and the text with pread. Either way a page's header and t-counts are copied
// into the morvit_page record and every word read is bounds-checked against the page, so a
// damaged file or a forged search state can't make the search read outside the page: it
// fails with a message instead.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "eintr.h"
#include "fold.h"
#include "infix_file.h"
#include "morvit.h"
#include "morvit_check.h"
#include "morvit_report.h"
#include "paged_file.h"
#include "search_mapping.h"

namespace {

constexpr const char* kUnit = "../search";
constexpr int kWordBits = 32;        // bitsPerSkip + 1 == bitsPerStart + 1
constexpr int kHeaderBits = 96;      // bCount, firstChildPage, nTCounts
constexpr long kRankedCountMin = 96;  // shorter ranges are counted word by word
constexpr std::size_t kFirstSubstringBuffer = 64;
constexpr long kMaxNodeHeight = kPagedMaxHeight;
constexpr long kMaxNodeLevel = kPagedMaxLevel;
static_assert(kMaxNodeHeight == kMaxInfixHeight + 1);

// The residual check type for search mode S (row) and index mode I (column); -1 when no
// leaf can satisfy the search. Only valid for leaves that already match the key under I.
constexpr int kMatchMap[4][4] = {
    {0, -1, -1, -1},
    {1, 1, -1, -1},
    {2, -1, 2, -1},
    {3, 2, 1, 3},
};

int match_type(int search_mode, int index_mode) {
  if (search_mode < 0 || search_mode > 3 || index_mode < 0 || index_mode > 3) return -1;
  return kMatchMap[search_mode][index_mode];
}

// ---------------------------------------------------------------------------------------
// Read-only views of a configuration's paged file and text.
//
// A configuration's files are looked up (fstat, mmap) on its first search and again
// whenever its stream or descriptor changes; in between, a search makes no system call to
// find them. The views live in a small process-wide table keyed by the configuration's page
// buffer and a generation number stored behind it, so a page buffer that was freed and
// whose address came back never inherits an old view. The least recently used view is
// unmapped when a new one is needed; a freed configuration's views are given up that way.
// The text is mapped as it was at the look-up: bytes appended later are read with pread.

enum view_role : int { kPagedView = 0, kTextView = 1 };

// Skip-node ranks of the pages of one mapped paged file, made the first time a step counts
// words of a page: for each 64-word block of the page, a bitmap of its words with bit 31
// clear (skip nodes, and the fill) and the number of such words before the block. Counting
// the skip words of a range then takes two look-ups instead of a pass over the range. The
// upper bands, which every search crosses, are ranked first; past kMaxRankedPages pages a
// file's remaining pages are counted word by word, so the memory stays bounded.
class page_ranks {
 public:
  page_ranks(const char* map, std::size_t page_size, long npages)
      : map_(map), words_(page_size / 4), blocks_per_page_(words_ / 64 + 1),
        first_(static_cast<std::size_t>(npages), 0) {}

  // Skip words among the n words from word w of page p (all inside the page), or -1 when the
  // page is not ranked.
  long count(long p, std::size_t w, std::size_t n) {
    std::uint32_t& first = first_[static_cast<std::size_t>(p)];
    if (first == 0 && !rank(p, &first)) return -1;
    const block* b = blocks_.data() + (first - 1);
    return rank_at(b, w + n) - rank_at(b, w);
  }

 private:
  static constexpr std::size_t kMaxRankedPages = 4096;
  struct block {
    std::uint64_t bits;
    std::uint32_t before;
  };

  static long rank_at(const block* b, std::size_t i) {
    const block& k = b[i / 64];
    const std::uint64_t below = (std::uint64_t{1} << (i % 64)) - 1;
    return k.before + __builtin_popcountll(k.bits & below);
  }

  bool rank(long p, std::uint32_t* first) {
    if (ranked_ == kMaxRankedPages) return false;
    const char* page = map_ + static_cast<std::size_t>(p) * words_ * 4;
    const std::size_t at = blocks_.size();
    try {
      blocks_.resize(at + blocks_per_page_);
    } catch (const std::bad_alloc&) {
      return false;
    }
    std::uint32_t before = 0;
    for (std::size_t k = 0; k < blocks_per_page_; ++k) {
      std::uint64_t bits = 0;
      for (std::size_t i = 64 * k; i < std::min(words_, 64 * k + 64); ++i) {
        std::uint32_t w;
        std::memcpy(&w, page + 4 * i, sizeof w);
        bits |= static_cast<std::uint64_t>((~w) >> 31) << (i % 64);
      }
      blocks_[at + k] = block{bits, before};
      before += static_cast<std::uint32_t>(__builtin_popcountll(bits));
    }
    *first = static_cast<std::uint32_t>(at + 1);
    ++ranked_;
    return true;
  }

  const char* map_;
  std::size_t words_;            // words of a page
  std::size_t blocks_per_page_;  // one more than the whole blocks, for counts up to the end
  std::vector<std::uint32_t> first_;  // per page: 1 + its first block in blocks_, 0 if unranked
  std::vector<block> blocks_;
  std::size_t ranked_ = 0;
};

struct file_view {
  const char* map = nullptr;  // the file's first `size` bytes; null when not mapped
  std::size_t size = 0;       // the file's size at the look-up
  std::shared_ptr<page_ranks> ranks;  // of a mapped paged file
};

struct view_slot {
  const morvit_page* owner = nullptr;  // the page buffer of the configuration
  std::uint64_t generation = 0;        // the page buffer's generation number
  int role = -1;
  const std::FILE* fp = nullptr;
  int fd = -1;
  file_view view;
  unsigned long last_use = 0;
};

bool g_use_mappings = true;

constexpr std::size_t kMaxViews = 16;
std::array<view_slot, kMaxViews> g_views;
unsigned long g_use_clock = 0;
std::uint64_t g_generation = 0;

// What the search keeps right behind the morvit_page record, in the same block (which
// morvitFree releases with the record).
struct page_trailer {
  std::uint64_t generation;  // distinguishes page buffers that share an address
  int page_size;             // pagedPageSize when the buffer was made
};

page_trailer trailer_of(const morvit_page* page) {
  page_trailer t;
  std::memcpy(&t, reinterpret_cast<const char*>(page) + sizeof(morvit_page), sizeof t);
  return t;
}

std::uint64_t page_generation(const morvit_page* page) { return trailer_of(page).generation; }

void release_view(view_slot& slot) {
  if (slot.view.map != nullptr) ::munmap(const_cast<char*>(slot.view.map), slot.view.size);
  slot = view_slot{};
}

// The view of fp (the paged file or the text) for cf, looked up when needed. False when
// the file's size can't be had. A file that can't be mapped gets a view without map.
bool view_of(const morvit_config* cf, std::FILE* fp, view_role role, file_view* out) {
  const int fd = fp == nullptr ? -1 : ::fileno(fp);
  if (fd < 0) return false;
  const morvit_page* owner = cf->triePage;
  const std::uint64_t generation = page_generation(owner);
  view_slot* slot = nullptr;
  for (view_slot& v : g_views) {
    if (v.owner == owner && v.generation == generation && v.role == role) slot = &v;
  }
  if (slot != nullptr && slot->fp == fp && slot->fd == fd) {
    slot->last_use = ++g_use_clock;
    *out = slot->view;
    return true;
  }
  struct stat sb;
  if (::fstat(fd, &sb) != 0) return false;
  if (slot == nullptr) {
    slot = &g_views[0];
    for (view_slot& v : g_views) {
      if (v.last_use < slot->last_use) slot = &v;
    }
  }
  release_view(*slot);
  slot->owner = owner;
  slot->generation = generation;
  slot->role = role;
  slot->fp = fp;
  slot->fd = fd;
  slot->view.size = static_cast<std::size_t>(sb.st_size);
  slot->last_use = ++g_use_clock;
  if (slot->view.size > 0 && g_use_mappings) {
    void* addr = ::mmap(nullptr, slot->view.size, PROT_READ, MAP_SHARED, fd, 0);
    if (addr != MAP_FAILED) slot->view.map = static_cast<const char*>(addr);
  }
  if (slot->view.map != nullptr && role == kPagedView) {
    const auto psize = static_cast<std::size_t>(cf->pagedPageSize);
    try {
      slot->view.ranks = std::make_shared<page_ranks>(slot->view.map, psize,
                                                      static_cast<long>(slot->view.size / psize));
    } catch (const std::bad_alloc&) {
      // Without ranks, steps count word by word.
    }
  }
  *out = slot->view;
  return true;
}

// The paged file as one call sees it.
struct paged_source {
  const char* map = nullptr;  // the whole file, or null when pages are read with stdio
  long npages = 0;
  std::shared_ptr<page_ranks> ranks;  // null when pages are read with stdio
};

// Looks the paged file up. False (after a message) when its size can't be had.
bool attach_paged_file(const morvit_config* cf, const char* caller, paged_source* src) {
  // A page holds at least its three header words and one node; nodes are whole words.
  if (cf->pagedPageSize < 16 || cf->pagedPageSize % 4 != 0 || cf->bitsPerSkip != 31 ||
      cf->bitsPerStart != 31) {
    _morvitReport("%s: can't search pages of %d bytes with %d-bit skips and %d-bit starts.\n", caller,
                  cf->pagedPageSize, cf->bitsPerSkip, cf->bitsPerStart);
    return false;
  }
  file_view v;
  if (!view_of(cf, cf->pagedTrieFP, kPagedView, &v)) {
    _morvitReport("%s: can't get size of paged trie file.\n", caller);
    return false;
  }
  src->npages = static_cast<long>(v.size / static_cast<std::size_t>(cf->pagedPageSize));
  src->map = v.map;
  src->ranks = v.ranks;
  return true;
}

// ---------------------------------------------------------------------------------------
// Pages and steps.

int initPageBuffer(morvit_config* cf) {
  const auto ntc = static_cast<std::size_t>(paged_tcount_capacity(cf->pagedPageSize, cf->bitsPerSkip));
  // The record is followed by its trailer (see view_of).
  constexpr std::size_t kRecordBytes = sizeof(morvit_page) + sizeof(page_trailer);
  auto* page = static_cast<morvit_page*>(std::malloc(kRecordBytes));
  if (page == nullptr) {
    _morvitReport("initPageBuffer: can't malloc() %lu bytes for trie page buffer:%s\n",
                  static_cast<unsigned long>(kRecordBytes), std::strerror(errno));
    return 0;
  }
  const page_trailer trailer{++g_generation, cf->pagedPageSize};
  std::memcpy(reinterpret_cast<char*>(page) + sizeof(morvit_page), &trailer, sizeof trailer);
  page->tCount = static_cast<int*>(std::malloc(ntc * sizeof(int)));
  if (page->tCount == nullptr) {
    _morvitReport("initPageBuffer: can't malloc() %d bytes for child t-counts:%s\n",
                  static_cast<int>(ntc * sizeof(int)), std::strerror(errno));
    std::free(page);
    return 0;
  }
  page->bits = static_cast<char*>(std::malloc(static_cast<std::size_t>(cf->pagedPageSize)));
  if (page->bits == nullptr) {
    _morvitReport("initPageBuffer: can't malloc() %d bytes for page buffer:%s\n", cf->pagedPageSize,
                  std::strerror(errno));
    std::free(page->tCount);
    std::free(page);
    return 0;
  }
  page->bCount = 0;
  page->nTCounts = 0;
  page->firstChildPage = 0;
  page->nodeBitOff = kHeaderBits;
  page->pageNum = -1;
  cf->triePage = page;
  return 1;
}

// Makes sure cf has a page buffer for its page size: creates one, or replaces one made for
// another page size (the setter may have changed it since). 0 when one can't be made.
int ensurePageBuffer(morvit_config* cf) {
  if (cf->triePage != nullptr) {
    if (trailer_of(cf->triePage).page_size == cf->pagedPageSize) return 1;
    std::free(cf->triePage->tCount);
    std::free(cf->triePage->bits);
    std::free(cf->triePage);
    cf->triePage = nullptr;
  }
  return initPageBuffer(cf);
}

void printPage(const morvit_config* cf, const morvit_page* page, const char* bytes, int n) {
  std::printf("bCount %d, firstChildPage %d, nTCounts %d, page %d\n", page->bCount,
              page->firstChildPage, page->nTCounts, page->pageNum);
  std::printf("tCounts:");
  for (int i = 0; i < page->nTCounts; ++i) std::printf(" %d", page->tCount[i]);
  std::printf("\n");
  std::size_t at = static_cast<std::size_t>(page->nodeBitOff) / 8;
  const auto psize = static_cast<std::size_t>(cf->pagedPageSize);
  for (int level = 0; level < cf->levelsPerPage && n > 0; ++level) {
    int skips = 0;
    for (int i = 0; i < n && at + 4 <= psize; ++i, at += 4) {
      std::uint32_t w = paged_get_word(bytes, at);
      if (w & kPagedStartFlag) {
        std::printf(" [%d]", static_cast<int>(w & kPagedValueMask));
      } else {
        std::printf(" (%d)", static_cast<int>(w));
        ++skips;
      }
    }
    std::printf("\n");
    n = 2 * skips;
  }
}

// One call's walk over the paged file. Each failure reports once and makes the walk fail.
class trie_walker {
 public:
  trie_walker(morvit_config* cf, const paged_source& src, const char* caller)
      : cf_(cf), page_(cf->triePage), src_(src), caller_(caller),
        psize_(static_cast<std::size_t>(cf->pagedPageSize)),
        tcount_capacity_(paged_tcount_capacity(cf->pagedPageSize, cf->bitsPerSkip)),
        levels_per_page_(cf->levelsPerPage) {}

  long npages() const { return src_.npages; }

  // Makes pageNum the buffered page.
  [[nodiscard]] bool loadPage(int page_number) {
    if (bytes_ != nullptr && page_->pageNum == page_number) return true;
    if (page_number < 0 || page_number >= src_.npages)
      return corrupt("page number outside the file");
    if (src_.map != nullptr) {
      bytes_ = src_.map + static_cast<std::size_t>(page_number) * psize_;
    } else {
      // Page numbers are in range here; the offset is computed in long.
      const morvit_config* config = cf_;
      morvit_page* page = page_;
      const long pageNum = page_number;
      MORVIT_CHECK(kUnit, fseek(config->pagedTrieFP, pageNum * config->pagedPageSize, SEEK_SET) != -1);
      MORVIT_CHECK(kUnit, fread(page->bits, 1, config->pagedPageSize, config->pagedTrieFP));
      bytes_ = page_->bits;
    }
    // The index's open checked only the root page; every page is checked as it is read.
    if (!paged_header_sane(bytes_, page_number, src_.npages, static_cast<long>(psize_), tcount_capacity_)) {
      bytes_ = nullptr;
      page_->pageNum = -1;
      return corrupt("bad page header");
    }
    page_->pageNum = page_number;
    page_->bCount = static_cast<int>(paged_get_word(bytes_, 0));
    page_->firstChildPage = static_cast<int>(paged_get_word(bytes_, 4));
    page_->nTCounts = static_cast<int>(paged_get_word(bytes_, 8));
    const long ntc = page_->nTCounts;
    for (long i = 0; i < ntc; ++i) {
      page_->tCount[i] = static_cast<int>(
          paged_get_word(bytes_, static_cast<std::size_t>(kPagedTCountOffset + 4 * i)));
    }
    page_->nodeBitOff = kHeaderBits + kWordBits * page_->nTCounts;
    return true;
  }

  // The root: the first node of the last page.
  [[nodiscard]] bool root(morvit_node* node) {
    if (!loadPage(static_cast<int>(src_.npages - 1))) return false;
    if (cf_->printDebug) printPage(cf_, page_, bytes_, 1);  // band 0: the root's subtrie
    std::uint32_t w = 0;
    if (!word(page_->nodeBitOff, &w)) return false;
    set_word(node, w);
    node->lev = 1;
    node->pos = page_->nodeBitOff;
    node->tnode = 1;
    node->height = static_cast<int>(node->val) - 1;
    node->inode = node->is_skip ? 1 : 0;
    node->enode = node->is_skip ? 0 : 1;
    node->pageNum = page_->pageNum;
    return true;
  }

  // Moves a skip node to its left (bit 0) or right (bit 1) child.
  [[nodiscard]] bool getPagedTrieChild(int bit, morvit_node* node) {
    if (!loadPage(node->pageNum)) return false;
    if (!node->is_skip) return corrupt("step from a start node");
    if (node->lev < 1 || node->lev >= kMaxNodeLevel || node->height < -1 ||
        node->height >= kMaxNodeHeight)
      return corrupt("node below the deepest level");
    const int side = bit == 0 ? 1 : 0;
    int pos = 0;
    int inode = 0;
    int tnode = 0;
    int page_num = node->pageNum;
    if (levels_per_page_ > 0 && node->lev % levels_per_page_ == 0) {
      // The child is a first-level node of a page of the next band.
      const long target = 2L * node->inode + page_->bCount - side;
      const int* tc = page_->tCount;
      const int n = page_->nTCounts;
      if (n < 2) return corrupt("no child pages");
      const int* hit = std::lower_bound(tc + 1, tc + n, target,
                                        [](int a, long b) { return static_cast<long>(a) < b; });
      if (hit == tc + n) return corrupt("child beyond the t-counts");
      const long i = hit - tc;
      const long base = tc[i - 1];
      const long m = target - base;
      tnode = static_cast<int>(tc[i] - base);
      if (m < 1 || m > tnode) return corrupt("bad t-counts");
      page_num = page_->firstChildPage + static_cast<int>(i) - 1;
      if (!loadPage(page_num)) return false;
      pos = page_->nodeBitOff;
      if (!count_skips(pos, static_cast<int>(m), &inode)) return false;
      pos += kWordBits * static_cast<int>(m - 1);
      node->inode = inode;
      node->enode = static_cast<int>(m) - inode;
    } else {
      // The child is on the next level of the same page.
      const long m = static_cast<long>(node->inode) + node->enode;
      if (m < 1 || m > node->tnode) return corrupt("bad node counts");
      int rest = 0;
      if (!count_skips(node->pos + kWordBits, static_cast<int>(node->tnode - m), &rest))
        return false;
      const long level_skips = static_cast<long>(node->inode) + rest;
      const long next_level = node->pos + kWordBits * (node->tnode - m + 1);
      const long target = 2L * node->inode - side;
      if (target < 1 || next_level > 8L * static_cast<long>(psize_)) return corrupt("bad position");
      tnode = static_cast<int>(2 * level_skips);
      if (!count_skips(static_cast<int>(next_level), static_cast<int>(target), &inode)) return false;
      pos = static_cast<int>(next_level + kWordBits * (target - 1));
      node->inode = inode;
      node->enode = static_cast<int>(target) - inode;
    }
    std::uint32_t w = 0;
    if (!word(pos, &w)) return false;
    set_word(node, w);
    // The height is checked before it is stored: a skip value of up to 2^31 - 1 from a
    // damaged page must not wrap it.
    const long height = static_cast<long>(node->height) + 1 + (node->is_skip ? static_cast<long>(node->val) : 0);
    if (height > kMaxNodeHeight) return corrupt("height beyond the bits of any key");
    node->lev += 1;
    node->height = static_cast<int>(height);
    node->pos = pos;
    node->tnode = tnode;
    node->pageNum = page_num;
    return true;
  }

  // Whether a node taken from a state names this position of this trie. Start nodes on
  // pages that are not mapped are only checked for their page number, to save a read.
  [[nodiscard]] bool fits(const morvit_node& node) {
    if (node.pageNum < 0 || node.pageNum >= src_.npages) return false;
    if (!node.is_skip && src_.map == nullptr) return true;
    if (!loadPage(node.pageNum)) return false;
    if (node.pos < page_->nodeBitOff || (node.pos - page_->nodeBitOff) % kWordBits != 0)
      return false;
    std::uint32_t w = 0;
    if (!word(node.pos, &w)) return false;
    const bool skip = (w & kPagedStartFlag) == 0;
    return skip == (node.is_skip != 0) && (w & kPagedValueMask) == node.val &&
           static_cast<long>(node.inode) + node.enode <= (node.pos - page_->nodeBitOff) / kWordBits + 1;
  }

  bool failed() const { return failed_; }

 private:
  static void set_word(morvit_node* node, std::uint32_t w) {
    node->is_skip = (w & kPagedStartFlag) == 0 ? 1 : 0;
    node->val = w & kPagedValueMask;
  }

  [[nodiscard]] bool word(long pos, std::uint32_t* w) {
    if (pos < 0 || pos % 8 != 0 || static_cast<std::size_t>(pos / 8) + 4 > psize_)
      return corrupt("node outside the page");
    *w = paged_get_word(bytes_, static_cast<std::size_t>(pos / 8));
    return true;
  }

  // Skip nodes among the n words from bit offset pos.
  [[nodiscard]] bool count_skips(long pos, long n, int* out) {
    if (pos < 0 || n < 0 || pos % 8 != 0 ||
        static_cast<std::size_t>(pos / 8) + 4 * static_cast<std::size_t>(n) > psize_)
      return corrupt("nodes outside the page");
    if (n >= kRankedCountMin && src_.ranks != nullptr && pos % kWordBits == 0) {
      const long c = src_.ranks->count(page_->pageNum, static_cast<std::size_t>(pos / kWordBits),
                                       static_cast<std::size_t>(n));
      if (c >= 0) {
        *out = static_cast<int>(c);
        return true;
      }
    }
    const char* p = bytes_ + pos / 8;
    int skips = 0;
    for (long i = 0; i < n; ++i) {
      std::uint32_t w;
      std::memcpy(&w, p + 4 * i, sizeof w);
      skips += static_cast<int>((~w) >> 31);
    }
    *out = skips;
    return true;
  }

  bool corrupt(const char* what) {
    if (!failed_) _morvitReport("%s: paged trie file or search state is damaged (%s).\n", caller_, what);
    failed_ = true;
    return false;
  }

  morvit_config* cf_;
  morvit_page* page_;
  paged_source src_;
  const char* caller_;
  std::size_t psize_;
  long tcount_capacity_;  // t-counts a page's buffer holds
  int levels_per_page_;
  const char* bytes_ = nullptr;  // the buffered page's bytes in this call
  bool failed_ = false;
};

void print_node(const morvit_node& n) {
  std::printf("%lu (%s), level %d, height %d, pos %d, inode %d, enode %d, tnode %d, page %d.\n",
              static_cast<unsigned long>(n.val), n.is_skip ? "skip" : "start", n.lev, n.height,
              n.pos, n.inode, n.enode, n.tnode, n.pageNum);
}

// Descends from the root by the bits of the folded key, to a start node or to the first
// skip node whose height is at least the key's bit length.
[[nodiscard]] bool search(morvit_config* cf, trie_walker& w, const char* foldedKey,
                          morvit_node* node) {
  const long n = 8L * static_cast<long>(std::strlen(foldedKey));
  if (!w.root(node)) return false;
  if (cf->printDebug) print_node(*node);
  while (node->is_skip && node->height < n) {
    const int h = node->height;
    const int bit = (static_cast<unsigned char>(foldedKey[h / 8]) >> (7 - h % 8)) & 1;
    if (cf->printDebug) std::printf("bit %d of key is %d: %s.\n", h, bit, bit ? "RIGHT" : "LEFT");
    if (!w.getPagedTrieChild(bit, node)) return false;
    if (cf->printDebug) print_node(*node);
  }
  return true;
}

// Pushes without releasing the state when the stack can't grow (the caller keeps a usable
// state and reports the failure itself).
[[nodiscard]] bool push_keep(morvit_state* st, const morvit_node& node) {
  if (st->top == st->stackSize - 1) {
    void* grown = nullptr;
    if (!_morvitReAlloc(st->stack, (static_cast<std::size_t>(st->stackSize) + 1) * sizeof(morvit_node),
                        &grown)) {
      _morvitReport("_morvitStatePush: can't extend stack.\n");
      return false;
    }
    st->stack = static_cast<morvit_node*>(grown);
    ++st->stackSize;
  }
  st->stack[++st->top] = node;
  return true;
}

enum class descent { leaf, push_failed, damaged };

// Pops a node and descends to its leftmost leaf, pushing every right subtree passed.
descent pop_and_descend(trie_walker& w, morvit_state* st, unsigned long* offset) {
  morvit_node node = _morvitStatePop(st);
  if (!w.fits(node)) {
    if (!w.failed()) _morvitReport("morvitGetMoreStarts: search state does not fit the trie.\n");
    return descent::damaged;
  }
  while (node.is_skip) {
    morvit_node right = node;
    if (!w.getPagedTrieChild(1, &right)) return descent::damaged;
    if (!push_keep(st, right)) return descent::push_failed;
    if (!w.getPagedTrieChild(0, &node)) return descent::damaged;
  }
  *offset = static_cast<unsigned long>(node.val) - 1;
  return descent::leaf;
}

// Reads pieces of the text: from the text's mapping where it covers them, else with
// pread (no seek: the stream's position and buffer are left alone). The last piece read
// with pread is kept, since a search may check its first leaf twice (under the index mode
// and under the residual type).
class text_reader {
 public:
  explicit text_reader(const morvit_config* cf) : cf_(cf) {
    if (!view_of(cf, cf->textFP, kTextView, &view_)) view_ = file_view{};
  }

  // Up to n bytes of the text from offset (fewer at the end of the text).
  std::string_view at(unsigned long offset, std::size_t n) {
    if (view_.map != nullptr && offset <= view_.size && n <= view_.size - offset) {
      return std::string_view(view_.map + offset, n);
    }
    if (offset == off_ && (buf_.size() >= n || whole_)) {
      return std::string_view(buf_).substr(0, n);
    }
    off_ = offset;
    buf_.resize(n);
    const ssize_t r =
        pread_full(fileno(cf_->textFP), buf_.data(), n, static_cast<off_t>(offset));
    MORVIT_CHECK(kUnit, r != -1);  // pread(fileno(cf->textFP), buf, n, offset)
    const auto got = static_cast<std::size_t>(std::max<ssize_t>(r, 0));
    whole_ = got < n;
    buf_.resize(got);
    return buf_;
  }

 private:
  const morvit_config* cf_;
  file_view view_;
  unsigned long off_ = static_cast<unsigned long>(-1);
  std::string buf_;     // the text from off_ on
  bool whole_ = false;  // buf_ reaches the end of the text
};

// Whether the text at offset begins with key under comparison type 0..3 (the fold of
// that case/accent mode); any other type gives 0. A text that ends before the key does
// not begin with it.
int keyTypeMatch(text_reader& text, const char* key, unsigned long offset, int type) {
  if (type < 0 || type > 3) return 0;
  const std::array<unsigned char, 256>& fold = _morvitFoldTable(type);
  const std::size_t klen = std::strlen(key);
  const std::string_view piece = text.at(offset, klen);
  if (piece.size() < klen) return 0;
  for (std::size_t i = 0; i < klen; ++i) {
    const auto c = static_cast<unsigned char>(piece[i]);
    const auto k = static_cast<unsigned char>(key[i]);
    if (c != k && fold[c] != fold[k]) return 0;
  }
  return 1;
}

// Takes leaves into start[*n..maxhits) from the state; with type >= 0 only those whose
// text passes keyTypeMatch. Returns how the taking ended.
descent collect(text_reader& text, trie_walker& w, morvit_state* st, const char* key,
                int type, bool check, unsigned long maxhits, unsigned long* n,
                unsigned long* start) {
  while (*n < maxhits && !_morvitStateEmpty(st)) {
    unsigned long off = 0;
    descent d = pop_and_descend(w, st, &off);
    if (d != descent::leaf) return d;
    if (!check || keyTypeMatch(text, key, off, type)) start[(*n)++] = off;
  }
  return descent::leaf;
}

}  // namespace

void _morvitSearchUseMappings(int on) { g_use_mappings = on != 0; }

int morvitSearchSub(morvit_config* cf, const char* key, int case_acc_sens,
                    unsigned long maxhits, unsigned long* nhits, unsigned long* start,
                    morvit_state** state) {
  const int index_mode = cf->buildCaseAccentSens;
  *nhits = 0;
  if (case_acc_sens == CiAi && index_mode != CiAi) {
    _morvitReport("morvitSearchSub: case and accent insensitive search but case or accent sensitive "
                  "index combination is not implemented.\n");
    return 0;
  }
  morvit_state* st = nullptr;
  if (!morvitAllocState(&st)) {
    _morvitReport("morvitSearchSub: can't allocate search state.\n");
    return 0;
  }
  auto hand_over = [&]() {
    if (state != nullptr)
      *state = st;
    else
      morvitFreeState(&st);
  };
  if (maxhits == 0) {
    hand_over();
    return 1;
  }

  char* folded = stringcopy(key);
  st->searchKey = stringcopy(key);
  if (folded == nullptr || st->searchKey == nullptr) {
    std::fprintf(stderr, "%s: morvitSearchSub: can't allocate memory for copy of search key: ",
                 prog);
    std::perror("stringcopy");
    std::free(folded);
    morvitFreeState(&st);
    return 0;
  }
  st->caseAccSens = case_acc_sens;
  auto fail = [&]() {
    std::free(folded);
    morvitFreeState(&st);
    return 0;
  };

  const std::array<unsigned char, 256>& fold = _morvitFoldTable(index_mode);
  for (char* p = folded; *p != 0; ++p) *p = static_cast<char>(fold[static_cast<unsigned char>(*p)]);

  if (!ensurePageBuffer(cf)) {
    _morvitReport("morvitSearchSub: can't initialize Morvit page buffer.\n");
    return fail();
  }
  paged_source src;
  if (!attach_paged_file(cf, "morvitSearchSub", &src)) return fail();
  trie_walker w(cf, src, "morvitSearchSub");
  if (w.npages() == 0) {  // an empty index
    std::free(folded);
    hand_over();
    return 1;
  }

  morvit_node found{};
  if (!search(cf, w, folded, &found)) return fail();
  if (!push_keep(st, found)) {
    _morvitReport("morvitSearchSub: can't find first matching start.\n");
    return fail();
  }
  unsigned long first = 0;
  descent d = pop_and_descend(w, st, &first);
  if (d == descent::push_failed) _morvitReport("morvitSearchSub: can't find first matching start.\n");
  if (d != descent::leaf) return fail();

  text_reader text(cf);
  if (!keyTypeMatch(text, key, first, index_mode)) {
    st->firstMatched = 0;
    _morvitStateResetStack(st);
    std::free(folded);
    hand_over();
    return 1;
  }
  st->firstMatched = 1;

  unsigned long n = 0;
  if (case_acc_sens == index_mode) {
    start[n++] = first;
    d = collect(text, w, st, key, -1, false, maxhits, &n, start);
  } else {
    _morvitStateResetStack(st);
    const int type = match_type(case_acc_sens, index_mode);
    if (type >= 0) {  // otherwise no leaf can pass: the search is over
      if (!push_keep(st, found)) {
        _morvitReport("morvitSearchSub: reset search state.\n");
        return fail();
      }
      d = collect(text, w, st, key, type, true, maxhits, &n, start);
    }
  }
  if (d == descent::push_failed) _morvitReport("morvitSearchSub: can't find first matching start.\n");
  if (d != descent::leaf) return fail();
  *nhits = n;
  std::free(folded);
  hand_over();
  return 1;
}

int morvitGetMoreStarts(morvit_config* cf, unsigned long maxhits, unsigned long* nhits,
                        unsigned long* start, morvit_state* state) {
  *nhits = 0;
  if (maxhits == 0 || state == nullptr || _morvitStateEmpty(state)) return 1;
  if (!ensurePageBuffer(cf)) {
    _morvitReport("morvitGetMoreStarts: can't initialize Morvit page buffer.\n");
    return 0;
  }
  // Leaves below the search node match the key only when the first one did: otherwise
  // none does, whatever the modes (the residual checks rely on that match).
  if (!state->firstMatched) return 1;

  const int index_mode = cf->buildCaseAccentSens;
  const bool check = state->caseAccSens != index_mode;
  const int type = match_type(state->caseAccSens, index_mode);
  if (check && type < 0) {  // no leaf can pass
    _morvitStateResetStack(state);
    return 1;
  }
  paged_source src;
  if (!attach_paged_file(cf, "morvitGetMoreStarts", &src)) return 0;
  trie_walker w(cf, src, "morvitGetMoreStarts");
  // A state without a search string was made by a search for the empty key.
  const char* key = state->searchKey != nullptr ? state->searchKey : "";
  unsigned long n = 0;
  text_reader text(cf);
  descent d = collect(text, w, state, key, type, check, maxhits, &n, start);
  if (d != descent::leaf) {
    // The pending subtries can't be trusted any more: end the search.
    _morvitStateResetStack(state);
    return 0;
  }
  *nhits = n;
  return 1;
}

namespace {

bool same_node(const morvit_node& a, const morvit_node& b) {
  return a.val == b.val && a.is_skip == b.is_skip && a.lev == b.lev && a.height == b.height &&
         a.pos == b.pos && a.inode == b.inode && a.enode == b.enode && a.tnode == b.tnode &&
         a.pageNum == b.pageNum;
}

// Bit h of the folded text from offset on; bits past the end of the text are 0.
int text_bit(text_reader& text, const std::array<unsigned char, 256>& fold, unsigned long offset,
             long h) {
  const std::string_view piece = text.at(offset, static_cast<std::size_t>(h / 8) + 1);
  if (piece.size() <= static_cast<std::size_t>(h / 8)) return 0;
  const unsigned char c = fold[static_cast<unsigned char>(piece[static_cast<std::size_t>(h / 8)])];
  return (c >> (7 - h % 8)) & 1;
}

}  // namespace

// The pending stack of a search, bottom first, holds the right child of every node at which
// the path from the search node to the last leaf taken turns left. Its top is the right
// child of the last such node, so the path from the search node to the top is the path to
// the top's leftmost leaf: it turns left exactly at the nodes whose right children lie below
// the top in the stack, and right into the top. The check walks that path, led by the bits
// of that leaf's text, and compares every node it meets with the stack.
int _morvitStateFitsTrie(morvit_config* cf, const morvit_state* state) {
  if (state == nullptr || state->top < 0) return 1;
  if (state->stack == nullptr || state->top >= state->stackSize || !state->firstMatched) return 0;
  if (!ensurePageBuffer(cf)) {
    _morvitReport("_morvitStateFitsTrie: can't initialize Morvit page buffer.\n");
    return 0;
  }
  paged_source src;
  if (!attach_paged_file(cf, "_morvitStateFitsTrie", &src)) return 0;
  trie_walker w(cf, src, "_morvitStateFitsTrie");
  if (w.npages() == 0) return 0;

  const std::array<unsigned char, 256>& fold = _morvitFoldTable(cf->buildCaseAccentSens);
  std::string folded = state->searchKey != nullptr ? state->searchKey : "";
  for (char& c : folded) c = static_cast<char>(fold[static_cast<unsigned char>(c)]);
  morvit_node node{};
  if (!search(cf, w, folded.c_str(), &node)) return 0;

  const morvit_node& top = state->stack[state->top];
  if (state->top == 0 && same_node(top, node)) return 1;  // nothing taken yet
  if (!w.fits(top)) return 0;
  morvit_node leaf = top;
  while (leaf.is_skip) {
    if (!w.getPagedTrieChild(0, &leaf)) return 0;
  }
  if (leaf.val < 1) return 0;
  text_reader text(cf);
  const unsigned long offset = static_cast<unsigned long>(leaf.val) - 1;
  int below = 0;  // stack entries matched so far
  while (node.is_skip && node.height < top.height) {
    morvit_node right = node;
    if (!w.getPagedTrieChild(1, &right)) return 0;
    if (node.height < 0) return 0;
    if (text_bit(text, fold, offset, node.height) == 0) {
      if (below >= state->top || !same_node(right, state->stack[below])) return 0;
      ++below;
      if (!w.getPagedTrieChild(0, &node)) return 0;
    } else {
      if (same_node(right, top)) return below == state->top;
      node = right;
    }
  }
  return 0;
}

char* morvitGetSubstring(morvit_config* cf, long offset, const char* stopChars) {
  if (std::fseek(cf->textFP, offset, SEEK_SET) != 0) {
    std::fprintf(stderr, "%s: morvitGetText: error seeking to offset %ld: ", prog, offset);
    std::perror("fseek");
    return nullptr;
  }
  std::size_t size = kFirstSubstringBuffer;
  char* buf = nullptr;
  {
    void* mem = nullptr;
    if (!_morvitReAlloc(nullptr, size + 1, &mem)) return nullptr;
    buf = static_cast<char*>(mem);
  }
  const std::size_t nstop = std::strlen(stopChars);
  std::size_t held = 0;
  for (;;) {
    const std::size_t got = std::fread(buf + held, 1, size - held, cf->textFP);
    buf[held + got] = '\0';
    if (got == 0) {
      if (std::ferror(cf->textFP)) {
        std::fprintf(stderr, "%s: morvitGetText: error reading %lu bytes from text file: ", prog,
                     static_cast<unsigned long>(size));
        std::perror("fread");
        std::free(buf);
        return nullptr;
      }
      return buf;  // the end of the text
    }
    for (std::size_t i = held; i < held + got; ++i) {
      if (std::memchr(stopChars, buf[i], nstop) != nullptr) {
        buf[i] = '\0';
        return buf;
      }
    }
    held += got;
    if (held == size) {
      void* mem = nullptr;
      if (!_morvitReAlloc(buf, 2 * size + 1, &mem)) {
        std::free(buf);
        return nullptr;
      }
      buf = static_cast<char*>(mem);
      size *= 2;
    }
  }
}
