// See cached_dbm_reader.h.
#include "cached_dbm_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <db.h>

namespace hostdb {

// Any failure below returns with db_ still null, so open() reports false and the destructor has no
// database to close.
cached_dbm_reader::cached_dbm_reader(const char *name, std::size_t cache_bytes) {
  char path[4096];
  // snprintf returns the untruncated length, so a name whose path with ".db" needs 4096 bytes or
  // more is refused rather than cut short.
  if (std::snprintf(path, sizeof path, "%s.db", name) >= static_cast<int>(sizeof path)) return;
  DB *db = nullptr;
  if (db_create(&db, nullptr, 0) != 0) return;
  // The cache is capped at 1 GiB so it fits u_int32_t: 4 MiB passes unchanged, 2 GiB becomes 1
  // GiB.
  const auto bytes = static_cast<u_int32_t>(std::min<std::size_t>(cache_bytes, 1u << 30));
  if (db->set_cachesize(db, 0, bytes, 1) != 0 ||
      db->open(db, nullptr, path, nullptr, DB_HASH, DB_RDONLY, 0) != 0) {
    // The handle from db_create must be closed even when the open failed.
    db->close(db, 0);
    return;
  }
  db_ = db;
}

cached_dbm_reader::~cached_dbm_reader() {
  if (db_ != nullptr) db_->close(db_, 0);
  std::free(record_);
}

fetch_status cached_dbm_reader::fetch_bounded(const void *key, int keysize, void *entry, int entrysize,
                                              int *length) {
  DBT k;
  DBT d;
  std::memset(&k, 0, sizeof k);
  k.data = const_cast<void *>(key);
  k.size = static_cast<u_int32_t>(keysize);
  int ret = 0;
  // Into the buffer of earlier records; a longer record grows it and is fetched again.
  for (;;) {
    std::memset(&d, 0, sizeof d);
    d.data = record_;
    d.ulen = static_cast<u_int32_t>(record_size_);
    d.flags = DB_DBT_USERMEM;
    ret = db_->get(db_, nullptr, &k, &d, 0);
    // DB_BUFFER_SMALL puts the record's full length in d.size. The buffer grows to exactly that
    // and the get is repeated. On the first fetch record_ is null with ulen 0, so any non-empty
    // record takes this path.
    if (ret != DB_BUFFER_SMALL) break;
    void *grown = std::realloc(record_, d.size);
    // On failure record_ keeps its old buffer, which the destructor frees.
    if (grown == nullptr) return fetch_status::failed;
    record_ = grown;
    record_size_ = d.size;
  }
  if (ret == DB_NOTFOUND) return fetch_status::absent;
  if (ret != 0) return fetch_status::failed;
  // The length is clamped to fit an int.
  const int len = static_cast<int>(std::min<u_int32_t>(d.size, 0x7fffffff));
  const int copy = std::min(len, entrysize);
  if (copy > 0) std::memcpy(entry, d.data, static_cast<std::size_t>(copy));
  *length = len;
  return fetch_status::found;
}

}  // namespace hostdb
