// Reading the stored files of one site in the web-index directory: the stored site file
// DIR/ADDRESS:PORT (24-byte full_site_entry_t records, host byte order, no header) and the
// stored excerpt file beside it (the same name followed by ".excerpt"; 640-byte excerpt_t
// records, no header).
//
// The records form the site's tree as the parser wrote it, in the parser's order:
//   - the top listing: one entry per server;
//   - then, for every entry that has children, depth first, a listing start (0x20 below a
//     server, 0x10 below a port, 0x4 below a directory) whose prnt_entry.strt_2 is the
//     record number of that entry, followed by the entries of its listing;
//   - every page entry (bit 0x40) followed at once by its keyword records (0x8);
//   - page entries numbered in record order by their perms: page k has its excerpt at
//     k * 640 of the excerpt file (k kept in 16 bits), and the excerpt file holds one record
//     per page entry.
// What each kind of record carries is drawn in stored_entry.h.
//
// Usage:
//   stored_site site;
//   if (outcome o = site.open(wfiles_db_filename(address, port)); !o.ok()) ...  // both files
//   if (outcome o = site.validate(strings_size); !o.ok()) ...                  // the tree
//   for (const stored_page &p : site.pages()) ... site.record(p.first_keyword + i) ...
//   stridx_names names;  names.open(wfiles_dir);
//   site_url url;  site.url_of(p.recno, names, &url);            // "host", 80, "/a.html"
//
// A stored_site only reads: the files may be replaced (renamed over) while it is open; it keeps
// the contents it mapped.
#ifndef PAGESIFT_STORE_STORED_SITE_H
#define PAGESIFT_STORE_STORED_SITE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "excerpt.h"
#include "mapped_file.h"
#include "outcome.h"
#include "site_entry.h"
#include "stridx_handle.h"

// One page entry of a stored site and where its keyword records lie.
struct stored_page {
  std::size_t recno = 0;          // record number of the page entry
  full_site_entry_t entry{};      // the page entry itself
  std::size_t first_keyword = 0;  // record number of its first keyword record (recno + 1)
  std::size_t keyword_count = 0;  // keyword records that follow it
};

// A page's place on the web, rebuilt from the tree.
struct site_url {
  std::string server;  // name of the top-level entry
  int port = 0;        // the port entry's name as a number (0 when it is not one)
  std::string path;    // "/" then the components below the port joined by "/"; an entry that
                       // is a directory and a page (0x41) ends in "/" ("/" for the root page)
};

// The URL of an entry from the names of its chain of entries, top first: the server, the
// port, then directories and the entry itself. `dir_page` when the entry is a directory that is
// also a page (its path ends in "/"). REQUIRES: names.size() >= 2.
site_url site_url_from_names(const std::vector<std::string> &names, bool dir_page);

// Names read back from a string index by their start. Opens the index for searching; owns
// the handle.
class stridx_names {
 public:
  // Opens the string index in directory `dir`; a failure when it cannot.
  outcome open(const std::string &dir);
  void close() { h_.reset(); }
  // The key that begins at `start` (start 0: the empty name). False when the index cannot
  // give it.
  [[nodiscard]] bool name(std::int32_t start, std::string *out) const;

 private:
  unique_stridx h_;
};

class stored_site {
 public:
  // Maps `site_path` and `site_path` + ".excerpt". A failure when either cannot be mapped;
  // *missing (when not null) tells whether the stored site file does not exist. An empty file
  // is a site without records.
  outcome open(const std::string &site_path, bool *missing = nullptr);
  // Maps the two files under the names given.
  outcome open(const std::string &site_path, const std::string &excerpt_path, bool *missing = nullptr);
  // The two halves of open, for a reader that goes on without the excerpt file: maps the
  // stored site file (closing both files first), then the excerpt file. *failure (when not
  // null) tells where and why mapping failed.
  outcome open_site(const std::string &site_path, map_failure *failure = nullptr);
  outcome open_excerpts(const std::string &excerpt_path, map_failure *failure = nullptr);
  void close();

  // Checks the layout above: a size that is a multiple of 24; known record kinds; every
  // strt_1 in [1, strings_size) (0 allowed for a listing start, whose name may be empty);
  // keyword records only after a page entry or another keyword record; every listing start
  // naming an entry before it; page numbers in order; an excerpt file of whole records, one
  // per page entry. strings_size < 0 skips the strt_1 test. A failure with the first fault
  // ("record N: ...").
  outcome validate(long strings_size) const;
  // validate's checks one record at a time, for a reader that passes over the records anyway:
  // add() for records 0, 1, ... in turn (false at the first fault, which fault() then holds),
  // then finish(). The size of the file is checked when the check is made.
  class tree_check {
   public:
    tree_check(const stored_site &site, long strings_size);
    bool add(std::size_t n, const full_site_entry_t &r);
    outcome finish();
    const outcome &fault() const { return fault_; }

   private:
    bool fail(std::string what);
    const stored_site &site_;
    long strings_size_;
    std::size_t pages_ = 0;
    bool keyword_may_follow_ = false;
    outcome fault_;
  };

  std::size_t record_count() const { return site_.size() / sizeof(full_site_entry_t); }
  // REQUIRES: n < record_count().
  full_site_entry_t record(std::size_t n) const {
    full_site_entry_t e;
    std::memcpy(&e, site_.data() + n * sizeof e, sizeof e);
    return e;
  }
  std::size_t excerpt_count() const { return excerpts_.size() / sizeof(excerpt_t); }
  // REQUIRES: n < excerpt_count().
  excerpt_t excerpt(std::size_t n) const;
  // Record n and excerpt n when the files hold them whole: false when n lies beyond the end
  // (or no file is mapped).
  bool try_record(std::size_t n, full_site_entry_t *out) const;
  bool try_excerpt(std::size_t n, excerpt_t *out) const;

  // The page entries in record order, each with its keyword records.
  std::vector<stored_page> pages() const;
  // The record number of the entry whose listing holds entry `recno`; -1 for the top listing.
  // REQUIRES: validate() passed, recno < record_count() and names an entry.
  std::int32_t parent_of(std::size_t recno) const;
  // The same, found by reading back from `recno` to the start of its listing instead of
  // building a table of the whole file: for a few look-ups in a large file.
  std::int32_t parent_by_reading_back(std::size_t recno) const;
  // The URL of entry `recno`, names read from `names`. A failure when a name cannot be read
  // or the record is not an entry below a server and a port. The URL of an entry below a
  // directory of one character cannot be rebuilt: the parser writes no entry for such a
  // directory, and its listing hangs from another entry.
  outcome url_of(std::size_t recno, const stridx_names &names, site_url *out) const;
  // The record number of the page entry whose URL path (on any server and port of the site)
  // is `path`, or -1. A path ending in "/" also finds an entry that lost its final "/".
  long find_page(const std::string &path, const stridx_names &names) const;

  // Lets the resident pages of both files go (see mapped_file::drop); records stay readable.
  void drop_pages() const {
    site_.drop(0, site_.size());
    excerpts_.drop(0, excerpts_.size());
  }
  // The same for the records [first, first + count).
  void drop_records(std::size_t first, std::size_t count) const {
    site_.drop(first * sizeof(full_site_entry_t), count * sizeof(full_site_entry_t));
  }
  // Maps the records [first, first + count) at once (see mapped_file::populate).
  void populate_records(std::size_t first, std::size_t count) const {
    site_.populate(first * sizeof(full_site_entry_t), count * sizeof(full_site_entry_t));
  }
  // Calls fn(n, record n) for the records in order, for a reader that passes over a whole file:
  // each piece of the file is mapped at once and let go once read. Stops at the first call that
  // returns false, and then returns false.
  template <typename Fn>
  bool for_each_record(Fn fn) const {
    constexpr std::size_t kPiece = std::size_t{1} << 16;
    const std::size_t count = record_count();
    for (std::size_t first = 0; first < count; first += kPiece) {
      const std::size_t n = std::min(kPiece, count - first);
      populate_records(first, n);
      for (std::size_t i = first; i < first + n; ++i)
        if (!fn(i, record(i))) return false;
      drop_records(first, n);
    }
    return true;
  }

  // The stored site file's mapping (with what the file was when it was mapped).
  const mapped_file &site_map() const { return site_; }
  const char *site_bytes() const { return site_.data(); }
  std::size_t site_size() const { return site_.size(); }
  const char *excerpt_bytes() const { return excerpts_.data(); }
  std::size_t excerpt_size() const { return excerpts_.size(); }

 private:
  void build_parents() const;

  mapped_file site_;
  mapped_file excerpts_;
  // Per record: the entry whose listing holds it (entries) or -1, and the kind of that
  // listing's start (0 for the top listing); built on first use.
  mutable std::vector<std::int32_t> parents_;
  mutable std::vector<std::uint16_t> listing_kinds_;
};

#endif  // PAGESIFT_STORE_STORED_SITE_H
