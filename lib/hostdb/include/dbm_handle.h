// Opening, closing and bounded reading of ndbm databases, for the host and start
// database libraries. <db.h> defines macros with common names (fetch, store,
// firstkey...), so it is included only in dbm_handle.cc.
//
// A record fetched here is never trusted beyond the caller's buffer: at most
// `entrysize` bytes are copied, and the record's true length is handed back so
// that the caller can tell a short or an over-long record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "file_info.h"

namespace hostdb {

// dbm_open() of the database `name` (kept in the file `name` + ".db"); null on
// failure with errno set.
DBM *dbm_open_path(const char *name, int flags, int mode);

// dbm_open_path() with a page cache of about `cache_bytes` for the database instead of the
// ndbm interface's small one (0: that one). A writer that changes records spread over the
// whole file otherwise reads and writes a page for nearly every change. The database is
// opened, or created, as the ndbm interface does it (a hash database of 4096-byte pages with
// a fill factor of 40 and one bucket to begin with: the same file), and the handle is one
// that every other ndbm function and those below take.
DBM *dbm_open_path_cached(const char *name, int flags, int mode, std::size_t cache_bytes);

// Creates the database `name` (in `name` + ".db") when there is none, as dbm_open_path() would
// create it except for the fill factor: `fill_factor` keys for each bucket of its hash table
// instead of 40. Databases of many small records are then a fraction of the size, their pages
// full instead of three quarters empty. The fill factor is kept in the file, and every later
// open (the ndbm interface's too) takes it from there. False, with errno set, when the database
// could not be made; true when it was made or was there already.
bool dbm_create_dense(const char *name, int mode, unsigned fill_factor);

// The order in which the records of an ndbm database lie in its hash table: keys whose records
// share a bucket (a page and its overflow pages), for any number of buckets, are next to each
// other. The bucket of a key is the low bits of its hash (Berkeley DB's default hash of hash
// databases, FNV-1 from 0), as many as the table needs; the order is that hash with its bits
// reversed. Changes made in this order go through the table a page after the other.
std::uint32_t dbm_key_order(const void *key, std::size_t keysize);

// Whether the database holds no record; false also when it can't be read.
bool dbm_is_empty(DBM *db);

// dbm_close(); a null handle is ignored.
void dbm_close_handle(DBM *db);

// dbm_close() after the database's changed pages are written to its file; false when one could
// not be written (the close of the ndbm interface drops that failure, and a writer that must
// not keep a half-written database needs to know). A null handle is ignored (true).
bool dbm_close_written(DBM *db);

enum class fetch_status { found, absent, failed };

// dbm_fetch_bounded() that leaves the handle standing on the record found, for one of the two
// below. Nothing else may use the handle in between.
fetch_status dbm_fetch_to_change(DBM *db, const void *key, int keysize, void *entry, int entrysize, int *length);
// The record that the last dbm_fetch_to_change() of `db` found, given `size` bytes of `data`
// instead, or removed, without looking it up again. False when the change failed.
bool dbm_replace_fetched(DBM *db, const void *data, int size);
bool dbm_delete_fetched(DBM *db);

// Fetch the record stored under the key: copy min(record length, entrysize) bytes
// to `entry` and store the record's length in *length. `absent` leaves `entry`
// and *length untouched; `failed` means the database's error indicator was set.
// REQUIRES: db not null, entrysize >= 0.
fetch_status dbm_fetch_bounded(DBM *db, const void *key, int keysize, void *entry, int entrysize,
                               int *length);

}  // namespace hostdb
