// The start database of the web-index database as the loader uses it: the DBM database
// "start-db" opened for writing (or reading), the start host table loaded with its domain
// priorities, and the host table written back by temporary file and rename, so that a loader
// killed at any moment leaves a whole table behind.
#ifndef PAGESIFT_LOAD_START_DB_SESSION_H
#define PAGESIFT_LOAD_START_DB_SESSION_H

#include <cstddef>
#include <string>

#include "outcome.h"
#include "startdb.h"

class start_db_session {
 public:
  start_db_session() = default;
  ~start_db_session() { close(); }
  start_db_session(const start_db_session &) = delete;
  start_db_session &operator=(const start_db_session &) = delete;

  // Opens the start database for writing (creating it) or, with `writing` false, for reading
  // when it exists; loads the host table, and the domain order with the domain database when
  // that exists. *exists tells whether a start database is open. `cache_bytes` (when not 0)
  // gives the database a page cache of about that size, for changes of many keywords' lists.
  outcome open(bool writing, bool *exists = nullptr, std::size_t cache_bytes = 0);
  // Closes the database. The host table is written only by write_host_table.
  void close();
  // Closes the database after a change: a failure when its file could not be written whole.
  outcome close_written();
  // For a change of the host table alone (a change's lists reach the database at its end,
  // through open(true)): the database is opened for reading, or created when there is none
  // yet, so that a database only read is neither written nor flushed.
  outcome open_for_host_table();
  // Closes what open_for_host_table opened: a database it created is written out.
  outcome close_for_host_table();

  file_info_t *db() { return &start_; }
  bool is_open() const { return start_.fp_or_dbm.dbm != nullptr; }
  const std::string &path() const { return path_; }

  // Writes the host table in memory to "start-table" beside the start database, by temporary
  // file and rename. The session's database is in the generation a loader commits, so the file
  // reaches the disk with that commit (flush_mode::with_generation).
  outcome write_host_table();

 private:
  file_info_t start_{};
  file_info_t domain_{};
  std::string path_;
  bool created_ = false;  // by open_for_host_table
};

#endif  // PAGESIFT_LOAD_START_DB_SESSION_H
