// Opening, closing and bounded reading of ndbm databases, for the host and start
// database libraries. <db.h> defines macros with common names (fetch, store,
// firstkey...), so it is included only in dbm_handle.cc.
//
// A record fetched here is never trusted beyond the caller's buffer: at most
// `entrysize` bytes are copied, and the record's true length is handed back so
// that the caller can tell a short or an over-long record.
#pragma once

#include "file_info.h"

namespace hostdb {

// dbm_open() of the database `name` (kept in the file `name` + ".db"); null on
// failure with errno set.
DBM *dbm_open_path(const char *name, int flags, int mode);

// dbm_close(); a null handle is ignored.
void dbm_close_handle(DBM *db);

// dbm_close() after the database's changed pages are written to its file; false when one could
// not be written (the close of the ndbm interface drops that failure, and a writer that must
// not keep a half-written database needs to know). A null handle is ignored (true).
bool dbm_close_written(DBM *db);

enum class fetch_status { found, absent, failed };

// Fetch the record stored under the key: copy min(record length, entrysize) bytes
// to `entry` and store the record's length in *length. `absent` leaves `entry`
// and *length untouched; `failed` means the database's error indicator was set.
// REQUIRES: db not null, entrysize >= 0.
fetch_status dbm_fetch_bounded(DBM *db, const void *key, int keysize, void *entry, int entrysize,
                               int *length);

}  // namespace hostdb
