// The keyword index of a stored site: a file beside the stored site file
// (DIR/ADDRESS:PORT.search) that lists, for every keyword start of the site, the pages that
// hold it with their best weight, and for every entry of the tree the entry whose listing
// holds it. A search reads only the postings of its keywords and the records of the pages it
// shows, instead of every record of the stored site.
//
// The index describes one version of the stored site file: it records the file's size,
// modification time, inode, device and a hash of its first and last 4096 bytes, and is used
// only while all of them still match (a loader renames a new file over the old one, which
// changes them). Otherwise the search scans the stored site file itself.
//
// Layout (host byte order; a stored format):
//   header      search_index_header_t, 64 bytes
//   keys        key_count x search_index_key_t, by start, increasing
//   postings    posting_count x search_index_posting_t, grouped by key, pages increasing
//   entries     entry_count x search_index_entry_t, by record number, increasing
// The file's size is exactly the sum of these.
//
// The loader writes it after each load (and removes it with the site); `sitesearch --index`
// rewrites the indexes of every loaded site. Written like the loader's other files: under a
// temporary name beside it, flushed, and renamed into place, while the loader lock is held.
#ifndef PAGESIFT_STORE_SITE_KEYWORD_INDEX_H
#define PAGESIFT_STORE_SITE_KEYWORD_INDEX_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "durable_file.h"
#include "mapped_file.h"
#include "outcome.h"
#include "stored_site.h"

inline constexpr const char *SEARCH_INDEX_SUFFIX = ".search";
inline constexpr char SEARCH_INDEX_MAGIC[8] = {'P', 'S', 'K', 'W', 'I', 'D', 'X', '1'};

//   OFFSET SIZE FIELD
//     0     8   magic          "PSKWIDX1"
//     8     8   site_size      size of the stored site file it describes
//    16     8   site_mtime_ns  its modification time, nanoseconds since 1970
//    24     8   site_ino       its inode number
//    32     8   site_dev       its device
//    40     8   edge_hash      FNV-1a of its first and last (up to) 4096 bytes
//    48     4   key_count
//    52     4   posting_count
//    56     4   entry_count
//    60     4   fill           zero
struct search_index_header_t {
  char magic[8];
  std::uint64_t site_size;
  std::int64_t site_mtime_ns;
  std::uint64_t site_ino;
  std::uint64_t site_dev;
  std::uint64_t edge_hash;
  std::uint32_t key_count;
  std::uint32_t posting_count;
  std::uint32_t entry_count;
  std::uint32_t fill;
};
static_assert(sizeof(search_index_header_t) == 64);
static_assert(offsetof(search_index_header_t, site_size) == 8 && offsetof(search_index_header_t, site_mtime_ns) == 16 &&
              offsetof(search_index_header_t, site_ino) == 24 && offsetof(search_index_header_t, site_dev) == 32 &&
              offsetof(search_index_header_t, edge_hash) == 40 && offsetof(search_index_header_t, key_count) == 48 &&
              offsetof(search_index_header_t, posting_count) == 52 &&
              offsetof(search_index_header_t, entry_count) == 56);
static_assert(std::is_standard_layout_v<search_index_header_t> && std::is_trivially_copyable_v<search_index_header_t>);

//   OFFSET SIZE FIELD
//     0     4   start          keyword start in the strings file
//     4     4   first_posting  index of its first posting
//     8     4   posting_count  its postings
struct search_index_key_t {
  std::int32_t start;
  std::uint32_t first_posting;
  std::uint32_t posting_count;
};
static_assert(sizeof(search_index_key_t) == 12);
static_assert(offsetof(search_index_key_t, first_posting) == 4 && offsetof(search_index_key_t, posting_count) == 8);
static_assert(std::is_standard_layout_v<search_index_key_t> && std::is_trivially_copyable_v<search_index_key_t>);

//   OFFSET SIZE FIELD
//     0     4   page    record number of the page entry
//     4     4   fill    zero
//     8     8   weight  the page's best weight for the keyword (double)
struct search_index_posting_t {
  std::uint32_t page;
  std::uint32_t fill;
  double weight;
};
static_assert(sizeof(search_index_posting_t) == 16);
static_assert(offsetof(search_index_posting_t, weight) == 8);
static_assert(std::is_standard_layout_v<search_index_posting_t> && std::is_trivially_copyable_v<search_index_posting_t>);

//   OFFSET SIZE FIELD
//     0     4   recno   record number of an entry (server, port, directory, page, leaf)
//     4     4   parent  record number of the entry whose listing holds it; -1: top listing
struct search_index_entry_t {
  std::uint32_t recno;
  std::int32_t parent;
};
static_assert(sizeof(search_index_entry_t) == 8);
static_assert(offsetof(search_index_entry_t, parent) == 4);
static_assert(std::is_standard_layout_v<search_index_entry_t> && std::is_trivially_copyable_v<search_index_entry_t>);

// A stored weight as it counts in a score. A stored weight is never negative; NaN and
// negative values (from a damaged file) count nothing, so that a sum of weights can never be
// NaN and every score compares with every other.
double search_weight(double stored);

// What identifies one version of a stored site file.
struct stored_file_identity {
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::uint64_t ino = 0;
  std::uint64_t dev = 0;
  std::uint64_t edge_hash = 0;
  bool operator==(const stored_file_identity &) const = default;
};

// The identity of the file that `m` mapped (whatever has become of its name since), such as
// a stored site's `site_map()`.
stored_file_identity stored_file_identity_of(const mapped_file &m);

// The header of an index of the file `identity` names: magic and identity filled in, the
// counts zero.
search_index_header_t search_index_header_for(const stored_file_identity &identity);
// The identity of the file that index header `h` describes.
stored_file_identity stored_file_identity_in(const search_index_header_t &h);

// Writes the keyword index of the stored site at `site_path` (which must pass validate with
// `strings_size`) to site_path + SEARCH_INDEX_SUFFIX. On failure the old index, if any, stays.
// The caller holds the loader lock. Memory: 16 bytes for each keyword record of the site, and
// 8 for each entry. `mode`: with_generation when the site is in a generation being written.
outcome write_site_keyword_index(const std::string &site_path, long strings_size,
                                 flush_mode mode = flush_mode::own);

// A keyword index opened for reading. Every lookup checks its bounds: a damaged index gives
// wrong or no answers, never a read outside the file.
class site_keyword_index {
 public:
  // Maps site_path + SEARCH_INDEX_SUFFIX when it exists and describes `identity`. A failure
  // when there is none or it is stale or malformed (its message says which).
  outcome open(const std::string &site_path, const stored_file_identity &identity);

  // The postings of keyword `start` (count 0 when the site does not hold it).
  struct postings {
    const char *base = nullptr;
    std::uint32_t count = 0;
    search_index_posting_t at(std::uint32_t i) const;
  };
  postings find(std::int32_t start) const;
  // The entry whose listing holds `recno`: true with *parent (-1 for the top listing), false
  // when the index does not list recno.
  bool parent_of(std::uint32_t recno, std::int32_t *parent) const;

 private:
  mapped_file file_;
  search_index_header_t header_{};
  const char *keys_ = nullptr;
  const char *postings_ = nullptr;
  const char *entries_ = nullptr;
};

#endif  // PAGESIFT_STORE_SITE_KEYWORD_INDEX_H
