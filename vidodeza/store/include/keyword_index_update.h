// The loader's changes to the keyword index of the whole database (keyword_index_format.h),
// gathered over one commit and written at its end as one new segment and a new map.
//
//   keyword_index_update kw;
//   kw.begin(commit.dir());                  // the generation being written
//   kw.set_site(slot, stored_site_path);     // after the site's new stored file is written
//   kw.remove_site(slot);                    // after the site is taken out
//   kw.finish();                             // before the commit
//
// set_site reads the stored site file once (or takes what a site_index_builder gathered while
// the loader wrote it) and keeps the site's postings (sorted) and entries in a run file of the
// work directory DIR/Keywords.siteload-runs; a later set_site or remove_site of the same slot
// replaces it, so that a batch leaves the last version of each site. finish
// merges the runs (and, when more than kMaxKeywordSegments segments would be in use, every
// live posting of the old segments too) into the new segment, one buffered reader per source.
// Memory: 16 bytes for each keyword record of the largest site set, 16 for each keyword of the
// new segment, 8 for each block of its postings, and a buffer per source.
//
// The files are written under temporary names in the generation and renamed into place, with
// flush_mode::with_generation: the commit flushes them with the rest of the generation.
#ifndef PAGESIFT_STORE_KEYWORD_INDEX_UPDATE_H
#define PAGESIFT_STORE_KEYWORD_INDEX_UPDATE_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "keyword_index.h"
#include "outcome.h"
#include "stored_entry.h"

class stored_site;

// One posting of a stored site as the keyword index holds it, the site being known: a page
// holds keyword `start` with best weight `weight` (search_weight of its best keyword record).
// Also the record of a run file.
struct site_posting {
  std::int32_t start;
  std::uint32_t recno;
  double weight;
};
static_assert(sizeof(site_posting) == 16);
static_assert(offsetof(site_posting, recno) == 4 && offsetof(site_posting, weight) == 8);
static_assert(std::is_standard_layout_v<site_posting> && std::is_trivially_copyable_v<site_posting>);

// What the keyword index holds for a site in `slot`, gathered from its stored records in
// record order (a site that passes validate): its postings, one for each page and keyword, by
// start then page; and its entries by record number, each with the entry whose listing holds it.
class site_index_builder {
 public:
  explicit site_index_builder(int slot) : slot_(slot) {}
  // The next stored record.
  void add(const full_site_entry_t &r);
  // After the last record: orders the postings, keeping of a page's repeats of a keyword only
  // the best.
  void finish();
  int slot() const { return slot_; }
  // The slot, when it is known only after the records were added.
  void set_slot(int slot);
  std::uint64_t records() const { return next_recno_; }
  const std::vector<site_posting> &postings() const { return postings_; }
  const std::vector<keyword_entry_t> &entries() const { return entries_; }
  // Hands the postings and entries over, leaving the builder empty.
  void take(std::vector<site_posting> *postings, std::vector<keyword_entry_t> *entries) {
    postings->swap(postings_);
    entries->swap(entries_);
    postings_.clear();
    entries_.clear();
  }

 private:
  std::int32_t slot_;
  std::uint64_t next_recno_ = 0;
  std::int32_t listing_ = -1;
  std::uint32_t page_ = 0;
  bool in_page_ = false;
  std::vector<site_posting> postings_;
  std::vector<keyword_entry_t> entries_;
};

// site_index_builder over stored site `site` (which passed validate). The pages read go from
// memory as it goes.
void site_index_records(const stored_site &site, int slot, std::vector<site_posting> *postings,
                        std::vector<keyword_entry_t> *entries);

class keyword_index_update {
 public:
  keyword_index_update() = default;
  ~keyword_index_update();
  keyword_index_update(const keyword_index_update &) = delete;
  keyword_index_update &operator=(const keyword_index_update &) = delete;

  // Reads the map of generation `dir` (none, or one of the earlier format: an index is begun
  // from nothing, and had_index() is false). A map or segment that cannot be read is a
  // failure: the index is damaged. `rebuild`: the old index, whatever its state, is replaced
  // by one begun from nothing.
  outcome begin(const std::string &dir, bool rebuild = false);
  // Whether the generation held an index before this commit. Without one, the caller sets
  // every site of the database before finish, so that the index it writes is whole.
  bool had_index() const { return had_index_; }
  // Whether set_site or remove_site was called for `slot` in this commit.
  bool touched(int slot) const { return changes_.count(slot) != 0; }

  // The site in `slot` is now the stored site file `stored_site_path` (which passes validate
  // with `strings_size`; -1 skips the check of its keyword starts). *unreadable (when not null)
  // tells a failure to read or check the stored site file from a failure to write.
  outcome set_site(int slot, const std::string &stored_site_path, long strings_size = -1,
                   bool *unreadable = nullptr);
  // The same for a site whose stored records were just written through `built` (finished),
  // without reading them again.
  outcome set_site(const site_index_builder &built);
  // The site in `slot` is gone.
  void remove_site(int slot);

  // Writes the new segment (when a site was set, or for a merge), the map, and removes the
  // segments that no slot names any more. Nothing when nothing changed.
  outcome finish();

  // What finish did, for the loader's notes.
  bool merged() const { return merged_; }
  std::uint64_t postings_written() const { return postings_written_; }

 private:
  outcome write_segment(std::uint64_t number, bool merge_all, const std::vector<std::uint64_t> &slots);
  outcome write_run(int slot, const std::vector<site_posting> &postings, const std::vector<keyword_entry_t> &entries);
  outcome write_map(std::uint64_t next, const std::vector<std::uint64_t> &segments,
                    const std::vector<std::uint64_t> &slots);
  std::string run_path(int slot) const;
  void remove_runs();

  std::string dir_;
  std::string work_;
  keyword_index old_;
  bool had_index_ = false;
  std::vector<std::uint64_t> rebuilt_;  // segments of a replaced index, to be removed
  std::map<int, bool> changes_;  // slot -> true: set (a run file), false: removed
  bool merged_ = false;
  std::uint64_t postings_written_ = 0;
};

#endif  // PAGESIFT_STORE_KEYWORD_INDEX_UPDATE_H
