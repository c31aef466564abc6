// A read-only second handle on the file of an ndbm database, with a page cache of a chosen
// size.
//
// An ndbm handle keeps the database's pages in a small private cache whose size the ndbm
// interface cannot set, so fetches of keys spread over a larger database read a page from
// the file again for nearly every fetch. The ndbm databases of Berkeley DB are plain hash
// databases, so the same file opened through Berkeley DB's own interface, with a cache set
// before the open, yields the same records. Fetches follow dbm_fetch_bounded(); the handle
// sees the file as its cache holds it, so it suits a process that only reads the database.
#pragma once

#include <cstddef>

#include "dbm_handle.h"

struct __db;  // Berkeley DB's database handle

namespace hostdb {

class cached_dbm_reader {
 public:
  // Opens the database `name` (the file `name` + ".db") read-only with a cache of
  // `cache_bytes`; open() tells whether it succeeded.
  cached_dbm_reader(const char *name, std::size_t cache_bytes);
  ~cached_dbm_reader();
  cached_dbm_reader(const cached_dbm_reader &) = delete;
  cached_dbm_reader &operator=(const cached_dbm_reader &) = delete;

  bool open() const { return db_ != nullptr; }

  // As dbm_fetch_bounded(): copies min(record length, entrysize) bytes to `entry` and stores
  // the record's length in *length; `absent` and `failed` leave both untouched.
  // REQUIRES: open(), entrysize >= 0.
  fetch_status fetch_bounded(const void *key, int keysize, void *entry, int entrysize, int *length);

 private:
  struct __db *db_ = nullptr;
  void *record_ = nullptr;  // the buffer records are fetched into (malloc)
  std::size_t record_size_ = 0;
};

}  // namespace hostdb
