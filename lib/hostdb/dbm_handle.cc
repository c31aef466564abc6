// See dbm_handle.h.
#include "dbm_handle.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#define DB_DBM_HSEARCH 1
#include <db.h>

namespace hostdb {

DBM *dbm_open_path(const char *name, int flags, int mode) {
  // The ndbm interface takes a non-const name; it does not change it.
  return dbm_open(const_cast<char *>(name), flags, mode);
}

DBM *dbm_open_path_cached(const char *name, int flags, int mode, std::size_t cache_bytes) {
  if (cache_bytes == 0) return dbm_open_path(name, flags, mode);
  const std::string path = std::string(name) + ".db";
  u_int32_t open_flags = 0;
  if ((flags & O_ACCMODE) == O_RDONLY) open_flags |= DB_RDONLY;
  if ((flags & O_CREAT) != 0) open_flags |= DB_CREATE;
  if ((flags & O_EXCL) != 0) open_flags |= DB_EXCL;
  if ((flags & O_TRUNC) != 0) open_flags |= DB_TRUNCATE;
  DB *db = nullptr;
  int ret = db_create(&db, nullptr, 0);
  if (ret != 0) {
    errno = ret;
    return nullptr;
  }
  // Berkeley DB adds a quarter to a cache below 500 MB for its own bookkeeping.
  const auto bytes = static_cast<u_int32_t>(std::min<std::size_t>(cache_bytes / 5 * 4, std::size_t{1} << 30));
  DBC *cursor = nullptr;
  if ((ret = db->set_pagesize(db, 4096)) != 0 || (ret = db->set_h_ffactor(db, 40)) != 0 ||
      (ret = db->set_h_nelem(db, 1)) != 0 || (ret = db->set_cachesize(db, 0, bytes, 1)) != 0 ||
      (ret = db->open(db, nullptr, path.c_str(), nullptr, DB_HASH, open_flags, mode)) != 0 ||
      (ret = db->cursor(db, nullptr, &cursor, 0)) != 0) {
    db->close(db, 0);
    errno = ret > 0 ? ret : EINVAL;
    return nullptr;
  }
  // An ndbm handle is a cursor of the database it opened: dbm_close() closes the database.
  return reinterpret_cast<DBM *>(cursor);
}

bool dbm_create_dense(const char *name, int mode, unsigned fill_factor) {
  const std::string path = std::string(name) + ".db";
  DB *db = nullptr;
  int ret = db_create(&db, nullptr, 0);
  if (ret != 0) {
    errno = ret;
    return false;
  }
  if ((ret = db->set_pagesize(db, 4096)) == 0 && (ret = db->set_h_ffactor(db, fill_factor)) == 0 &&
      (ret = db->set_h_nelem(db, 1)) == 0)
    ret = db->open(db, nullptr, path.c_str(), nullptr, DB_HASH, DB_CREATE | DB_EXCL, mode);
  if (ret == EEXIST) ret = 0;
  // The new database's meta pages are written by the close.
  const int closed = db->close(db, 0);
  if (ret == 0) ret = closed;
  if (ret != 0) {
    errno = ret > 0 ? ret : EINVAL;
    return false;
  }
  return true;
}

std::uint32_t dbm_key_order(const void *key, std::size_t keysize) {
  const auto *k = static_cast<const unsigned char *>(key);
  std::uint32_t h = 0;
  for (std::size_t i = 0; i < keysize; ++i) {
    h *= 16777619u;
    h ^= k[i];
  }
  // Reversed, so that the low bits, the bucket, come first.
  h = ((h >> 1) & 0x55555555u) | ((h & 0x55555555u) << 1);
  h = ((h >> 2) & 0x33333333u) | ((h & 0x33333333u) << 2);
  h = ((h >> 4) & 0x0f0f0f0fu) | ((h & 0x0f0f0f0fu) << 4);
  h = ((h >> 8) & 0x00ff00ffu) | ((h & 0x00ff00ffu) << 8);
  return (h >> 16) | (h << 16);
}

bool dbm_is_empty(DBM *db) {
  dbm_clearerr(db);
  const datum k = dbm_firstkey(db);
  return k.dptr == nullptr && !dbm_error(db);
}

void dbm_close_handle(DBM *db) {
  if (db != nullptr) dbm_close(db);
}

bool dbm_close_written(DBM *db) {
  if (db == nullptr) return true;
  // Berkeley DB's ndbm handle is a cursor of the database it opened (its dbm.c); the database
  // itself writes its cached pages out.
  DB *dbp = reinterpret_cast<DBC *>(db)->dbp;
  const bool written = dbp->sync(dbp, 0) == 0;
  dbm_close(db);
  return written;
}

namespace {

// A record of `len` bytes at `data` found: as much of it as `entry` holds copied there, its
// length in *length.
fetch_status found_bounded(const void *data, int len, void *entry, int entrysize, int *length) {
  const int copy = std::min(len, entrysize);
  if (copy > 0) std::memcpy(entry, data, static_cast<std::size_t>(copy));
  *length = len;
  return fetch_status::found;
}

}  // namespace

// Berkeley DB's ndbm handle is a cursor of its database (its dbm.c); its own fetch goes around
// it, this one through it.
fetch_status dbm_fetch_to_change(DBM *db, const void *key, int keysize, void *entry, int entrysize, int *length) {
  DBC *cursor = reinterpret_cast<DBC *>(db);
  DBT k{};
  k.data = const_cast<void *>(key);
  k.size = static_cast<u_int32_t>(std::max(keysize, 0));
  DBT d{};
  const int ret = cursor->get(cursor, &k, &d, DB_SET);
  if (ret == DB_NOTFOUND) return fetch_status::absent;
  if (ret != 0) return fetch_status::failed;
  return found_bounded(d.data, static_cast<int>(std::min<u_int32_t>(d.size, INT32_MAX)), entry, entrysize, length);
}

bool dbm_replace_fetched(DBM *db, const void *data, int size) {
  DBC *cursor = reinterpret_cast<DBC *>(db);
  DBT key{};
  DBT value{};
  value.data = const_cast<void *>(data);
  value.size = static_cast<u_int32_t>(std::max(size, 0));
  return cursor->put(cursor, &key, &value, DB_CURRENT) == 0;
}

bool dbm_delete_fetched(DBM *db) {
  DBC *cursor = reinterpret_cast<DBC *>(db);
  return cursor->del(cursor, 0) == 0;
}

fetch_status dbm_fetch_bounded(DBM *db, const void *key, int keysize, void *entry, int entrysize,
                               int *length) {
  datum k;
  k.dptr = static_cast<char *>(const_cast<void *>(key));
  k.dsize = keysize;
  dbm_clearerr(db);  // report this fetch's failure only, not an earlier one
  datum d = dbm_fetch(db, k);
  if (dbm_error(db)) return fetch_status::failed;
  if (d.dptr == nullptr) return fetch_status::absent;
  return found_bounded(d.dptr, std::max(d.dsize, 0), entry, entrysize, length);
}

}  // namespace hostdb
