// See dbm_handle.h.
#include "dbm_handle.h"

#include <algorithm>
#include <cstring>

#define DB_DBM_HSEARCH 1
#include <db.h>

namespace hostdb {

DBM *dbm_open_path(const char *name, int flags, int mode) {
  // The ndbm interface takes a non-const name; it does not change it.
  return dbm_open(const_cast<char *>(name), flags, mode);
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

fetch_status dbm_fetch_bounded(DBM *db, const void *key, int keysize, void *entry, int entrysize,
                               int *length) {
  datum k;
  k.dptr = static_cast<char *>(const_cast<void *>(key));
  k.dsize = keysize;
  dbm_clearerr(db);  // report this fetch's failure only, not an earlier one
  datum d = dbm_fetch(db, k);
  if (dbm_error(db)) return fetch_status::failed;
  if (d.dptr == nullptr) return fetch_status::absent;
  const int len = std::max(d.dsize, 0);
  const int copy = std::min(len, entrysize);
  if (copy > 0) std::memcpy(entry, d.dptr, static_cast<std::size_t>(copy));
  *length = len;
  return fetch_status::found;
}

}  // namespace hostdb
