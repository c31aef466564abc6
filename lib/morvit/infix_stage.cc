// The infix stage: sorts every index point of the text by the (folded) text that follows it
// and writes the sorted sequence, with the first differing bit of each adjacent pair, to the
// infix file (layout in infix_file.h).
//
// The text is cut into windows of W bytes, W = (M - (2P + 2)) / 26 for M = sortMaxMem and
// P = sortPadLen.  The index points of window j lie in its W bytes, but their suffixes are
// compared on the W + P bytes read from j*W (fewer at the end of the text), followed by a
// NUL.  Each window's index points are sorted in memory into a run, written to a temporary
// runs file with the heights of adjacent items.  The runs are then merged k ways in a
// tournament: every run keeps a buffer of its next items together with a 24-byte folded
// prefix of each item's visible suffix, so that nearly every comparison of the merge is a
// comparison of two prefixes; two prefixes that agree are settled by comparing the two
// suffixes in the text.  Keys that repeat words make such ties common (a word that ends one
// key and begins the next, pairs that share their first word), so the merge looks at the
// text through a read-only mapping where it can (see text_source.h): a tie then costs no
// system call, and the mapped pages are the page cache's, not the build's.  Memory of the
// build's own stays within sortMaxMem whatever the size of the text, and the result is the
// one a single window over the whole text gives whenever no two suffixes agree beyond the
// bytes visible in their windows.
//
// Refused, with a message: a text larger than the formats can address (offsets must stay
// below 2^30 - 1), a text holding a NUL byte, two index points whose first differing bit is
// beyond what a 16-bit height records (suffixes agreeing on about 8 KB) or whose visible
// suffixes are identical, a sortMaxMem too small for one window, and more runs than the merge
// buffer can give a slot each.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "file_io.h"
#include "fold.h"
#include "infix_file.h"
#include "morvit.h"
#include "text_source.h"
#include "unique_file.h"

namespace {

using fold_table = std::array<unsigned char, 256>;

// A failure already reported on the standard error stream; ends the stage.
struct infix_failure {};

// Suffixes that agree on this many bytes have a first differing bit beyond a 16-bit height.
constexpr long kMaxCommonBytes = (kMaxInfixHeight + 1) / 8;
// The largest window worth sorting at once, and the most items a run buffers in the merge:
// beyond these the random accesses of the sort and of the merge leave the caches.
constexpr long kCacheWindow = 1L << 19;
constexpr std::size_t kMaxRunBuffer = 1u << 14;

// ---------------------------------------------------------------------------------------
// Folded prefixes.  A key packs folded bytes big-endian, so that comparing keys as integers
// compares the folded strings; bytes after the end of the suffix are 0 (only NUL folds to 0).

// The key of a suffix of which only `avail` bytes (fewer than 8) are visible.
std::uint64_t fold_key8(const unsigned char *s, long avail, const fold_table &fold) {
  std::uint64_t key = 0;
  const int n = static_cast<int>(std::max(0L, avail));
  for (int i = 0; i < n; ++i) key = (key << 8) | fold[s[i]];
  return n == 0 ? 0 : key << (8 * (8 - n));
}

// The suffix ends within the key when its last byte is 0.
bool key_has_end(std::uint64_t key) { return (key & 0xFF) == 0; }

// The folded prefix that the merge keeps of every item: kPrefixWords keys of the suffix's
// consecutive 8-byte pieces; the keys after one that holds the suffix's end are 0.  Measured
// on keys that repeat words (words and adjacent-word pairs), 16 bytes leave about 6 % of the
// merge's comparisons to the text, 24 bytes about 1 %; 32 bytes save no more time.
constexpr int kPrefixWords = 3;
constexpr long kPrefixBytes = 8 * kPrefixWords;
struct prefix_key {
  std::uint64_t word[kPrefixWords];
};


// ---------------------------------------------------------------------------------------
// Reporting helpers.

[[noreturn]] void fail_system(const char *call) {
  std::perror(call);
  throw infix_failure{};
}

[[noreturn]] void fail_too_similar(long a, long b) {
  std::fprintf(stderr,
               "%s: csort: the suffixes at text offsets %ld and %ld agree on %ld bytes or more; "
               "a trie can't tell them apart.\n",
               prog, a, b, kMaxCommonBytes - 1);
  throw infix_failure{};
}

[[noreturn]] void fail_identical(long a, long b) {
  std::fprintf(stderr,
               "%s: csort: the suffixes at text offsets %ld and %ld are identical within their "
               "windows; raise the pad length.\n",
               prog, a, b);
  throw infix_failure{};
}

// ---------------------------------------------------------------------------------------
// The run phase.

struct key_item {
  std::uint64_t key;
  std::int32_t pos;
  std::uint16_t right;  // once sorted: first differing bit against the next item (0: none)
};

// What markPos appends to.
struct run_builder {
  std::vector<key_item> *items;
  long n;         // offsets must lie in [0, n)
  long bad = -1;  // first offset marked outside [0, n) or more than n marks
};

void markPos(void *run, long pos) {
  auto *r = static_cast<run_builder *>(run);
  if (pos < 0 || pos >= r->n || static_cast<long>(r->items->size()) >= r->n) {
    if (r->bad < 0) r->bad = pos < 0 ? 0 : pos;
    return;
  }
  r->items->push_back(key_item{0, static_cast<std::int32_t>(pos), 0});
}

// Sorts items by key: in-place radix distributions on the key's bytes from the top (counting
// pass, then a pass of cycles), down to ranges small enough for an insertion sort.  Every
// distribution writes to at most 256 places at a time, which the caches hold.
void insertion_sort(key_item *a, std::size_t n) {
  for (std::size_t i = 1; i < n; ++i) {
    key_item v = a[i];
    std::size_t j = i;
    for (; j > 0 && a[j - 1].key > v.key; --j) a[j] = a[j - 1];
    a[j] = v;
  }
}

void sort_by_key(key_item *a, std::size_t n, int shift = 56) {
  constexpr std::size_t kSmall = 32;
  for (;;) {
    if (n <= kSmall) {
      insertion_sort(a, n);
      return;
    }
    if (n <= 64) {
      std::sort(a, a + n, [](const key_item &x, const key_item &y) { return x.key < y.key; });
      return;
    }
    std::uint32_t end[256] = {}, next[256];
    for (std::size_t i = 0; i < n; ++i) ++end[(a[i].key >> shift) & 0xFF];
    std::uint32_t sum = 0;
    int used = 0;
    for (int b = 0; b < 256; ++b) {
      if (end[b] != 0) ++used;
      next[b] = sum;
      sum += end[b];
      end[b] = sum;
    }
    if (used > 1) {
      for (int b = 0; b < 256; ++b) {
        while (next[b] < end[b]) {
          key_item v = a[next[b]];
          int d = static_cast<int>((v.key >> shift) & 0xFF);
          while (d != b) {
            std::swap(v, a[next[d]++]);
            d = static_cast<int>((v.key >> shift) & 0xFF);
          }
          a[next[b]++] = v;
        }
      }
    }
    if (shift == 0) return;  // every bucket holds equal keys
    if (used == 1) {  // one common byte: go on with the next
      shift -= 8;
      continue;
    }
    std::uint32_t start = 0;
    for (int b = 0; b < 256; ++b) {
      if (end[b] - start > 1) sort_by_key(a + start, end[b] - start, shift - 8);
      start = end[b];
    }
    return;
  }
}

// One window's text: `size` bytes, no NUL among them; what follows them is not looked at.
struct window_text {
  const unsigned char *bytes;
  long size;
  long start;  // text offset of the window

  // The 8-byte folded key of the suffix at `at`.
  std::uint64_t key8(long at, const fold_table &fold) const {
    if (at + 8 > size) return fold_key8(bytes + at, size - at, fold);
    const unsigned char *s = bytes + at;
    return static_cast<std::uint64_t>(fold[s[0]]) << 56 |
           static_cast<std::uint64_t>(fold[s[1]]) << 48 |
           static_cast<std::uint64_t>(fold[s[2]]) << 40 |
           static_cast<std::uint64_t>(fold[s[3]]) << 32 |
           static_cast<std::uint64_t>(fold[s[4]]) << 24 |
           static_cast<std::uint64_t>(fold[s[5]]) << 16 |
           static_cast<std::uint64_t>(fold[s[6]]) << 8 | static_cast<std::uint64_t>(fold[s[7]]);
  }
};

// Sorts the items of one window by their folded suffixes: sort by 8-byte keys, then sort each
// group of equal keys by the next 8 bytes, and so on.  Within a window no two suffixes are
// equal (they have different lengths), unless an offset was marked twice.
//
// Two neighbours in the sorted order are told apart by the keys of the depth at which their
// groups split, so their first differing bit is found there: every item of one group agrees
// with every item of the next one up to the same bit, whatever order the groups get later.
// A group still to be sorted carries that bit against its right neighbour to its last item.
void sort_window(std::vector<key_item> &items, const window_text &text,
                 const fold_table &fold) {
  struct range {
    std::size_t lo, hi;
    long depth;
    std::uint16_t right;  // first differing bit of the range's last item and the next item
  };
  std::vector<range> work;
  work.push_back({0, items.size(), 0, 0});
  while (!work.empty()) {
    range r = work.back();
    work.pop_back();
    if (r.depth >= kMaxCommonBytes)
      fail_too_similar(text.start + items[r.lo].pos, text.start + items[r.lo + 1].pos);
    for (std::size_t i = r.lo; i < r.hi; ++i) items[i].key = text.key8(items[i].pos + r.depth, fold);
    sort_by_key(items.data() + r.lo, r.hi - r.lo);
    for (std::size_t g = r.lo; g < r.hi;) {
      std::size_t e = g + 1;
      while (e < r.hi && items[e].key == items[g].key) ++e;
      if (e - g > 1) {
        if (key_has_end(items[g].key)) {
          std::fprintf(stderr, "%s: csort: index point %ld was marked twice.\n", prog,
                       text.start + items[g].pos);
          throw infix_failure{};
        }
      }
      std::uint16_t right = r.right;
      if (e < r.hi) {
        long h = 8 * r.depth + std::countl_zero(items[e - 1].key ^ items[e].key) + 1;
        if (h > kMaxInfixHeight)
          fail_too_similar(text.start + items[e - 1].pos, text.start + items[e].pos);
        right = static_cast<std::uint16_t>(h);
      }
      if (e - g > 1)
        work.push_back({g, e, r.depth + 8, right});
      else
        items[g].right = right;
      g = e;
    }
  }
}

struct run_info {
  long offset;  // byte offset of the run in the runs file
  long items;   // number of items
};

// Writes one sorted run with the heights of its adjacent items.
void write_run(FILE *runs, const std::vector<key_item> &items) {
  std::vector<sort_item> out;
  out.reserve(std::min<std::size_t>(items.size(), 16384));
  std::uint16_t left = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    out.push_back(sort_item{0, items[i].pos, left, items[i].right});
    left = items[i].right;
    if (out.size() == out.capacity() || i + 1 == items.size()) {
      if (std::fwrite(out.data(), sizeof(sort_item), out.size(), runs) != out.size()) {
        std::fprintf(stderr, "%s: csort: can't write current run to temporary runs file: ",
                     prog);
        fail_system("fwrite");
      }
      out.clear();
    }
  }
  if (std::fflush(runs) != 0) {
    std::fprintf(stderr, "%s: csort: can't write current run to temporary runs file: ", prog);
    fail_system("fflush");
  }
}

// Reads up to `want` bytes of the text from `offset`; returns the count.
long read_text(FILE *text, long offset, unsigned char *buf, long want) {
  if (std::fseek(text, offset, SEEK_SET) != 0) {
    std::fprintf(stderr, "%s: csort: can't seek to offset %ld in text file: ", prog, offset);
    fail_system("fseek");
  }
  std::size_t got = std::fread(buf, 1, static_cast<std::size_t>(want), text);
  if (got < static_cast<std::size_t>(want) && std::ferror(text)) {
    std::fprintf(stderr, "%s: csort: error reading %ld bytes from text file: ", prog, want);
    fail_system("fread");
  }
  return static_cast<long>(got);
}

struct sort_plan {
  long W;          // window size
  long P;          // pad length
  long text_size;  // bytes of text indexed
  long span;       // bytes of one window's text buffer, without its NUL
};

std::vector<run_info> csort(morvit_config *cf, const sort_plan &plan, FILE *runs,
                            const fold_table &fold) {
  std::vector<run_info> run_list;
  std::vector<unsigned char> text(static_cast<std::size_t>(plan.span) + 1);
  std::vector<key_item> items;
  long runs_size = 0;
  for (long start = 0; start < plan.text_size; start += plan.W) {
    long want = std::min(plan.span, plan.text_size - start);
    long got = read_text(cf->textFP, start, text.data(), want);
    if (got == 0) break;
    text[static_cast<std::size_t>(got)] = 0;
    if (const void *nul = std::memchr(text.data(), 0, static_cast<std::size_t>(got))) {
      std::fprintf(stderr, "%s: csort: the text holds a NUL byte at offset %ld.\n", prog,
                   start + (static_cast<const unsigned char *>(nul) - text.data()));
      throw infix_failure{};
    }
    long n = std::min(got, plan.W);
    items.clear();
    items.reserve(static_cast<std::size_t>(n));
    run_builder builder{&items, n};
    if (cf->setIndexPoints == _morvitSetIndexPoints) {  // every byte: no call per offset
      for (long i = 0; i < n; ++i) items.push_back(key_item{0, static_cast<std::int32_t>(i), 0});
    } else {
      cf->setIndexPoints(&builder, markPos, n, reinterpret_cast<const char *>(text.data()),
                         cf->indexArg);
    }
    if (builder.bad >= 0) {
      std::fprintf(stderr,
                   "%s: csort: the index-points function marked offset %ld outside its window "
                   "of %ld bytes or more than once.\n",
                   prog, builder.bad, n);
      throw infix_failure{};
    }
    sort_window(items, window_text{text.data(), got, start}, fold);
    write_run(runs, items);
    run_list.push_back(run_info{runs_size, static_cast<long>(items.size())});
    runs_size += static_cast<long>(items.size() * sizeof(sort_item));
    if (got < want) break;
  }
  return run_list;
}

// ---------------------------------------------------------------------------------------
// The merge phase.

struct merge_run {
  long offset;        // of the run in the runs file
  long items;         // total items
  long taken = 0;     // items read into the buffer so far
  long start;         // text offset of the run's window
  long visible_end;   // text offset where the window's visible bytes end
  std::vector<sort_item> buf;
  std::vector<prefix_key> keys;
  std::size_t next = 0;  // next buffered item
};

class infix_writer {
 public:
  explicit infix_writer(FILE *fp) : fp_(fp) { buf_.reserve(kWords); }
  void put(infix_word w, const char *what) {
    buf_.push_back(w);
    if (buf_.size() == kWords) flush(what);
  }
  void flush(const char *what) {
    if (!buf_.empty() && std::fwrite(buf_.data(), sizeof(infix_word), buf_.size(), fp_) !=
                             buf_.size()) {
      std::fprintf(stderr, "%s: cmerge: error writing %s to infix file: ", prog, what);
      fail_system("fwrite");
    }
    buf_.clear();
  }

 private:
  static constexpr std::size_t kWords = 32768;
  FILE *fp_;
  std::vector<infix_word> buf_;
};

// The index of the first of n bytes where a and b differ after folding; n when none does.
// Equal bytes are skipped eight at a time, and only bytes that differ are folded.
long first_difference(const unsigned char *a, const unsigned char *b, long n,
                      const fold_table &fold) {
  long j = 0;
  for (;;) {
    if constexpr (std::endian::native == std::endian::little) {
      for (; j + 8 <= n; j += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + j, 8);
        std::memcpy(&y, b + j, 8);
        if (x != y) {
          j += std::countr_zero(x ^ y) / 8;
          break;
        }
      }
    }
    while (j < n && a[j] == b[j]) ++j;
    if (j == n || fold[a[j]] != fold[b[j]]) return j;
    ++j;
  }
}

class merger {
 public:
  merger(const sort_plan &plan, FILE *runs, const text_source &text, const fold_table &fold,
         const std::vector<run_info> &run_list, std::size_t per_run)
      : plan_(plan), runs_(runs), text_(text), fold_(fold), per_run_(per_run),
        chunk_(text.mapped() ? kMaxCommonBytes : kReadChunk) {
    if (!text.mapped()) {
      scratch_.resize(static_cast<std::size_t>(plan.span) + 1);
      chunk_a_.resize(static_cast<std::size_t>(chunk_));
      chunk_b_.resize(static_cast<std::size_t>(chunk_));
    }
    runs_list_.reserve(run_list.size());
    for (std::size_t r = 0; r < run_list.size(); ++r) {
      long start = static_cast<long>(r) * plan.W;
      runs_list_.push_back(merge_run{run_list[r].offset, run_list[r].items, 0, start,
                                     std::min(start + plan.span, plan.text_size), {}, {}, 0});
    }
  }

  void run(FILE *infix) {
    infix_writer out(infix);
    out.put(0, "first word");
    // A tournament of the runs' current items: every inner node of a complete binary tree
    // over the runs holds the loser of the match played there, node 0 the overall winner.
    // Taking an item replays only the matches on its run's path, one comparison per level.
    const std::size_t n = runs_list_.size();
    current_.resize(n);
    for (std::size_t r = 0; r < n; ++r) {
      current_[r].run = static_cast<int>(r);
      current_[r].done = !refill(runs_list_[r]);
      if (!current_[r].done) current_[r] = entry_of(static_cast<int>(r));
    }
    tree_.assign(std::max<std::size_t>(n, 1), -1);
    if (n > 0) tree_[0] = build_tree(1);
    bool first = true;
    long prev_offset = 0, prev_end = 0;
    prefix_key prev_key{};
    int prev_run = -1;
    while (n > 0) {
      const int r = tree_[0];
      const current_item &top = current_[static_cast<std::size_t>(r)];
      if (top.done) break;
      merge_run &run = runs_list_[static_cast<std::size_t>(r)];
      if (!first) {
        long h;
        if (r == prev_run) {
          h = run.buf[run.next].leftHeight;  // against its predecessor in its own run
        } else {
          h = compare(prev_key, prev_offset, prev_end, top.key, top.offset, top.end).height;
          if (h > kMaxInfixHeight) fail_too_similar(prev_offset, top.offset);
        }
        out.put(static_cast<infix_word>(h), "height");
      }
      out.put(static_cast<infix_word>(~top.offset), "start");
      first = false;
      prev_key = top.key;
      prev_offset = top.offset;
      prev_end = top.end;
      prev_run = r;
      ++run.next;
      if (run.next < run.buf.size() || refill(run))
        current_[static_cast<std::size_t>(r)] = entry_of(r);
      else
        current_[static_cast<std::size_t>(r)].done = true;
      replay(r);
    }
    out.put(0, "final 0");
    out.flush("final 0");
  }

 private:
  // Bytes of text read at a time from an unmapped text.
  static constexpr long kReadChunk = 512;

  struct order {
    int sign;     // -1: a sorts first
    long height;  // first differing bit
  };

  // A run's current item.
  struct current_item {
    prefix_key key;
    long offset;  // text offset of the index point
    long end;     // text offset where its window's visible bytes end
    int run;
    bool done;    // the run is exhausted: sorts after every item
  };

  current_item entry_of(int r) const {
    const merge_run &run = runs_list_[static_cast<std::size_t>(r)];
    // The run's buffers are read in order but are too large for the caches together.
    std::size_t ahead = std::min(run.next + 16, run.buf.size() - 1);
    __builtin_prefetch(&run.keys[ahead]);
    __builtin_prefetch(&run.buf[ahead]);
    return {run.keys[run.next], run.start + run.buf[run.next].pos, run.visible_end, r, false};
  }

  bool before(const current_item &a, const current_item &b) {
    if (a.done || b.done) return !a.done;
    for (int i = 0; i < kPrefixWords; ++i) {
      if (a.key.word[i] != b.key.word[i]) return a.key.word[i] < b.key.word[i];
      if (key_has_end(a.key.word[i])) break;  // identical: refused below
    }
    return compare(a, b).sign < 0;
  }

  // The tree's leaves are the runs: leaf r is node n + r of the implicit tree with inner
  // nodes 1 .. n - 1 (node 0 holds the winner).  Plays the matches below `node`, records each
  // loser and returns the winner.
  int build_tree(std::size_t node) {
    const std::size_t n = current_.size();
    if (node >= n) return static_cast<int>(node - n);
    const int left = build_tree(2 * node), right = build_tree(2 * node + 1);
    const bool left_wins = before(current_[static_cast<std::size_t>(left)],
                                  current_[static_cast<std::size_t>(right)]);
    tree_[node] = left_wins ? right : left;
    return left_wins ? left : right;
  }

  // Plays run r's new item up its path to the root.
  void replay(int r) {
    const std::size_t n = current_.size();
    int winner = r;
    for (std::size_t node = (n + static_cast<std::size_t>(r)) / 2; node > 0; node /= 2) {
      int &loser = tree_[node];
      if (before(current_[static_cast<std::size_t>(loser)],
                 current_[static_cast<std::size_t>(winner)]))
        std::swap(loser, winner);
    }
    tree_[0] = winner;
  }

  order compare(const current_item &a, const current_item &b) {
    return compare(a.key, a.offset, a.end, b.key, b.offset, b.end);
  }

  order compare(const prefix_key &a, long offset_a, long end_a, const prefix_key &b, long offset_b,
                long end_b) {
    for (int i = 0; i < kPrefixWords; ++i) {
      if (a.word[i] != b.word[i])
        return {a.word[i] < b.word[i] ? -1 : 1,
                64L * i + std::countl_zero(a.word[i] ^ b.word[i]) + 1};
      if (key_has_end(a.word[i])) fail_identical(offset_a, offset_b);
    }
    return compare_text(offset_a, end_a, offset_b, end_b);
  }

  // Two suffixes that agree on their prefixes: compare on in the text, up to the end
  // of the shorter visible suffix (which then sorts first) or the most bytes that a height
  // can tell apart.
  order compare_text(long offset_a, long end_a, long offset_b, long end_b) {
    const long len_a = end_a - offset_a, len_b = end_b - offset_b;
    const long common = std::min(len_a, len_b);
    const long end = std::min(common, kMaxCommonBytes);
    for (long i = kPrefixBytes; i < end;) {
      const long want = std::min(end - i, chunk_);
      const unsigned char *a = text_at(offset_a + i, want, chunk_a_.data());
      const unsigned char *b = text_at(offset_b + i, want, chunk_b_.data());
      const long j = first_difference(a, b, want, fold_);
      if (j < want) {
        const unsigned fa = fold_[a[j]], fb = fold_[b[j]];
        return {fa < fb ? -1 : 1, 8 * (i + j) + diffTab[fa ^ fb] + 1};
      }
      i += want;
    }
    if (common >= kMaxCommonBytes) fail_too_similar(offset_a, offset_b);
    if (len_a == len_b) fail_identical(offset_a, offset_b);
    // The shorter visible suffix ends (a NUL, folded to itself) where the other goes on.
    const bool a_longer = len_a > len_b;
    const unsigned char *rest =
        text_at((a_longer ? offset_a : offset_b) + common, 1, chunk_a_.data());
    const unsigned folded = fold_[rest[0]];
    return {a_longer ? 1 : -1, 8 * common + diffTab[folded] + 1};
  }

  // Exactly `want` bytes of the text from `offset`.
  const unsigned char *text_at(long offset, long want, unsigned char *buf) {
    long got = 0;
    const unsigned char *p = text_.bytes(offset, want, buf, &got);
    if (p == nullptr) {
      std::fprintf(stderr, "%s: cmerge: error reading %ld bytes from text file: ", prog, want);
      fail_system("pread");
    }
    if (got < want) {
      std::fprintf(stderr, "%s: cmerge: the text file ended before offset %ld.\n", prog,
                   offset + want);
      throw infix_failure{};
    }
    return p;
  }

  // Reads the run's next items and their prefixes; false when the run is exhausted.
  bool refill(merge_run &run) {
    long count = std::min<long>(static_cast<long>(per_run_), run.items - run.taken);
    if (count <= 0) return false;
    long at = run.offset + run.taken * static_cast<long>(sizeof(sort_item));
    run.buf.resize(static_cast<std::size_t>(count));
    if (!_morvitReadAt(fileno(runs_), run.buf.data(), run.buf.size() * sizeof(sort_item), at)) {
      std::fprintf(stderr,
                   "%s: moreFromRun: error reading %lu elements from offset %ld in runs file: ",
                   prog, static_cast<unsigned long>(count), at);
      std::perror("pread");
      std::fprintf(stderr, "%s: cmerge: error reading more from run %ld.\n", prog,
                   run.start / plan_.W);
      throw infix_failure{};
    }
    const unsigned char *window = text_at(run.start, run.visible_end - run.start, scratch_.data());
    run.keys.resize(run.buf.size());
    const window_text text{window, run.visible_end - run.start, run.start};
    // The items lie all over the window: fetch the text a few items ahead.
    constexpr std::size_t kAhead = 16;
    for (std::size_t i = 0; i < std::min(kAhead, run.buf.size()); ++i)
      __builtin_prefetch(window + run.buf[i].pos);
    for (std::size_t i = 0; i < run.buf.size(); ++i) {
      if (i + kAhead < run.buf.size()) __builtin_prefetch(window + run.buf[i + kAhead].pos);
      long pos = run.buf[i].pos;
      prefix_key &key = run.keys[i];
      bool ended = false;
      for (int k = 0; k < kPrefixWords; ++k) {
        key.word[k] = ended ? 0 : text.key8(pos + 8 * k, fold_);
        ended = ended || key_has_end(key.word[k]);
      }
    }
    run.taken += count;
    run.next = 0;
    return true;
  }

  const sort_plan &plan_;
  FILE *runs_;
  const text_source &text_;
  const fold_table &fold_;
  std::size_t per_run_;
  long chunk_;  // bytes compared per look at the text
  // Only for an unmapped text: one window's text and two pieces of suffixes.
  std::vector<unsigned char> scratch_, chunk_a_, chunk_b_;
  std::vector<merge_run> runs_list_;
  std::vector<current_item> current_;  // per run, its current item
  std::vector<int> tree_;            // the tournament's losers; tree_[0] the winner
};

unique_file tempFile(const char *dir) {
  std::string path = std::string(dir) + "/morvitXXXXXX";
  int fd = mkstemp(path.data());
  if (fd < 0) {
    std::fprintf(stderr, "%s: tempFile: can't create temporary file in `%s': ", prog, dir);
    std::perror("mkstemp");
    return nullptr;
  }
  unlink(path.c_str());  // the runs file disappears when it is closed
  FILE *fp = fdopen(fd, "w+b");
  if (fp == nullptr) {
    std::fprintf(stderr, "%s: tempFile: can't open `%s' with mode `%s': ", prog, path.c_str(),
                 "w+b");
    std::perror("fopen");
    close(fd);
  }
  return unique_file(fp);
}

}  // namespace

int _morvitInfixBuild(morvit_config *cf) {
  morvit_timing total{}, runs_time{}, merge_time{};
  if (cf->printStats) _morvitTimingStart(&total);
  _morvitInitDiffTab();
  const std::size_t M = cf->sortMaxMem, P = cf->sortPadLen;
  if (P > M || M - P < P + 28 || P > static_cast<std::size_t>(kMaxTextSize)) {
    std::fprintf(stderr,
                 "%s: _morvitInfixBuild: sort memory of %lu bytes is too small for a window "
                 "with a pad of %lu bytes.\n",
                 prog, static_cast<unsigned long>(M), static_cast<unsigned long>(P));
    return 0;
  }
  long text_size = _morvitFpSize(cf->textFP);
  if (text_size < 0) {
    std::fprintf(stderr, "%s: _morvitInfixBuild: can't get the size of the text file: ", prog);
    std::perror("fstat");
    return 0;
  }
  if (text_size > kMaxTextSize) {
    std::fprintf(stderr,
                 "%s: _morvitInfixBuild: the text of %ld bytes is too large for a trie "
                 "(at most %ld bytes).\n",
                 prog, text_size, kMaxTextSize);
    return 0;
  }
  sort_plan plan{};
  const long window = static_cast<long>(
      std::min<std::size_t>((M - (2 * P + 2)) / 26, static_cast<std::size_t>(kMaxTextSize)));
  plan.W = window;
  // With a pad of kMaxCommonBytes or more, any two suffixes that the windows could order
  // differently agree on more bytes than a height records, and are refused whatever the
  // windows; the windows can then be kept small enough for the caches without changing the
  // result.
  if (P >= static_cast<std::size_t>(kMaxCommonBytes)) plan.W = std::min(plan.W, kCacheWindow);
  plan.P = static_cast<long>(P);
  plan.text_size = text_size;
  plan.span = std::min(plan.W + plan.P, text_size);
  const fold_table &fold = _morvitFoldTable(cf->buildCaseAccentSens);

  unique_file runs = tempFile(cf->sortTempDir);
  if (!runs) {
    std::fprintf(stderr, "%s: _morvitInfixBuild: can't open temporary runs file.\n", prog);
    return 0;
  }
  try {
    _morvitTimingStart(&runs_time);
    std::vector<run_info> run_list = csort(cf, plan, runs.get(), fold);
    _morvitTimingEnd(&runs_time);

    _morvitTimingStart(&merge_time);
    const text_source text(cf->textFP, text_size, cf->mapText != 0);
    // The merge holds, for every run, a buffer of items with their prefixes (the few
    // bytes of bookkeeping per run are not counted), and one window of text unless the text
    // is mapped.
    std::size_t per_run = 0;
    if (!run_list.empty()) {
      std::size_t fixed = text.mapped() ? 0 : static_cast<std::size_t>(plan.span) + 1;
      std::size_t per_item = sizeof(sort_item) + sizeof(prefix_key);
      if (fixed < M) per_run = (M - fixed) / (run_list.size() * per_item);
      if (per_run > 0) per_run = std::min(per_run, kMaxRunBuffer);
      if (per_run == 0) {
        std::fprintf(stderr,
                     "%s: initRuns: %lu runs leave no room for their items in %lu bytes.\n",
                     prog, static_cast<unsigned long>(run_list.size()),
                     static_cast<unsigned long>(M));
        std::fprintf(stderr, "%s: can't initialize runs from runs file.\n", prog);
        return 0;
      }
    }
    merger(plan, runs.get(), text, fold, run_list, per_run).run(cf->infixTrieFP);
    if (std::fflush(cf->infixTrieFP) != 0) {
      std::fprintf(stderr, "%s: cmerge: error writing final 0 to infix file: ", prog);
      std::perror("fflush");
      return 0;
    }
    _morvitTimingEnd(&merge_time);
  } catch (const infix_failure &) {
    return 0;
  }
  if (cf->printStats) {
    _morvitTimingEnd(&total);
    std::printf(
        "# text_size temp_size infix_size max_mem_size text_buf_size runs_time merge_time "
        "total_time\n");
    std::printf("infix %lu %lu %lu %lu %lu %.3f %.3f %.3f\n",
                static_cast<unsigned long>(text_size),
                static_cast<unsigned long>(_morvitFpSize(runs.get())),
                static_cast<unsigned long>(_morvitFpSize(cf->infixTrieFP)),
                static_cast<unsigned long>(M), static_cast<unsigned long>(window),
                static_cast<double>(_morvitTimingDiff(&runs_time)),
                static_cast<double>(_morvitTimingDiff(&merge_time)),
                static_cast<double>(_morvitTimingDiff(&total)));
  }
  return 1;
}
