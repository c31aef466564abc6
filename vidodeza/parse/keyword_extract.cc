// Keyword extraction: scanning a page, the keyword table, and writing keyword records.
//
// A page's keywords are merged as they are met: each key (keys equal ignoring case count as
// the first spelling) takes one element counting its occurrences, found again through a hash
// table; the elements are kept for the process, their strings live for one page. The start
// database handles are made and opened on the first call and stay open until the process ends.
#include "keyword_extract.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "ascii_fold.h"
#include "folded_key_table.h"
#include "keyword_scanner.h"
#include "keyword_weight.h"
#include "lang_parsers.h"
#include "parse_globals.h"
#include "parser_entry.h"
#include "start_db_cache.h"
#include "startdb.h"
#include "stoplist.h"
#include "stored_weight.h"

int max_keys = 10000;

namespace {

constexpr std::size_t kBlockSize = 16384;
constexpr int kFirstCapacity = 100;
constexpr int kGrowStep = 500;
constexpr int kFullMargin = 10;

std::vector<keyword_elmt_t *> tablelist;

// The keys of the current page, copied one after the other into blocks. The blocks are kept
// from page to page and handed out again after reset(), so a page costs no allocation per key.
class key_arena {
 public:
  // A copy of the `len` bytes at `s` with a terminating NUL; null when memory runs out.
  char *copy(const char *s, std::size_t len) {
    const std::size_t need = len + 1;
    while (current_ < blocks_.size() && used_ + need > blocks_[current_].size) {
      ++current_;
      used_ = 0;
    }
    if (current_ == blocks_.size()) {
      const std::size_t size = need > kBlock ? need : kBlock;
      try {
        blocks_.push_back(block{std::make_unique<char[]>(size), size});
      } catch (const std::bad_alloc &) {
        return nullptr;
      }
      used_ = 0;
    }
    char *out = blocks_[current_].data.get() + used_;
    std::memcpy(out, s, len);
    out[len] = '\0';
    used_ += need;
    return out;
  }
  // Forgets every copy; the blocks stay for the next page.
  void reset() {
    current_ = 0;
    used_ = 0;
  }

 private:
  static constexpr std::size_t kBlock = 65536;
  struct block {
    std::unique_ptr<char[]> data;
    std::size_t size;
  };
  std::vector<block> blocks_;
  std::size_t current_ = 0;
  std::size_t used_ = 0;
};

key_arena keys;

file_info_t *start_db = nullptr;
file_info_t *domain_db = nullptr;

// At most a quarter of the word's bytes may have the top bit set.
bool foreign_bytes_allowed(const char *word, std::size_t length) {
  std::size_t high = 0;
  for (std::size_t i = 0; i < length; ++i) high += static_cast<unsigned char>(word[i]) >> 7;
  return 4 * high <= length;
}

// Occurrences a page's keyword table takes: its capacity starts at kFirstCapacity and grows by
// kGrowStep while the capacity plus kFullMargin stays within max_keys; a full table has one
// element free.
int occurrence_bound() {
  int capacity = kFirstCapacity;
  while (capacity + kFullMargin <= max_keys) capacity += kGrowStep;
  return capacity - 1;
}

// The keywords of the current page.
class page_keywords {
 public:
  // One accepted occurrence of the `len` bytes at `word`, whose ascii_folded_hash_n is h.
  void add(const char *word, std::size_t len, std::uint32_t h) {
    if (occurrences_ >= bound_) return;  // the table is full
    const std::int32_t known = distinct_.find(word, len, h);
    if (known >= 0) {
      ++elems_[static_cast<std::size_t>(known)].num;
      ++occurrences_;
      return;
    }
    char *copy = keys.copy(word, len);
    if (copy == nullptr) {
      error(A_ERR, "add_keyword", ADD_KEYWORD_001);
      return;
    }
    try {  // room for one more element first, so that its push cannot fail after the add
      if (elems_.size() == elems_.capacity()) elems_.reserve(2 * elems_.size() + 64);
      distinct_.add(copy, len, h);
    } catch (const std::bad_alloc &) {
      error(A_ERR, "add_keyword", ADD_KEYWORD_002);
      return;
    }
    elems_.push_back(keyword_elmt_t{1, copy, nullptr, 0, 0.0});
    ++occurrences_;
  }

  int count() const { return static_cast<int>(elems_.size()); }
  keyword_elmt_t *elem(int i) { return &elems_[static_cast<std::size_t>(i)]; }
  const keyword_site_memo::key_ref *refs() const { return distinct_.refs(); }

  // Forgets the page's keywords (and the stems weighting made); ready for the next page.
  void clear() {
    for (keyword_elmt_t &e : elems_) {
      if (e.stem != e.key) std::free(e.stem);
    }
    elems_.clear();
    distinct_.clear();
    occurrences_ = 0;
    bound_ = occurrence_bound();
  }

 private:
  std::vector<keyword_elmt_t> elems_;  // elems_[i] is key number i of distinct_
  folded_key_table distinct_;
  int occurrences_ = 0;
  int bound_ = occurrence_bound();
};

page_keywords page_keys;

// Forgets what the last page left.
void forget_page() {
  page_keys.clear();
  keys.reset();
}

// First call only: find and open the start database, or end the process.
void open_start_database() {
  if (start_db != nullptr) return;
  start_db = create_finfo();
  domain_db = create_finfo();
  if (start_db == nullptr || domain_db == nullptr) {
    error(A_ERR, "keyword_extract", KEYWORD_EXTRACT_002);
    std::exit(1);
  }
  int s_exist = 0;
  int d_exist = 0;
  if (exist_start_dbs(start_db, domain_db, &s_exist, &d_exist) == ERROR) {
    error(A_ERR, "keyword_extract", KEYWORD_EXTRACT_001);
    std::exit(1);
  }
  if (s_exist == 0) {
    start_db->fp_or_dbm.fp = nullptr;
    domain_db->fp_or_dbm.fp = nullptr;
    return;
  }
  // Counting sites needs only the start database; a missing domain database is left closed
  // rather than ending the run.
  if (open_start_dbs(start_db, d_exist ? domain_db : nullptr, 0) == ERROR) {
    error(A_ERR, "keyword_extract", KEYWORD_EXTRACT_002);
    std::exit(1);
  }
  // Weighting asks about tens of thousands of keywords in a run; without a larger page cache
  // nearly every one reads a page of the database file. Reads stay with the DBM handle when
  // the cached handle can't be opened.
  start_db_cache_reads(start_db, start_db_cache_size(start_db));
}

// A finished word from the scanner: drop stop words and words that are too long or too
// foreign, count the rest.
void accept_word(void *, const char *word, std::size_t length) {
  if (length > static_cast<std::size_t>(KEYWORD_LENGTH_MAX)) return;
  const std::uint32_t h = ascii_folded_hash_n(word, length);
  if (stoplist_has(word, length, h)) return;
  if (!foreign_bytes_allowed(word, length)) return;
  page_keys.add(word, length, h);
}

// Feeds the page to the scanner in blocks; bytes the scanner leaves (a marker or entity cut by
// the block's end) are carried in front of the next block.
void scan_page(std::FILE *infp) {
  keyword_scanner scanner(accept_word, nullptr, page_text == page_text_mode::visible);
  static char buf[keyword_scanner::kMaxPending + kBlockSize];
  std::size_t kept = 0;
  bool at_end = false;
  while (!at_end) {
    const std::size_t got = std::fread(buf + kept, 1, kBlockSize, infp);
    at_end = got < kBlockSize;  // the end of the file, or a read error
    const std::size_t len = kept + got;
    const std::size_t used = scanner.scan(buf, len, at_end);
    kept = len - used;
    if (kept > 0) std::memmove(buf, buf + used, kept);
  }
  scanner.finish();
}

// The page's keyword records are laid out in one buffer and written at once: a page has up to
// KEYWORD_RECORDS_MAX of them, and a stream write each cost more than laying them out.
status_t write_keywords(keyword_elmt_t **tablelist, int num_keys, std::FILE *outfp) {
  const int count = num_keys < KEYWORD_RECORDS_MAX ? num_keys : KEYWORD_RECORDS_MAX;
  static std::vector<char> records;  // reused from page to page
  std::size_t size = 0;
  for (int i = 0; i < count; ++i) size += parser_record_length(std::strlen(tablelist[i]->key));
  try {
    if (records.size() < size) records.resize(size);
  } catch (const std::bad_alloc &) {
    error(A_ERR, "compute_weight", COMPUTE_WEIGHT_001);
    return ERROR;
  }
  char *at = records.data();
  for (int i = 0; i < count; ++i) {
    const keyword_elmt_t *e = tablelist[i];
    parser_entry_t rec{};
    rec.core.flags = SITE_ENTRY_KEYWORD;
    rec.core.size = stored_weight_to_size(e->w);
    rec.slen = static_cast<std::uint16_t>(std::strlen(e->key));
    at += parser_record_put(&rec, e->key, at);
  }
  if (size > 0 && std::fwrite(records.data(), 1, size, outfp) != size) return ERROR;
  rec_no += count;
  return A_OK;
}

}  // namespace

int valid_keyword(const char *key) {
  const std::size_t len = std::strlen(key);
  if (len > static_cast<std::size_t>(KEYWORD_LENGTH_MAX)) return 0;
  return foreign_bytes_allowed(key, len) ? 1 : 0;
}

keyword_elmt_t *add_keyword(keyword_elmt_t *tbl, int *tbl_num, int *tbl_max, const char *str) {
  if (*tbl_max == 0) {
    auto *fresh = static_cast<keyword_elmt_t *>(std::malloc(kFirstCapacity * sizeof(keyword_elmt_t)));
    if (fresh == nullptr) {
      error(A_ERR, "add_keyword", ADD_KEYWORD_001);
      return tbl;
    }
    tbl = fresh;
    *tbl_max = kFirstCapacity;
  }
  if (*tbl_num >= *tbl_max - 1) {
    if (*tbl_max + kFullMargin > max_keys) return tbl;  // the table is full
    const int grown = *tbl_max + kGrowStep;
    auto *moved = static_cast<keyword_elmt_t *>(std::realloc(tbl, static_cast<std::size_t>(grown) * sizeof(keyword_elmt_t)));
    if (moved == nullptr) {
      error(A_ERR, "add_keyword", ADD_KEYWORD_002);
      return tbl;
    }
    tbl = moved;
    *tbl_max = grown;
  }
  char *copy = keys.copy(str, std::strlen(str));
  if (copy == nullptr) {
    error(A_ERR, "add_keyword", ADD_KEYWORD_001);
    return tbl;
  }
  tbl[*tbl_num] = keyword_elmt_t{0, copy, nullptr, 0, 0.0};
  ++*tbl_num;
  return tbl;
}

namespace {

// Weighs the page's keywords and writes their records; the common end of both entry points.
status_t weigh_and_write(std::FILE *outfp, zind_stridx_handle *strhan) {
  status_t result = A_OK;
  const int count = page_keys.count();
  if (count > 0) {
    // The pointer array is kept from page to page; it only grows.
    try {
      tablelist.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc &) {
      error(A_ERR, "compute_weight", COMPUTE_WEIGHT_001);
      forget_page();
      return ERROR;
    }
    for (int i = 0; i < count; ++i) tablelist[static_cast<std::size_t>(i)] = page_keys.elem(i);
    result = weigh_merged_keywords(tablelist.data(), count, page_keys.refs(), start_db, strhan);
    if (result == A_OK) result = write_keywords(tablelist.data(), count, outfp);
  }
  forget_page();
  if (std::ferror(outfp)) result = ERROR;
  return result;
}

}  // namespace

status_t keyword_extract(std::FILE *infp, std::FILE *outfp, zind_stridx_handle *strhan) {
  open_start_database();
  forget_page();
  scan_page(infp);
  return weigh_and_write(outfp, strhan);
}

status_t keyword_extract_bytes(const char *page, std::size_t len, std::FILE *outfp,
                               zind_stridx_handle *strhan) {
  open_start_database();
  forget_page();
  keyword_scanner scanner(accept_word, nullptr, page_text == page_text_mode::visible);
  scanner.scan(page, len, true);
  scanner.finish();
  return weigh_and_write(outfp, strhan);
}

void keyword_extract_close_start_database() {
  if (start_db == nullptr) return;
  if (start_db->fp_or_dbm.dbm != nullptr) close_start_dbs(start_db, domain_db);
  destroy_finfo(start_db);
  destroy_finfo(domain_db);
  start_db = nullptr;
  domain_db = nullptr;
  keyword_sites_forget();  // a start database opened later may get the same address
}
