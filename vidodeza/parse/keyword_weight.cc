// Keyword weighting.
//
// Steps: merge the occurrences whose keys are equal ignoring case (the first in the page
// survives with the number of occurrences as its count); stem every survivor; with ten sites or more,
// find each survivor in the string index (case-insensitive, accent-sensitive exact search, one
// hit) and count the sites of the start database that hold it; sort by stem, and give every
// member of a stem group the group's share of the page's occurrences, times
// log10(sites / sites holding the group) once the database has ten sites. A group no site
// holds gets an infinite weight. Finally sort heaviest first.
//
// Among keys that differ only in case the first one of the page survives. Survivors are
// ordered by stem and, within a stem, by key; the weight sort is stable, so equal weights keep
// that order. NaN weights (which the formula cannot produce) sort
// last so that the order stays a strict weak ordering.
#include "keyword_weight.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <new>
#include <cstdint>
#include <vector>

#include "ascii_fold.h"
#include "folded_key_table.h"
#include "keyword_site_memo.h"
#include "keyword_weight_order.h"
#include "lang_parsers.h"
#include "startdb.h"
#include "stemmer.h"
#include "wfiles_db.h"
#include "zindstridx.h"

namespace {

// Sites in the database; -1 until counted.
int num_sites = -1;

// Sites holding each keyword, for keywords met on earlier pages: 65536 slots of about
// 40 bytes.
keyword_site_memo &site_memo() {
  static keyword_site_memo memo(65536);
  return memo;
}

constexpr int kCiAs = 1;           // case-insensitive, accent-sensitive
constexpr int kLogFactorSites = 10;  // from this many sites on, rarity counts

const keyword_elmt_t *elmt(const void *p) { return *static_cast<const keyword_elmt_t *const *>(p); }

// Stem order; equal stems in key order (keys are distinct ignoring case after merging).
bool stem_key_less(const keyword_elmt_t *a, const keyword_elmt_t *b) {
  const int by_stem = ascii_casecmp(a->stem, b->stem);
  return by_stem != 0 ? by_stem < 0 : ascii_casecmp(a->key, b->key) < 0;
}

// The first 8 case-folded bytes of a string as a big-endian number: comparing two prefixes
// orders the strings as ascii_casecmp does, unless the prefixes are equal.
std::uint64_t folded_prefix(const char *s) {
  std::uint64_t v = 0;
  int i = 0;
  for (; i < 8 && s[i] != '\0'; ++i) v = (v << 8) | ascii_lower(static_cast<unsigned char>(s[i]));
  return v << (8 * (8 - i));
}

// Sorts by stem_key_less. Most comparisons are decided by the stems' folded prefixes: a page
// of many keywords is radix-sorted on them, a byte a pass (skipping the passes in which every
// prefix has the same byte), and each run of equal prefixes is then sorted by the full
// comparison; a few keywords are sorted by comparisons alone. As the keys are distinct ignoring
// case, the order is total and both ways give the same result. The prefixes, in the sorted
// order, go to `prefixes`.
void sort_by_stem(keyword_elmt_t **list, int count, std::vector<std::uint64_t> &prefixes) {
  struct item {
    std::uint64_t prefix;
    keyword_elmt_t *e;
  };
  const auto n = static_cast<std::size_t>(count);
  static std::vector<item> items;  // both reused from page to page
  static std::vector<item> spare;
  items.resize(n);
  for (std::size_t i = 0; i < n; ++i) items[i] = item{folded_prefix(list[i]->stem), list[i]};
  auto by_full_key = [](const item &a, const item &b) { return stem_key_less(a.e, b.e); };
  constexpr std::size_t kRadixFrom = 64;
  if (n < kRadixFrom) {
    std::sort(items.begin(), items.end(), [&](const item &a, const item &b) {
      return a.prefix != b.prefix ? a.prefix < b.prefix : by_full_key(a, b);
    });
  } else {
    spare.resize(n);
    constexpr int kBytes = 8;
    std::array<std::array<std::uint32_t, 256>, kBytes> counts{};
    for (const item &it : items) {
      for (int b = 0; b < kBytes; ++b) ++counts[static_cast<std::size_t>(b)][(it.prefix >> (8 * b)) & 0xff];
    }
    for (int b = 0; b < kBytes; ++b) {
      std::array<std::uint32_t, 256> &c = counts[static_cast<std::size_t>(b)];
      if (c[(items[0].prefix >> (8 * b)) & 0xff] == n) continue;
      std::uint32_t at = 0;
      for (std::uint32_t &k : c) {
        const std::uint32_t here = k;
        k = at;
        at += here;
      }
      for (const item &it : items) spare[c[(it.prefix >> (8 * b)) & 0xff]++] = it;
      items.swap(spare);
    }
    for (std::size_t i = 0; i < n;) {
      std::size_t j = i + 1;
      while (j < n && items[j].prefix == items[i].prefix) ++j;
      if (j - i > 1) {
        std::sort(items.begin() + static_cast<std::ptrdiff_t>(i), items.begin() + static_cast<std::ptrdiff_t>(j),
                  by_full_key);
      }
      i = j;
    }
  }
  prefixes.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    list[i] = items[i].e;
    prefixes[i] = items[i].prefix;
  }
}

// log10(sites / sub_num), the rarity factor of a group that sub_num sites hold. Groups of a
// run share a few small site counts, so their factors are computed once per process.
double rarity_factor(int sites, long sub_num) {
  constexpr long kCached = 1024;
  static std::array<double, kCached> factor;
  static std::array<bool, kCached> known{};
  static int known_sites = -1;
  // No site holds the group: an infinitely rare keyword.
  const double ratio = sub_num == 0 ? HUGE_VAL : static_cast<double>(sites) / static_cast<double>(sub_num);
  if (sub_num < 0 || sub_num >= kCached) return std::log10(ratio);
  if (known_sites != sites) {
    known.fill(false);
    known_sites = sites;
  }
  const auto at = static_cast<std::size_t>(sub_num);
  if (!known[at]) {
    factor[at] = std::log10(ratio);
    known[at] = true;
  }
  return factor[at];
}

// Merges keys that are equal ignoring case: the first occurrence in the table survives with
// the number of occurrences as its count, the others lose their key. The survivors are moved
// to the front, in `distinct` under their positions; returns their number. Throws
// std::bad_alloc.
int merge_equal_keys(keyword_elmt_t **list, int count, folded_key_table &distinct) {
  distinct.clear();
  int out = 0;
  for (int i = 0; i < count; ++i) {
    keyword_elmt_t *e = list[i];
    std::size_t len = 0;
    const std::uint32_t h = ascii_folded_hash(e->key, &len);
    const std::int32_t survivor = distinct.find(e->key, len, h);
    if (survivor >= 0) {
      ++list[survivor]->num;
      e->key = nullptr;  // the table owns the key's bytes
      continue;
    }
    distinct.add(e->key, len, h);
    e->num = 1;
    list[out++] = e;
  }
  return out;
}

}  // namespace

int cmptable(const void *a, const void *b) { return ascii_casecmp(elmt(a)->key, elmt(b)->key); }
int stemcmp(const void *a, const void *b) { return ascii_casecmp(elmt(a)->stem, elmt(b)->stem); }
int weightcmp(const void *a, const void *b) {
  const double wa = elmt(a)->w;
  const double wb = elmt(b)->w;
  if (wa > wb) return -1;
  if (wa < wb) return 1;
  return 0;
}

void keyword_sites_forget(void) { site_memo().forget(); }

int keyword_num_sites(void) {
  if (num_sites >= 0) return num_sites;
  char **list = nullptr;
  int count = 0;
  if (get_file_list(get_wfiles_db_dir(), &list, WFILES_EXCERPT_SUFFIX, &count) != A_OK) count = 0;
  if (list != nullptr) {
    for (char **p = list; *p != nullptr; ++p) std::free(*p);
    std::free(list);
  }
  num_sites = count;
  return num_sites;
}

status_t compute_weight(keyword_elmt_t **tablelist, int table_num, int *num_keys,
                        file_info_t *start_db, zind_stridx_handle *strhan) {
  if (table_num <= 0) return A_OK;
  int survivors = 0;
  static folded_key_table distinct;  // of the survivors, reused from page to page
  try {
    survivors = merge_equal_keys(tablelist, table_num, distinct);
  } catch (const std::bad_alloc &) {
    error(A_ERR, "compute_weight", COMPUTE_WEIGHT_001);
    return ERROR;
  }
  *num_keys = survivors;
  return weigh_merged_keywords(tablelist, survivors, distinct.refs(), start_db, strhan);
}

status_t weigh_merged_keywords(keyword_elmt_t **tablelist, int survivors,
                               const keyword_site_memo::key_ref *refs, file_info_t *start_db,
                               zind_stridx_handle *strhan) {
  if (survivors <= 0) return A_OK;
  long total = 0;
  for (int i = 0; i < survivors; ++i) {
    keyword_elmt_t *e = tablelist[i];
    // Most words are their own stem; only the others get a string of their own.
    e->stem = stem_may_change(e->key) ? stemmer(e->key) : e->key;
    if (e->stem == nullptr) {
      error(A_ERR, "compute_weight", COMPUTE_WEIGHT_002, e->key);
      return ERROR;
    }
    total += e->num;
  }

  const int sites = keyword_num_sites();
  const bool rarity = sites >= kLogFactorSites;
  if (rarity) {
    keyword_site_memo &memo = site_memo();
    // The memo's slots of the keys a little further on are fetched while the present key is
    // looked up.
    constexpr int kAhead = 16;
    for (int i = 0; i < survivors && i < kAhead; ++i) memo.prefetch(refs[i]);
    for (int i = 0; i < survivors; ++i) {
      keyword_elmt_t *e = tablelist[i];
      const keyword_site_memo::key_ref &ref = refs[i];
      if (i + kAhead < survivors) memo.prefetch(refs[i + kAhead]);
      const int known = memo.find(ref, start_db, strhan);
      if (known >= 0) {
        e->in_sites = known;
        continue;
      }
      unsigned long nhits = 0;
      unsigned long start[1] = {0};
      // A missing handle fails like a failed search instead of crashing the search.
      if (strhan == nullptr || zindSearchExact(strhan, e->key, kCiAs, 1, &nhits, start) == 0) {
        error(A_ERR, "compute_weight", COMPUTE_WEIGHT_003);
        return ERROR;
      }
      e->in_sites = 0;
      if (nhits == 1) {
        int count = 0;
        if (count_index_start_dbs(start_db, static_cast<int>(start[0]), &count) != A_OK) {
          error(A_INFO, "compute_weight", COMPUTE_WEIGHT_004, e->key);
          count = 0;
        }
        e->in_sites = count;
      }
      memo.remember(ref, e->in_sites, start_db, strhan);
    }
  }

  // By stem, and by key within a stem: the order of sorting by key and then stably by stem.
  static std::vector<std::uint64_t> prefix;  // of each stem, reused from page to page
  try {
    sort_by_stem(tablelist, survivors, prefix);
  } catch (const std::bad_alloc &) {
    error(A_ERR, "compute_weight", COMPUTE_WEIGHT_001);
    return ERROR;
  }
  for (int i = 0; i < survivors;) {
    int j = i;
    long sub_total = 0;
    long sub_num = 0;
    // Stems that differ in their folded prefixes differ.
    const std::uint64_t group_prefix = prefix[static_cast<std::size_t>(i)];
    do {
      sub_total += tablelist[j]->num;
      sub_num += tablelist[j]->in_sites;
      ++j;
    } while (j < survivors && prefix[static_cast<std::size_t>(j)] == group_prefix &&
             ascii_casecmp(tablelist[j]->stem, tablelist[i]->stem) == 0);
    double w = static_cast<double>(sub_total) / static_cast<double>(total);
    if (rarity) w *= rarity_factor(sites, sub_num);
    for (int k = i; k < j; ++k) tablelist[k]->w = w;
    i = j;
  }

  if (!sort_by_weight(tablelist, survivors)) {
    error(A_ERR, "compute_weight", COMPUTE_WEIGHT_001);
    return ERROR;
  }
  return A_OK;
}
