// Reading an update file, the parser's result: a site header text block, then the parser
// records (parser_entry.h: 28 bytes, the name, blanks to a multiple of 4), numbered from 0.
//
// The file is mapped; records are read in place, one at a time, so a site of a million
// keyword records costs no more memory than its mapping.
#ifndef PAGESIFT_LOAD_UPDATE_FILE_H
#define PAGESIFT_LOAD_UPDATE_FILE_H

#include <cstddef>
#include <string>
#include <string_view>

#include "mapped_file.h"
#include "outcome.h"
#include "parser_entry.h"
#include "zindle.h"

// One parser record: its fixed part and its name (pointing into the mapping).
struct update_record {
  core_site_entry_t core{};
  std::string_view name;
};

// What the tree check learned of the records.
struct update_summary {
  long records = 0;   // parser records
  long pages = 0;     // page entries (bit 0x40)
  long keywords = 0;  // keyword records
};

class update_file {
 public:
  // Reads the site header and maps the file. A failure when the file cannot be read or has no
  // site header.
  outcome open(const std::string &path);

  const header_t &header() const { return header_; }
  const std::string &path() const { return path_; }

  // Record iteration from the first record: *pos starts at 0 and is advanced past each record.
  // Returns false at the end of the file (*fault a success) or at a record that is cut short
  // (*fault a failure); *fault is left alone while it returns true.
  bool next(std::size_t *pos, update_record *out, outcome *fault) const;
  // Lets the pages of the records before *pos go from memory (see mapped_file::drop).
  void drop_before(std::size_t pos) const { map_.drop(0, body_ + pos); }
  // Maps the `len` bytes of records from `pos` at once, before a pass reads them.
  void populate(std::size_t pos, std::size_t len) const { map_.populate(body_ + pos, len); }

  // Checks that the records form the tree the parser writes (see stored_site.h): known kinds;
  // the top listing's entries with parent -1; every listing start naming an entry before it,
  // and the entries after it naming that same entry; keyword records only after a page entry
  // or another keyword record; page entries numbered in order by perms; names that the string
  // index can hold (no newline or zero byte; only a listing start may have an empty name); and
  // as many records as the header's no_recs. A failure with the first fault.
  outcome check_tree(update_summary *out) const;

 private:
  std::string path_;
  header_t header_{};
  mapped_file map_;
  std::size_t body_ = 0;  // offset of the first record
};

// The bytes of an excerpt file after its site header, and the header.
class excerpt_input {
 public:
  outcome open(const std::string &path);
  const header_t &header() const { return header_; }
  const char *records() const { return map_.data() + body_; }
  std::size_t size() const { return map_.size() - body_; }
  void drop_all() const { map_.drop(0, map_.size()); }

 private:
  header_t header_{};
  mapped_file map_;
  std::size_t body_ = 0;
};

#endif  // PAGESIFT_LOAD_UPDATE_FILE_H
