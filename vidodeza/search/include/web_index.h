// The web-index database of an installation opened for searching: the string index of the
// web-index directory, the start database with its start host table, and the stored site
// files of the sites it names.
//
// The directories follow from the master database directory: the web-index directory
// MASTER/vidodeza_db holds the string index and the stored files, the start database
// directory MASTER/vidodeza_db/start_db holds "start-db" and "start-table".
//
// The start database library keeps its handles' tables in process-wide state: one
// web_index per process.
#ifndef PAGESIFT_SEARCH_WEB_INDEX_H
#define PAGESIFT_SEARCH_WEB_INDEX_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "file_info.h"
#include "keyword_index.h"
#include "mapped_file.h"
#include "outcome.h"
#include "startdb.h"
#include "stored_site.h"
#include "stridx_handle.h"

class web_index {
 public:
  web_index() = default;
  ~web_index();
  web_index(const web_index &) = delete;
  web_index &operator=(const web_index &) = delete;

  // Opens the database below `master_dir` (empty: the installation's default). Fails when
  // there is no database at all (no web-index directory, no string index or no start
  // database) or it cannot be opened.
  outcome open(const std::string &master_dir);
  void close();

  const std::string &master_dir() const { return master_; }
  const std::string &wfiles_dir() const { return wdir_; }
  // The search handle of the string index.
  zind_stridx_handle *strings() const { return h_.get(); }
  // The key that begins at `start`: the bytes up to the next newline of the strings file,
  // mapped when the database was opened (a generation's strings file never changes). False
  // when `start` lies outside it.
  bool name(std::int32_t start, std::string *out) const;
  // Size of the strings file when it was opened: every start lies below it.
  long strings_size() const { return strings_size_; }

  // The sites (start host table indexes) that hold the keyword beginning at `start`, in
  // the order of the start database.
  void sites_of(std::int32_t start, std::vector<int> *out);
  // The host table entry of `site`; null for an index outside the table or a free slot.
  const host_table_t *site_entry(int site) const;
  // The stored site file of `site` ("" when the table does not hold it).
  std::string stored_site_path(int site) const;
  // The stored site and excerpt files of `site`, mapped at the first call and kept until the
  // database is closed (a generation's files never change); null with *why when the table does
  // not hold the site or its files can't be read.
  const stored_site *stored_site_of(int site, std::string *why);
  // Lets the kept stored files go when more than a thousand are mapped (a server keeps one
  // database open for many searches); the pointers given before then are no longer valid.
  void trim_stored_sites();

  // The keyword index of the whole database; null when the database has none (loaded before
  // there was one) or it can't be read (keyword_index_problem() says why). Searches then read
  // the stored site files of the sites the start database names.
  const keyword_index *keywords() const { return keywords_.is_open() ? &keywords_ : nullptr; }
  const std::string &keyword_index_problem() const { return keyword_problem_; }
  // The number of pages that hold one of the keywords `starts` (sorted), as a search counted
  // it, kept until the database is closed (a generation's files never change): counting the
  // pages of several keywords reads all their postings. False when none is kept.
  bool page_count(const std::vector<std::int32_t> &starts, std::uint64_t *count) const;
  void keep_page_count(const std::vector<std::int32_t> &starts, std::uint64_t count);

 private:
  std::string master_;
  std::string wdir_;
  unique_stridx h_;
  file_info_t start_db_{};
  bool start_open_ = false;
  long strings_size_ = 0;
  mapped_file strings_file_;
  // Work array for start database records: room for the longest list, left uninitialized
  // (a fetch writes the part that is read), so that its pages are touched only as needed.
  std::unique_ptr<host_table_index_t[]> list_;
  keyword_index keywords_;
  std::string keyword_problem_;
  std::map<int, std::unique_ptr<stored_site>> stored_;
  std::map<std::vector<std::int32_t>, std::uint64_t> page_counts_;
};

#endif  // PAGESIFT_SEARCH_WEB_INDEX_H
