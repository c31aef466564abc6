// The starts of a reloaded site's names, guessed from its stored site file.
//
// A site loaded again is mostly what it was: the same tree of entries in the same order, most
// pages with the keywords they had. Each name of the new records is first looked for where the
// stored site had the record in the same place: the n-th entry or listing start of the new
// records is paired with the n-th of the stored ones, and the k-th keyword after an entry with
// the k-th keyword after its pair. The key at the paired record's start is then compared with
// the name in the strings file itself; only a key that is the name is taken, so a wrong guess
// (a page that changed, an entry added before others) costs a look-up in the string index as
// before, never a wrong start.
#ifndef PAGESIFT_LOAD_STORED_NAME_HINTS_H
#define PAGESIFT_LOAD_STORED_NAME_HINTS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mapped_file.h"
#include "outcome.h"
#include "site_entry.h"

class stored_name_hints {
 public:
  // The stored site's records, in order.
  void add_stored(const full_site_entry_t &r);
  // Room for `records` stored records.
  void reserve(std::size_t records) { starts_.reserve(records); }
  void clear();
  bool empty() const { return starts_.empty(); }

  // The start that the stored record paired with the next new record names (the new record is
  // a keyword record or not); -1 when there is no such record. Called once for each new
  // record, in order.
  std::int32_t next(bool keyword);

 private:
  std::vector<std::int32_t> starts_;    // of every stored record
  std::vector<std::uint32_t> entries_;  // the numbers of the stored records that are not keywords
  std::size_t entry_ = 0;               // the next of them to pair
  std::size_t keyword_ = 0;             // the next stored keyword after the entry last paired
  std::size_t keywords_end_ = 0;        // and the end of that entry's keywords
};

// The strings file of the string index as it was when opened, read-only: keys appended later
// are not in it.
class strings_file_view {
 public:
  outcome open(const std::string &path) { return file_.open(path); }
  // Whether the key at `start` is `name`: a whole key, between two key separators. `name`
  // holds no newline (the key separator) and no zero byte, as the names of an update file whose
  // tree was checked (update_file::check_tree), so it is never two keys.
  bool holds_key(std::int32_t start, std::string_view name) const;

 private:
  mapped_file file_;
};

#endif  // PAGESIFT_LOAD_STORED_NAME_HINTS_H
