// Reading the keyword index of the whole database (layout: keyword_index_format.h).
//
//   keyword_index idx;
//   bool absent = false;
//   if (outcome o = idx.open(generation_dir, &absent); !o.ok()) ...   // absent: none to read
//   idx.for_each_posting(start, [](const keyword_posting_t &p) { ... });  // live postings only
//   std::int32_t parent;  idx.parent_of(site, recno, &parent);
//
// Every lookup checks its bounds: a damaged index gives wrong or no answers, never a read
// outside its files. The files are mapped; opening reads only the map and the segments' footers.
#ifndef PAGESIFT_STORE_KEYWORD_INDEX_H
#define PAGESIFT_STORE_KEYWORD_INDEX_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "keyword_index_format.h"
#include "mapped_file.h"
#include "outcome.h"

// A stored weight as it counts in a score. A stored weight is never negative; NaN and negative
// values (from a damaged file) count nothing, so that a sum of weights can never be NaN and
// every score compares with every other.
inline double search_weight(double stored) {
  return stored > 0 ? stored : 0;  // false for NaN
}

class keyword_index {
 public:
  // Maps DIR/Keywords/map and the segments it names. *absent (when not null) tells whether
  // the generation has no keyword index this program reads: none at all (written before
  // there was one) or one of the earlier format (*earlier, when not null); that is a failure
  // too. A damaged index is neither.
  outcome open(const std::string &generation_dir, bool *absent = nullptr, bool *earlier = nullptr);
  void close();
  bool is_open() const { return map_.is_open(); }

  // Calls fn(const keyword_posting_t &) for every live posting of keyword `start`.
  template <typename F>
  void for_each_posting(std::int32_t start, F &&fn) const;
  // The entry whose listing holds entry `recno` of site `site`: true with *parent (-1: the top
  // listing), false when the index does not hold the entry.
  bool parent_of(std::int32_t site, std::uint32_t recno, std::int32_t *parent) const;

  // The segment that holds the postings of `site`; 0 for none.
  std::uint64_t segment_of(std::int32_t site) const {
    if (site < 0 || static_cast<std::size_t>(site) >= slot_count_) return 0;
    std::uint64_t n;
    std::memcpy(&n, slots_ + static_cast<std::size_t>(site) * 8, sizeof n);
    return n;
  }
  std::size_t slot_count() const { return slot_count_; }
  // The segment numbers in use, increasing.
  std::vector<std::uint64_t> segment_numbers() const;
  std::uint64_t next_segment() const { return next_segment_; }
  // For an index begun anew while old segment files remain: the next segment is numbered
  // `next` or higher.
  void start_after(std::uint64_t next) { next_segment_ = next; }

  // One mapped segment.
  struct segment {
    std::uint64_t number = 0;
    mapped_file file;
    const char *postings = nullptr;
    const char *maxima = nullptr;
    const char *keys = nullptr;
    const char *entries = nullptr;
    std::uint64_t posting_count = 0;
    std::uint64_t block_count = 0;
    std::uint64_t key_count = 0;
    std::uint64_t entry_count = 0;
    // The postings of `start`: [*first, *first + *count) within posting_count; false when none.
    bool find(std::int32_t start, std::uint64_t *first, std::uint32_t *count) const;
    keyword_posting_t posting(std::uint64_t i) const {
      keyword_posting_t p;
      std::memcpy(&p, postings + i * sizeof p, sizeof p);
      return p;
    }
    // The largest weight among the postings of block j (< block_count), as it counts in a
    // score (search_weight).
    double block_max(std::uint64_t j) const {
      double w;
      std::memcpy(&w, maxima + j * sizeof w, sizeof w);
      return search_weight(w);
    }
    keyword_segment_key_t key(std::uint64_t i) const {
      keyword_segment_key_t k;
      std::memcpy(&k, keys + i * sizeof k, sizeof k);
      return k;
    }
    keyword_entry_t entry(std::uint64_t i) const {
      keyword_entry_t e;
      std::memcpy(&e, entries + i * sizeof e, sizeof e);
      return e;
    }
  };
  const std::vector<segment> &segments() const { return segments_; }

  // Maps segment file `path` and checks its footer and size (`number`: the number it must hold).
  static outcome open_segment(const std::string &path, std::uint64_t number, segment *out);

 private:
  mapped_file map_;
  std::vector<segment> segments_;
  const char *slots_ = nullptr;
  std::size_t slot_count_ = 0;
  std::uint64_t next_segment_ = 1;
};

template <typename F>
void keyword_index::for_each_posting(std::int32_t start, F &&fn) const {
  for (const segment &s : segments_) {
    std::uint64_t first = 0;
    std::uint32_t count = 0;
    if (!s.find(start, &first, &count)) continue;
    for (std::uint64_t i = first; i < first + count; ++i) {
      const keyword_posting_t p = s.posting(i);
      if (segment_of(p.site) == s.number) fn(p);
    }
  }
}

#endif  // PAGESIFT_STORE_KEYWORD_INDEX_H
