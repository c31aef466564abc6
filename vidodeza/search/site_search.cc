// The search: words to keyword starts, starts to sites, sites to pages; see site_search.h.
#include "site_search.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "regex_check.h"
#include "result_format.h"
#include "keyword_index.h"
#include "stored_entry.h"
#include "zindstridx.h"

namespace {

constexpr unsigned long kBatch = 4096;
// Backtracking steps that the regular expressions with back-references of one search may take
// together, whatever the size of the strings file: a few tenths of a second.
constexpr unsigned long long kRegexStepsPerSearch = 100'000'000;
constexpr std::size_t kRecordSize = sizeof(full_site_entry_t);
constexpr std::size_t kTextStart = 200;
constexpr std::size_t kScanDropRecords = 1 << 16;  // about 1.5 MB of a stored site file

using word_mask = std::uint32_t;
static_assert(kMaxQueryWords <= 32);

// A keyword start of one site and the query words it stands for.
struct site_key {
  std::int32_t start;
  word_mask words;
};

struct site_work {
  word_mask words = 0;              // union of the words of its keywords
  std::vector<site_key> keys;       // sorted by start, unique
  std::unique_ptr<stored_site> file;     // the site's stored files, when the search opened them
  const stored_site *shared = nullptr;   // or the database's (web_index::stored_site_of)
  const keyword_index *index = nullptr;  // parents from the keyword index; null: read back
  const stored_site &site() const { return file != nullptr ? *file : *shared; }
};

// The pages ranked after `after` (every page when null): how many there are, and the first
// `limit` of them, kept in a heap whose top is the last of those kept.
class best_pages {
 public:
  best_pages(const result_rank *after, std::size_t limit) : after_(after), limit_(limit) {}

  void add(const result_rank &r) {
    if (after_ != nullptr && !rank_before(*after_, r)) return;
    ++count_;
    keep(r);
  }
  // For a caller that counts the pages itself (set_count): keeps `r`, which ranks after the
  // continuation point, when it is among the best.
  void keep(const result_rank &r) {
    if (!full_) {
      kept_.push_back(r);
      std::push_heap(kept_.begin(), kept_.end(), rank_before);
      full_ = kept_.size() == limit_;
    } else if (rank_before(r, kept_.front())) {
      std::pop_heap(kept_.begin(), kept_.end(), rank_before);
      kept_.back() = r;
      std::push_heap(kept_.begin(), kept_.end(), rank_before);
    }
  }
  void set_count(std::size_t n) { count_ = std::max(n, kept_.size()); }
  const result_rank *after() const { return after_; }
  bool full() const { return full_; }
  // The last of the pages kept (when full()).
  const result_rank &worst() const { return kept_.front(); }
  std::size_t count() const { return count_; }
  // The pages kept, best first.
  std::vector<result_rank> take() {
    std::sort_heap(kept_.begin(), kept_.end(), rank_before);
    return std::move(kept_);
  }

 private:
  const result_rank *after_;
  std::size_t limit_;
  std::size_t count_ = 0;
  bool full_ = false;  // limit_ pages kept (asked once per page, unlike the vector's size)
  std::vector<result_rank> kept_;
};

int start_search(zind_stridx_handle *h, search_kind kind, const std::string &word, int mode) {
  unsigned long n = 0;
  unsigned long none[1];
  switch (kind) {
    case search_kind::exact: return zindSearchExact(h, word.c_str(), mode, 0, &n, none);
    case search_kind::substring: return zindSearchSub(h, word.c_str(), mode, 0, &n, none);
    case search_kind::regex: return zindSearchRegex(h, word.c_str(), mode, 0, &n, none);
  }
  return 0;
}

// The string index state string of word i before its first match: taken from the string
// index, or made here when the index writes one this program could not read back.
outcome word_state(zind_stridx_handle *h, const search_query &q, std::size_t i, std::string *out) {
  if (start_search(h, q.kind, q.words[i], q.case_mode) == 0)
    return outcome::failure("the string index could not start a search for `" + q.words[i] + "'");
  char *s = nullptr;
  std::string made = word_state_string(q.kind, q.case_mode, q.words[i]);
  if (zindGetStateString(h, &s) != 0 && s != nullptr) {
    search_kind k;
    int mode = 0;
    std::string w;
    if (parse_word_state(s, &k, &mode, &w).ok() && k == q.kind && mode == q.case_mode && w == q.words[i]) made = s;
  }
  std::free(s);
  *out = std::move(made);
  return outcome::success();
}

// Every keyword start that word state `ws` matches. A state that the string index refuses
// is bad input when it came from a continuation string (`given`).
outcome out_of_time() {
  return outcome::bad_input("the search needs more time than a request may take; use fewer or narrower words");
}

outcome word_starts(zind_stridx_handle *h, const std::string &ws, bool given, search_clock::time_point deadline,
                    std::vector<unsigned long> *out) {
  out->clear();
  if (zindSetStateFromString(h, ws.c_str()) == 0) {
    const std::string why = "the string index refused the search state `" + ws + "'";
    return given ? outcome::bad_input(why) : outcome::failure(why);
  }
  std::vector<unsigned long> batch(kBatch);
  for (;;) {
    unsigned long n = 0;
    if (zindGetMoreMatches(h, kBatch, &n, batch.data()) == 0) {
      if (zindRegexBudgetSpent(h) != 0) {
        return outcome::bad_input("the regular expressions' back-references need more than the " +
                                   std::to_string(kRegexStepsPerSearch) +
                                   " steps a search may take; use fewer or narrower patterns");
      }
      return outcome::failure("the string index failed during the search");
    }
    out->insert(out->end(), batch.begin(), batch.begin() + static_cast<long>(std::min(n, kBatch)));
    if (n < kBatch) break;
    if (search_clock::now() >= deadline) return out_of_time();
  }
  std::sort(out->begin(), out->end());
  out->erase(std::unique(out->begin(), out->end()), out->end());
  return outcome::success();
}

word_mask lookup(const std::vector<site_key> &keys, std::int32_t start) {
  if (keys.size() <= 8) {
    for (const site_key &k : keys)
      if (k.start == start) return k.words;
    return 0;
  }
  if (start < keys.front().start || start > keys.back().start) return 0;
  auto it = std::lower_bound(keys.begin(), keys.end(), start,
                             [](const site_key &k, std::int32_t s) { return k.start < s; });
  return (it != keys.end() && it->start == start) ? it->words : 0;
}

// The rank of page `recno` of `site` from the best weight of each word it holds (`seen`):
// infinite weights are counted, finite ones summed.
result_rank page_rank(int site, std::uint32_t recno, word_mask seen, const double *best, std::size_t nwords) {
  result_rank r;
  r.site = site;
  r.recno = recno;
  for (std::size_t w = 0; w < nwords; ++w) {
    if ((seen & (word_mask{1} << w)) == 0) continue;
    if (best[w] == HUGE_VAL)
      ++r.infinite;
    else
      r.finite += best[w];
  }
  return r;
}

// Scans one stored site and adds its matching pages to *found.
void scan_site(int site, const site_work &work, word_mask all, bool any, best_pages *found) {
  const char *base = work.file->site_bytes();
  const std::size_t count = work.file->record_count();
  const std::size_t nwords = static_cast<std::size_t>(std::popcount(all));
  double best[kMaxQueryWords];
  word_mask seen = 0;
  std::size_t page = 0;
  bool in_page = false;
  auto finish = [&]() {
    if (!in_page || seen == 0 || (!any && seen != all)) return;
    found->add(page_rank(site, static_cast<std::uint32_t>(page), seen, best, nwords));
  };
  for (std::size_t n = 0; n < count; ++n) {
    // The pages read so far go from memory as the scan goes on (they stay readable).
    if (n % kScanDropRecords == 0 && n > 0) work.file->drop_records(n - kScanDropRecords, kScanDropRecords);
    const char *rec = base + n * kRecordSize;
    std::uint16_t flags;
    std::memcpy(&flags, rec + offsetof(full_site_entry_t, flags), sizeof flags);
    if (flags == SITE_ENTRY_KEYWORD) {
      if (!in_page) continue;
      std::int32_t start;
      std::memcpy(&start, rec + offsetof(full_site_entry_t, strt_1), sizeof start);
      const word_mask m = lookup(work.keys, start);
      if (m == 0) continue;
      double weight;
      std::memcpy(&weight, rec + offsetof(full_site_entry_t, core.kwrd.weight), sizeof weight);
      weight = search_weight(weight);
      for (std::size_t w = 0; w < nwords; ++w) {
        const word_mask bit = word_mask{1} << w;
        if ((m & bit) == 0) continue;
        if ((seen & bit) == 0 || weight > best[w]) best[w] = weight;
        seen |= bit;
      }
    } else if (stored_kind_is_entry(flags) && (flags & SITE_ENTRY_PAGE) != 0) {
      finish();
      in_page = true;
      page = n;
      seen = 0;
    } else {
      finish();
      in_page = false;
      seen = 0;
    }
  }
  finish();
}

// The postings of one keyword in one segment, read in order (site, then page); only live
// ones are taken. `page` orders the current posting: site in the high half, page in the low.
struct posting_cursor {
  const keyword_index::segment *segment;
  std::uint64_t at;
  std::uint64_t end;
  word_mask words;
  std::uint64_t page;
  double weight;
};

// Moves *c to its next live posting; false at its end. A live posting's site is a slot of
// the map, never negative.
bool advance(const keyword_index &index, posting_cursor *c) {
  while (c->at < c->end) {
    const keyword_posting_t p = c->segment->posting(c->at++);
    if (index.segment_of(p.site) != c->segment->number) continue;
    c->page = std::uint64_t{static_cast<std::uint32_t>(p.site)} << 32 | p.recno;
    c->weight = search_weight(p.weight);
    return true;
  }
  return false;
}

// Ranks the pages that hold the keywords `keys` from the keyword index of the whole
// database: the postings of every keyword in every segment, merged by page, so that a page's
// postings meet without gathering them all first. A few lists are merged by looking at each;
// many through a heap. False when `deadline` passed first (checked every 64k pages).
bool rank_from_index(const keyword_index &index, const std::vector<site_key> &keys, word_mask all, bool any,
                     search_clock::time_point deadline, best_pages *found) {
  std::vector<posting_cursor> cursors;
  for (const keyword_index::segment &seg : index.segments()) {
    for (const site_key &k : keys) {
      std::uint64_t first = 0;
      std::uint32_t count = 0;
      if (!seg.find(k.start, &first, &count)) continue;
      posting_cursor c{&seg, first, first + count, k.words, 0, 0};
      if (advance(index, &c)) cursors.push_back(c);
    }
  }
  const std::size_t nwords = static_cast<std::size_t>(std::popcount(all));
  double best[kMaxQueryWords];
  word_mask seen = 0;
  auto take = [&](const posting_cursor &c) {
    for (std::size_t w = 0; w < nwords; ++w) {
      const word_mask bit = word_mask{1} << w;
      if ((c.words & bit) == 0) continue;
      if ((seen & bit) == 0 || c.weight > best[w]) best[w] = c.weight;
      seen |= bit;
    }
  };
  std::uint32_t pages = 0;
  auto finish = [&](std::uint64_t page) {
    if (seen != 0 && (any || seen == all))
      found->add(page_rank(static_cast<int>(page >> 32), static_cast<std::uint32_t>(page), seen, best, nwords));
    seen = 0;
    return (++pages & 0xffff) != 0 || search_clock::now() < deadline;
  };
  constexpr std::size_t kLinear = 8;
  if (cursors.size() <= kLinear) {
    // The cursors in use are the first n.
    std::size_t n = cursors.size();
    while (n > 0) {
      std::uint64_t page = cursors[0].page;
      for (std::size_t i = 1; i < n; ++i) page = std::min(page, cursors[i].page);
      for (std::size_t i = 0; i < n;) {
        posting_cursor &c = cursors[i];
        if (c.page != page) {
          ++i;
          continue;
        }
        take(c);
        if (advance(index, &c)) {
          ++i;
        } else {
          c = cursors[--n];
        }
      }
      if (!finish(page)) return false;
    }
    return true;
  }
  auto after = [](const posting_cursor &a, const posting_cursor &b) { return a.page > b.page; };
  std::make_heap(cursors.begin(), cursors.end(), after);
  while (!cursors.empty()) {
    const std::uint64_t page = cursors.front().page;
    while (!cursors.empty() && cursors.front().page == page) {
      std::pop_heap(cursors.begin(), cursors.end(), after);
      posting_cursor &c = cursors.back();
      take(c);
      if (advance(index, &c))
        std::push_heap(cursors.begin(), cursors.end(), after);
      else
        cursors.pop_back();
    }
    if (!finish(page)) return false;
  }
  return true;
}

// True when every page of score `a` ranks before every page of score `b`.
bool score_before(const result_rank &a, const result_rank &b) {
  return a.infinite != b.infinite ? a.infinite > b.infinite : a.finite > b.finite;
}

// The end of the run of `site`'s postings that begins at `at` in [at, end) of segment `s`,
// found by galloping: a run costs the logarithm of its length.
std::uint64_t site_run_end(const keyword_index::segment &s, std::uint64_t at, std::uint64_t end, std::int32_t site) {
  // The posting at `lo` is the site's; the one at `hi` (or the end) is not.
  std::uint64_t lo = at;
  std::uint64_t step = 1;
  std::uint64_t hi = at + 1;
  while (hi < end && s.posting(hi).site == site) {
    lo = hi;
    step *= 2;
    hi = lo + step;
  }
  hi = std::min(hi, end);
  while (hi - lo > 1) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    if (s.posting(mid).site == site)
      lo = mid;
    else
      hi = mid;
  }
  return hi;
}

// The postings of one keyword in one segment: [begin, end).
struct posting_list {
  std::uint64_t begin;
  std::uint64_t end;
};

// The postings of the query's keywords in one segment, in the order of the keywords.
struct segment_lists {
  const keyword_index::segment *segment;
  std::vector<posting_list> lists;
};

// Counts the pages of one site's runs of postings [at[i], run[i]) into *n, each page once, as
// bits of *bitmap over the runs' range of record numbers: the postings are read one after
// the other, none waiting for the last. False (nothing counted) when the range is sparse.
bool count_in_bitmap(const keyword_index::segment &s, const std::vector<std::uint64_t> &at,
                     const std::vector<std::uint64_t> &run, std::vector<std::uint64_t> *bitmap, std::uint64_t *n) {
  std::uint32_t lo = 0xffffffffu;
  std::uint32_t hi = 0;
  std::uint64_t postings = 0;
  for (std::size_t i = 0; i < at.size(); ++i) {
    if (run[i] == at[i]) continue;
    lo = std::min(lo, s.posting(at[i]).recno);
    hi = std::max(hi, s.posting(run[i] - 1).recno);
    postings += run[i] - at[i];
  }
  if (hi < lo) return false;
  const std::uint64_t span = std::uint64_t{hi} - lo;
  const std::uint64_t words = span / 64 + 1;
  if (words > 4 * postings + 64) return false;
  bitmap->assign(words, 0);
  std::uint64_t *bits = bitmap->data();
  for (std::size_t i = 0; i < at.size(); ++i) {
    for (std::uint64_t j = at[i]; j < run[i]; ++j) {
      // Within [lo, hi] when the runs are in order, as a sound segment's are.
      const std::uint64_t r = std::uint64_t{s.posting(j).recno} - lo;
      if (r <= span) bits[r / 64] |= std::uint64_t{1} << (r % 64);
    }
  }
  for (std::uint64_t w = 0; w < words; ++w) *n += static_cast<std::uint64_t>(std::popcount(bits[w]));
  return true;
}

// The live pages that `g`'s lists hold, each counted once. A site's run of postings in one
// list only is counted whole without reading it, so that the cost grows with the sites that
// hold the keywords rather than with their pages; a site's runs in several lists are counted
// in a bitmap, or merged when their record numbers lie far apart.
std::uint64_t live_pages(const keyword_index &index, const segment_lists &g) {
  const keyword_index::segment &s = *g.segment;
  const std::size_t k = g.lists.size();
  std::vector<std::uint64_t> at(k);
  std::vector<std::uint64_t> run(k);
  std::vector<std::uint64_t> next(k);
  std::vector<std::uint64_t> bitmap;
  for (std::size_t i = 0; i < k; ++i) at[i] = g.lists[i].begin;
  std::uint64_t n = 0;
  for (;;) {
    // The lowest site at the head of a list; every list headed by it moves past its run.
    bool any = false;
    std::int32_t site = 0;
    for (std::size_t i = 0; i < k; ++i) {
      if (at[i] >= g.lists[i].end) continue;
      const std::int32_t head = s.posting(at[i]).site;
      if (!any || head < site) site = head;
      any = true;
    }
    if (!any) return n;
    std::size_t holding = 0;
    std::size_t one = 0;
    for (std::size_t i = 0; i < k; ++i) {
      run[i] = at[i];
      if (at[i] < g.lists[i].end && s.posting(at[i]).site == site) {
        run[i] = site_run_end(s, at[i], g.lists[i].end, site);
        one = holding++ == 0 ? i : one;
      }
    }
    if (index.segment_of(site) == s.number) {
      if (holding == 1) {
        n += run[one] - at[one];
      } else if (!count_in_bitmap(s, at, run, &bitmap, &n)) {
        // The runs' pages merged by record number, each counted once.
        next.assign(at.begin(), at.end());
        for (;;) {
          bool left = false;
          std::uint32_t least = 0;
          for (std::size_t i = 0; i < k; ++i) {
            if (next[i] >= run[i]) continue;
            const std::uint32_t r = s.posting(next[i]).recno;
            if (!left || r < least) least = r;
            left = true;
          }
          if (!left) break;
          ++n;
          for (std::size_t i = 0; i < k; ++i)
            if (next[i] < run[i] && s.posting(next[i]).recno == least) ++next[i];
        }
      }
    }
    at = run;
  }
}

// The weight of page (`site`, `recno`) in `list` of segment `s`: false when the list does not
// hold the page.
bool weight_in(const keyword_index::segment &s, const posting_list &list, std::int32_t site, std::uint32_t recno,
               double *weight) {
  std::uint64_t lo = list.begin;
  std::uint64_t hi = list.end;
  while (lo < hi) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    const keyword_posting_t p = s.posting(mid);
    if (p.site < site || (p.site == site && p.recno < recno))
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == list.end) return false;
  const keyword_posting_t p = s.posting(lo);
  if (p.site != site || p.recno != recno) return false;
  *weight = search_weight(p.weight);
  return true;
}

// A block of the postings of one keyword in one segment, with the largest weight in it.
struct posting_block {
  double most;
  const segment_lists *group;
  std::size_t list;
  std::uint64_t begin;
  std::uint64_t end;
};

// Keywords of a query that the block maxima rank: each stands for every word of the query.
constexpr std::size_t kBlockRankedKeys = 8;

// Ranks the pages that hold the keywords `keys` (at most kBlockRankedKeys), each of which
// stands for every word of the query: a one-word query, whichever of its keywords a page
// holds ("Tide", "tide"). A page ranks by its best weight among them. The postings are taken
// block by block, the blocks with the largest weights first, until no block left can hold a
// page among the best kept. A page is taken at its best posting (the first keyword's among
// equals) and skipped at the others. All pages are counted from the runs of each site's
// postings (the count of several keywords, which reads all their postings, is kept with the
// open database), less those at or before the continuation point, which rank before every
// page kept and so lie in the blocks taken. A site's pages are in one segment only: the
// segments never name one page twice. False when `deadline` passed first.
bool rank_by_blocks(web_index &db, const keyword_index &index, const std::vector<site_key> &keys, word_mask all,
                    std::size_t nwords, search_clock::time_point deadline, best_pages *found) {
  double best[kMaxQueryWords];
  auto rank_of = [&](double weight, int site, std::uint32_t recno) {
    std::fill_n(best, nwords, weight);
    return page_rank(site, recno, all, best, nwords);
  };
  std::vector<segment_lists> groups;
  groups.reserve(index.segments().size());
  std::vector<std::int32_t> starts;
  for (const site_key &k : keys) starts.push_back(k.start);
  std::uint64_t live = 0;
  const bool counted = keys.size() > 1 && db.page_count(starts, &live);
  for (const keyword_index::segment &seg : index.segments()) {
    segment_lists g{&seg, {}};
    for (const site_key &k : keys) {
      std::uint64_t first = 0;
      std::uint32_t count = 0;
      if (seg.find(k.start, &first, &count) && count > 0) g.lists.push_back({first, first + count});
    }
    if (g.lists.empty()) continue;
    if (!counted) live += live_pages(index, g);
    groups.push_back(std::move(g));
  }
  if (keys.size() > 1 && !counted) db.keep_page_count(starts, live);
  std::vector<posting_block> blocks;
  for (const segment_lists &g : groups) {
    for (std::size_t l = 0; l < g.lists.size(); ++l) {
      const posting_list &list = g.lists[l];
      for (std::uint64_t j = list.begin / kKeywordBlockPostings; j * kKeywordBlockPostings < list.end; ++j)
        blocks.push_back({g.segment->block_max(j), &g, l, std::max(list.begin, j * kKeywordBlockPostings),
                          std::min(list.end, (j + 1) * kKeywordBlockPostings)});
    }
  }
  auto smaller = [](const posting_block &a, const posting_block &b) { return a.most < b.most; };
  std::make_heap(blocks.begin(), blocks.end(), smaller);
  const result_rank *after = found->after();
  std::uint64_t not_after = 0;  // live pages at or before the continuation point
  std::uint32_t taken = 0;
  while (!blocks.empty()) {
    const posting_block b = blocks.front();
    // The pages kept rank after the continuation point: a block that may hold a page at or
    // before it (to be counted) may hold one among them too.
    if (found->full() && score_before(found->worst(), rank_of(b.most, 0, 0))) break;
    std::pop_heap(blocks.begin(), blocks.end(), smaller);
    blocks.pop_back();
    const keyword_index::segment &seg = *b.group->segment;
    const std::vector<posting_list> &lists = b.group->lists;
    for (std::uint64_t i = b.begin; i < b.end; ++i) {
      const keyword_posting_t p = seg.posting(i);
      if (index.segment_of(p.site) != seg.number) continue;
      const double weight = search_weight(p.weight);
      bool best_here = true;
      for (std::size_t l = 0; l < lists.size() && best_here; ++l) {
        double other = 0;
        if (l != b.list && weight_in(seg, lists[l], p.site, p.recno, &other))
          best_here = other < weight || (other == weight && l > b.list);
      }
      if (!best_here) continue;
      const result_rank r = rank_of(weight, p.site, p.recno);
      if (after != nullptr && !rank_before(*after, r))
        ++not_after;
      else
        found->keep(r);
    }
    if ((++taken & 0x3ff) == 0 && search_clock::now() >= deadline) return false;
  }
  found->set_count(static_cast<std::size_t>(live > not_after ? live - not_after : 0));
  return true;
}

// The URL parts of entry `recno`: server, port and path names read back from the string
// index along the chain of listing entries. The chain is bounded and must lead to earlier
// records, so a damaged file or index cannot make it loop.
bool entry_url(const web_index &db, int site, const site_work &work, std::size_t recno, site_url *out,
               std::string *why) {
  const stored_site &file = work.site();
  std::vector<std::size_t> chain;
  std::int64_t at = static_cast<std::int64_t>(recno);
  while (at >= 0) {
    const std::size_t n = static_cast<std::size_t>(at);
    if (n >= file.record_count() || chain.size() > 4096 || (!chain.empty() && n >= chain.back()) ||
        !stored_kind_is_entry(file.record(n).flags)) {
      *why = "record " + std::to_string(recno) + ": its parents do not lead to the top listing";
      return false;
    }
    chain.push_back(n);
    std::int32_t parent = -1;
    if (work.index != nullptr) {
      if (!work.index->parent_of(site, static_cast<std::uint32_t>(n), &parent)) {
        *why = "record " + std::to_string(n) + ": not in the keyword index";
        return false;
      }
    } else {
      parent = file.parent_by_reading_back(n);
    }
    at = parent;
  }
  if (chain.size() < 2) {
    *why = "record " + std::to_string(recno) + ": not below a server and a port";
    return false;
  }
  std::vector<std::string> parts;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    std::string name;
    if (!db.name(file.record(*it).strt_1, &name)) {
      *why = "record " + std::to_string(*it) + ": can't read its name from the string index";
      return false;
    }
    parts.push_back(std::move(name));
  }
  *out = site_url_from_names(parts, file.record(recno).flags == SITE_ENTRY_DIR_PAGE);
  return true;
}

std::string display_host(const web_index &db, int site, const site_url &url) {
  const host_table_t *e = db.site_entry(site);
  if (e != nullptr) {
    const std::size_t len = strnlen(e->hostname, sizeof e->hostname);
    if (len > 0) return std::string(e->hostname, len);
  }
  return url.server;
}

// The details of one result: URL, matched keywords, excerpt.
void describe(const web_index &db, int site, const site_work &work, search_hit *hit) {
  const stored_site &file = work.site();
  site_url url;
  std::string why;
  const std::size_t recno = hit->rank.recno;
  if (recno >= file.record_count() || !stored_kind_is_entry(file.record(recno).flags)) {
    hit->url = "(record " + std::to_string(recno) + ": not a page of the stored site file)";
    return;
  }
  if (entry_url(db, site, work, recno, &url, &why)) {
    int port = url.port;
    const host_table_t *e = db.site_entry(site);
    if (port == 0 && e != nullptr) port = e->port;
    hit->url = "http://" + display_host(db, site, url) + ":" + std::to_string(port) + url_path_text(url.path);
  } else {
    hit->url = "(" + why + ")";
  }
  // The page's keyword records follow it.
  const char *base = file.site_bytes();
  for (std::size_t n = recno + 1; n < file.record_count(); ++n) {
    const char *rec = base + n * kRecordSize;
    std::uint16_t flags;
    std::memcpy(&flags, rec + offsetof(full_site_entry_t, flags), sizeof flags);
    if (flags != SITE_ENTRY_KEYWORD) break;
    std::int32_t start;
    std::memcpy(&start, rec + offsetof(full_site_entry_t, strt_1), sizeof start);
    if (lookup(work.keys, start) == 0) continue;
    std::string name;
    if (!db.name(start, &name)) continue;
    if (std::find(hit->keywords.begin(), hit->keywords.end(), name) == hit->keywords.end())
      hit->keywords.push_back(std::move(name));
  }
  const full_site_entry_t page = file.record(recno);
  const std::size_t ex = page.core.entry.perms;
  if (ex < file.excerpt_count()) {
    const excerpt_t e = file.excerpt(ex);
    hit->title = clean_excerpt_field(e.title, sizeof e.title);
    hit->text = text_start(clean_excerpt_field(e.text, sizeof e.text, kTextStart + 1), kTextStart);
  }
}

// 4. The results after the continuation point, each described from its site's work
// (`site_of(site)`: null when its stored site file can't be read).
template <typename SiteOf>
void show(const web_index &db, const search_cursor *from, best_pages &found, search_outcome *out,
          search_cursor *next, SiteOf site_of) {
  const std::uint64_t shown = from != nullptr ? from->shown : 0;
  const std::vector<result_rank> best = found.take();
  out->total = found.count() + static_cast<std::size_t>(shown);
  // No result is numbered beyond kMaxShownResults, so that every continuation string printed
  // is one that is accepted.
  const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(best.size(), kMaxShownResults - shown));
  out->more = found.count() > room && shown + room < kMaxShownResults;
  for (std::size_t i = 0; i < room; ++i) {
    search_hit hit;
    hit.rank = best[i];
    hit.number = shown + i + 1;
    if (const site_work *w = site_of(hit.rank.site); w != nullptr)
      describe(db, hit.rank.site, *w, &hit);
    else
      hit.url = "(the stored site file of site " + std::to_string(hit.rank.site) + " can't be read)";
    next->last = hit.rank;
    next->shown = hit.number;
    hit.state = encode_search_state(*next);
    out->hits.push_back(std::move(hit));
  }
}

}  // namespace

outcome check_query(search_query *q) {
  if (q->words.empty()) return outcome::bad_input("no search words");
  if (q->case_mode < 0 || q->case_mode > 3) return outcome::bad_input("case mode must be 0, 1, 2 or 3");
  std::vector<std::string> distinct;
  for (const std::string &w : q->words) {
    if (w.empty()) return outcome::bad_input("empty search word");
    // The string index reads a word up to its first zero byte, and a continuation string
    // cannot carry one: such a word would be searched as another word.
    if (w.find('\n') != std::string::npos || w.find('\0') != std::string::npos)
      return outcome::bad_input("a search word may not hold a newline or a zero byte");
    if (q->kind == search_kind::regex) {
      const std::string why = zind_regex_error(w.c_str());
      if (!why.empty()) return outcome::bad_input("bad regular expression `" + w + "': " + why);
    }
    if (std::find(distinct.begin(), distinct.end(), w) == distinct.end()) distinct.push_back(w);
  }
  if (distinct.size() > kMaxQueryWords)
    return outcome::bad_input("at most " + std::to_string(kMaxQueryWords) + " search words");
  std::size_t bytes = 0;
  for (const std::string &w : distinct) bytes += w.size();
  if (bytes > kMaxQueryBytes)
    return outcome::bad_input("the search words hold more than " + std::to_string(kMaxQueryBytes) + " bytes together");
  q->words = std::move(distinct);
  return outcome::success();
}

outcome run_search(web_index &db, const search_query &q, const search_cursor *from, std::size_t limit,
                   search_outcome *out, search_clock::time_point deadline) {
  *out = search_outcome{};
  db.trim_stored_sites();
  zind_stridx_handle *h = db.strings();
  const std::size_t nwords = q.words.size();
  if (nwords == 0 || nwords > kMaxQueryWords || limit == 0) return outcome::bad_input("nothing to search for");
  const word_mask all = nwords == 32 ? ~word_mask{0} : (word_mask{1} << nwords) - 1;

  // 1. Words to keyword starts. The string index's trie reader keeps process-wide buffers
  // and views of its files: the lookups of searches running in several threads take turns.
  search_cursor next;
  next.query = q;
  std::vector<std::pair<std::int32_t, word_mask>> starts;
  std::vector<unsigned long> hits;
  static std::mutex string_index_turn;
  std::unique_lock turn(string_index_turn);
  zindSetRegexBudget(h, kRegexStepsPerSearch);
  for (std::size_t i = 0; i < nwords; ++i) {
    if (search_clock::now() >= deadline) return out_of_time();
    std::string ws;
    if (from != nullptr) {
      ws = from->word_states[i];
    } else if (outcome o = word_state(h, q, i, &ws); !o.ok()) {
      return o;
    }
    if (outcome o = word_starts(h, ws, from != nullptr, deadline, &hits); !o.ok()) return o;
    next.word_states.push_back(ws);
    for (unsigned long s : hits)
      if (s > 0 && s < static_cast<unsigned long>(db.strings_size()) && s <= 0x7fffffffUL)
        starts.emplace_back(static_cast<std::int32_t>(s), word_mask{1} << i);
  }
  turn.unlock();
  // Each keyword start once, with the words it stands for.
  std::sort(starts.begin(), starts.end());
  std::vector<site_key> keys;
  for (std::size_t i = 0; i < starts.size();) {
    const std::int32_t s = starts[i].first;
    word_mask m = 0;
    for (; i < starts.size() && starts[i].first == s; ++i) m |= starts[i].second;
    keys.push_back({s, m});
  }

  best_pages found(from != nullptr ? &from->last : nullptr, limit);
  std::map<int, site_work> sites;
  if (const keyword_index *index = db.keywords(); index != nullptr) {
    // 2-3. Keyword starts to pages, from the keyword index.
    const bool by_blocks = keys.size() <= kBlockRankedKeys &&
                           std::all_of(keys.begin(), keys.end(), [all](const site_key &k) { return k.words == all; });
    const bool ranked = by_blocks ? rank_by_blocks(db, *index, keys, all, nwords, deadline, &found)
                                  : rank_from_index(*index, keys, all, q.any, deadline, &found);
    if (!ranked) return out_of_time();
    show(db, from, found, out, &next, [&](int site) -> const site_work * {
      auto [it, fresh] = sites.try_emplace(site);
      site_work &w = it->second;
      if (fresh) {
        w.keys = keys;
        w.index = index;
        std::string why;
        w.shared = db.stored_site_of(site, &why);
        if (w.shared == nullptr) out->warnings.push_back(why);
      }
      return w.shared != nullptr ? &w : nullptr;
    });
    return outcome::success();
  }
  if (!db.keyword_index_problem().empty()) out->warnings.push_back(db.keyword_index_problem());

  // 2. Keyword starts to sites.
  std::vector<int> holders;
  for (const site_key &k : keys) {
    db.sites_of(k.start, &holders);
    for (int site : holders) {
      site_work &w = sites[site];
      w.words |= k.words;
      w.keys.push_back(k);
    }
  }

  // 3. Sites to pages, by reading each site's stored site file.
  bool warned_table = false;
  for (auto it = sites.begin(); it != sites.end();) {
    if (search_clock::now() >= deadline) return out_of_time();
    site_work &w = it->second;
    if (!q.any && w.words != all) {
      it = sites.erase(it);
      continue;
    }
    const std::string path = db.stored_site_path(it->first);
    if (path.empty()) {
      if (!warned_table)
        out->warnings.push_back("the start database names site " + std::to_string(it->first) +
                                ", which the start host table does not hold; skipped");
      warned_table = true;
      it = sites.erase(it);
      continue;
    }
    w.file = std::make_unique<stored_site>();
    bool missing = false;
    if (outcome o = w.file->open(path, &missing); !o.ok()) {
      out->warnings.push_back(missing ? "stored site file " + path + " is missing; skipped"
                                      : "can't read stored site file " + path + ": " + o.message() + "; skipped");
      it = sites.erase(it);
      continue;
    }
    const outcome sound = w.file->validate(db.strings_size());
    w.file->drop_pages();
    if (!sound.ok()) {
      out->warnings.push_back("damaged stored site file " + path + ": " + sound.message() + "; skipped");
      it = sites.erase(it);
      continue;
    }
    scan_site(it->first, w, all, q.any, &found);
    ++it;
  }
  show(db, from, found, out, &next, [&](int site) -> const site_work * { return &sites.at(site); });
  return outcome::success();
}
