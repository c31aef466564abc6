// The infix stage: sorts every index point of the text by the (folded) text that follows it
// and writes the sorted sequence, with the first differing bit of each adjacent pair, to the
// infix file (layout in infix_file.h).
//
// The text is cut into windows of W bytes, W = (M - (2P + 2)) / 26 for M = sortMaxMem and
// P = sortPadLen.  The index points of window j lie in its W bytes, but their suffixes are
// compared on the W + P bytes read from j*W (fewer at the end of the text), followed by a
// NUL.  Each window's index points are sorted in memory into a run, written to a temporary
// runs file with the heights of adjacent items.  The runs are then merged k ways: every run
// keeps a buffer of its next items together with a 16-byte folded prefix of each item's
// visible suffix, so that nearly every comparison of the merge is a comparison of two
// prefixes; two prefixes that agree are settled by reading the two suffixes from the text.
// Memory stays within sortMaxMem whatever the size of the text, and the result is the one a
// single window over the whole text gives whenever no two suffixes agree beyond the bytes
// visible in their windows.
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

#include "fold.h"
#include "infix_file.h"
#include "morvit.h"

namespace {

using fold_table = std::array<unsigned char, 256>;

// A failure already reported on the standard error stream; ends the stage.
struct infix_failure {};

struct file_closer {
  void operator()(FILE *fp) const { std::fclose(fp); }
};
using unique_file = std::unique_ptr<FILE, file_closer>;

// Suffixes that agree on this many bytes have a first differing bit beyond a 16-bit height.
constexpr long kMaxCommonBytes = (kMaxInfixHeight + 1) / 8;
// The largest window worth sorting at once, and the most items a run buffers in the merge:
// beyond these the random accesses of the sort and of the merge leave the caches.
constexpr long kCacheWindow = 1L << 19;
constexpr std::size_t kMaxRunBuffer = 1u << 14;

// ---------------------------------------------------------------------------------------
// Folded prefixes.  A key packs folded bytes big-endian, so that comparing keys as integers
// compares the folded strings; bytes after the end of the suffix are 0 (only NUL folds to 0).

std::uint64_t fold_key8(const unsigned char *s, const fold_table &fold) {
  std::uint64_t key = 0;
  int i = 0;
  for (; i < 8 && s[i] != 0; ++i) key = (key << 8) | fold[s[i]];
  return i == 0 ? 0 : key << (8 * (8 - i));
}

// The suffix ends within the key when its last byte is 0.
bool key_has_end(std::uint64_t key) { return (key & 0xFF) == 0; }

struct key16 {
  std::uint64_t hi, lo;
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

// One window's text: `size` bytes followed by a NUL, no NUL among them.
struct window_text {
  const unsigned char *bytes;
  long size;
  long start;  // text offset of the window

  // The 8-byte folded key of the suffix at `at`.
  std::uint64_t key8(long at, const fold_table &fold) const {
    if (at + 8 > size) return fold_key8(bytes + at, fold);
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
  std::vector<key16> keys;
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

class merger {
 public:
  merger(morvit_config *cf, const sort_plan &plan, FILE *runs, const fold_table &fold,
         const std::vector<run_info> &run_list, std::size_t per_run)
      : cf_(cf), plan_(plan), runs_(runs), fold_(fold), per_run_(per_run),
        scratch_(static_cast<std::size_t>(plan.span) + 1) {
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
    // A binary heap of the runs' current items, smallest on top, the prefixes held inline.
    std::vector<heap_entry> heap;
    for (std::size_t r = 0; r < runs_list_.size(); ++r)
      if (refill(runs_list_[r])) heap.push_back(entry_of(static_cast<int>(r)));
    for (std::size_t i = heap.size() / 2; i-- > 0;) sift_down(heap, i);
    bool first = true;
    heap_entry prev{};
    while (!heap.empty()) {
      const heap_entry top = heap[0];
      merge_run &run = runs_list_[static_cast<std::size_t>(top.run)];
      if (!first) {
        long h;
        if (top.run == prev.run) {
          h = run.buf[run.next].leftHeight;  // against its predecessor in its own run
        } else {
          h = compare(prev, top).height;
          if (h > kMaxInfixHeight) fail_too_similar(prev.offset, top.offset);
        }
        out.put(static_cast<infix_word>(h), "height");
      }
      out.put(static_cast<infix_word>(~top.offset), "start");
      first = false;
      prev = top;
      ++run.next;
      if (run.next < run.buf.size() || refill(run)) {
        heap[0] = entry_of(top.run);
      } else {
        heap[0] = heap.back();
        heap.pop_back();
      }
      sift_down(heap, 0);
    }
    out.put(0, "final 0");
    out.flush("final 0");
  }

 private:
  struct order {
    int sign;     // -1: a sorts first
    long height;  // first differing bit
  };

  struct heap_entry {
    key16 key;
    long offset;  // text offset of the index point
    long end;     // text offset where its window's visible bytes end
    int run;
  };

  heap_entry entry_of(int r) const {
    const merge_run &run = runs_list_[static_cast<std::size_t>(r)];
    // The run's buffers are read in order but are too large for the caches together.
    std::size_t ahead = std::min(run.next + 16, run.buf.size() - 1);
    __builtin_prefetch(&run.keys[ahead]);
    __builtin_prefetch(&run.buf[ahead]);
    return {run.keys[run.next], run.start + run.buf[run.next].pos, run.visible_end, r};
  }

  bool before(const heap_entry &a, const heap_entry &b) {
    if (a.key.hi != b.key.hi) return a.key.hi < b.key.hi;
    if (a.key.lo != b.key.lo && !key_has_end(a.key.hi)) return a.key.lo < b.key.lo;
    return compare(a, b).sign < 0;
  }

  void sift_down(std::vector<heap_entry> &heap, std::size_t i) {
    const std::size_t n = heap.size();
    if (n == 0) return;
    heap_entry moving = heap[i];
    for (;;) {
      std::size_t child = 2 * i + 1;
      if (child >= n) break;
      if (child + 1 < n && before(heap[child + 1], heap[child])) ++child;
      if (!before(heap[child], moving)) break;
      heap[i] = heap[child];
      i = child;
    }
    heap[i] = moving;
  }

  order compare(const heap_entry &a, const heap_entry &b) {
    return compare(a.key, a.offset, a.end, b.key, b.offset, b.end);
  }

  order compare(const key16 &a, long offset_a, long end_a, const key16 &b, long offset_b,
                long end_b) {
    if (a.hi != b.hi)
      return {a.hi < b.hi ? -1 : 1, std::countl_zero(a.hi ^ b.hi) + 1L};
    if (key_has_end(a.hi)) fail_identical(offset_a, offset_b);
    if (a.lo != b.lo)
      return {a.lo < b.lo ? -1 : 1, 64 + std::countl_zero(a.lo ^ b.lo) + 1L};
    if (key_has_end(a.lo)) fail_identical(offset_a, offset_b);
    return compare_text(offset_a, end_a, offset_b, end_b);
  }

  // Two suffixes that agree on their 16-byte prefixes: read on from the text.
  order compare_text(long offset_a, long end_a, long offset_b, long end_b) {
    constexpr long kChunk = 512;
    unsigned char a[kChunk + 1], b[kChunk + 1];
    for (long i = 16; i < kMaxCommonBytes; i += kChunk) {
      long na = read_visible(offset_a + i, end_a, a, kChunk);
      long nb = read_visible(offset_b + i, end_b, b, kChunk);
      a[na] = 0;
      b[nb] = 0;
      long n = std::min(na, nb);
      for (long j = 0; j < n && i + j < kMaxCommonBytes; ++j) {
        unsigned fa = fold_[a[j]], fb = fold_[b[j]];
        if (fa != fb) return {fa < fb ? -1 : 1, 8 * (i + j) + diffTab[fa ^ fb] + 1};
      }
      if (na != nb) {  // the shorter visible suffix ends first
        unsigned fa = fold_[a[n]], fb = fold_[b[n]];
        return {fa < fb ? -1 : 1, 8 * (i + n) + diffTab[fa ^ fb] + 1};
      }
      if (na < kChunk) fail_identical(offset_a, offset_b);
    }
    fail_too_similar(offset_a, offset_b);
  }

  long read_visible(long from, long end, unsigned char *buf, long max) {
    long want = std::min(max, end - from);
    if (want <= 0) return 0;
    return read_text(cf_->textFP, from, buf, want);
  }

  // Reads the run's next items and their prefixes; false when the run is exhausted.
  bool refill(merge_run &run) {
    long count = std::min<long>(static_cast<long>(per_run_), run.items - run.taken);
    if (count <= 0) return false;
    long at = run.offset + run.taken * static_cast<long>(sizeof(sort_item));
    if (std::fseek(runs_, at, SEEK_SET) != 0) {
      std::fprintf(stderr, "%s: moreFromRun: can't seek to offset %ld in runs file: ", prog,
                   at);
      std::perror("fseek");
      std::fprintf(stderr, "%s: cmerge: error reading more from run %ld.\n", prog,
                   run.start / plan_.W);
      throw infix_failure{};
    }
    run.buf.resize(static_cast<std::size_t>(count));
    if (std::fread(run.buf.data(), sizeof(sort_item), run.buf.size(), runs_) != run.buf.size()) {
      std::fprintf(stderr,
                   "%s: moreFromRun: error reading %lu elements from offset %ld in runs file: ",
                   prog, static_cast<unsigned long>(count), at);
      std::perror("fread");
      std::fprintf(stderr, "%s: cmerge: error reading more from run %ld.\n", prog,
                   run.start / plan_.W);
      throw infix_failure{};
    }
    long got = read_text(cf_->textFP, run.start, scratch_.data(), run.visible_end - run.start);
    std::fill(scratch_.begin() + got, scratch_.end(), 0);
    run.keys.resize(run.buf.size());
    const window_text text{scratch_.data(), got, run.start};
    for (std::size_t i = 0; i < run.buf.size(); ++i) {
      long pos = run.buf[i].pos;
      key16 &key = run.keys[i];
      key.hi = text.key8(pos, fold_);
      key.lo = key_has_end(key.hi) ? 0 : text.key8(pos + 8, fold_);
    }
    run.taken += count;
    run.next = 0;
    return true;
  }

  morvit_config *cf_;
  const sort_plan &plan_;
  FILE *runs_;
  const fold_table &fold_;
  std::size_t per_run_;
  std::vector<unsigned char> scratch_;  // one window's text, with room for padding zeros
  std::vector<merge_run> runs_list_;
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
    // The merge holds one window of text and, for every run, a buffer of items with their
    // 16-byte prefixes (the few bytes of bookkeeping per run are not counted).
    std::size_t per_run = 0;
    if (!run_list.empty()) {
      std::size_t fixed = static_cast<std::size_t>(plan.span) + 1;
      std::size_t per_item = sizeof(sort_item) + sizeof(key16);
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
    merger(cf, plan, runs.get(), fold, run_list, per_run).run(cf->infixTrieFP);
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
