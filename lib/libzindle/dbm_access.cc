// Record access to DBM databases through Berkeley DB's ndbm interface, with the
// same argument checks, copying and messages for every caller.
#include <cstring>

#include "dbm_access.h"
#include "lang_libzindle.h"
#include "zindle_dbm.h"
#include "zindle_error.h"

namespace {

// The datum wraps the caller's bytes in place without copying them. The const is cast away only
// because the datum field is a plain char pointer.
datum make_datum(const void *bytes, int size) {
  datum d;
  d.dptr = static_cast<char *>(const_cast<void *>(bytes));
  d.dsize = size;
  return d;
}

// Forces a terminator into the last byte of the record's name so that reports can print it. A null
// record gives an empty string.
const char *db_name(file_info_t *db) {
  if (!db) return "";
  db->filename[sizeof db->filename - 1] = '\0';
  return db->filename;
}

// Fetches the record; on success `*found` holds it (null when the key is absent).
status_t fetch_record(const char *function, const void *key, int keysize, file_info_t *db, datum *found) {
  // A null key or a negative size is an internal error, caught before the database is touched.
  if (!key || keysize < 0) {
    error(A_INTERR, function, GET_DBM_ENTRY_001);
    return ERROR;
  }
  if (!db || !db->fp_or_dbm.dbm) {
    error(A_INTERR, function, GET_DBM_ENTRY_002, db_name(db));
    return ERROR;
  }
  *found = dbm_fetch(db->fp_or_dbm.dbm, make_datum(key, keysize));
  // An absent key and a failed lookup both leave a null dptr, so dbm_error is what tells them
  // apart.
  if (dbm_error(db->fp_or_dbm.dbm)) {
    error(A_INTERR, function, GET_DBM_ENTRY_003, db_name(db));
    return ERROR;
  }
  return A_OK;
}

}  // namespace

status_t get_dbm_entry(const void *key, int keysize, void *entry, file_info_t *db) {
  datum found{};
  if (fetch_record("get_dbm_entry", key, keysize, db, &found) == ERROR) return ERROR;
  // An absent key returns ERROR with no report. The entry is checked only after this, so a missing
  // record with a null entry also fails silently.
  if (!found.dptr) return ERROR;
  if (!entry) {
    error(A_INTERR, "get_dbm_entry", "argument entry to get_dbm_entry is a null pointer");
    return ERROR;
  }
  // The whole record is copied with no bound, so the caller's buffer must hold the largest record
  // stored under the key.
  if (found.dsize > 0) std::memcpy(entry, found.dptr, static_cast<std::size_t>(found.dsize));
  return A_OK;
}

status_t get_dbm_entry_sized(const void *key, int keysize, void *entry, int entrysize, int *got,
                             file_info_t *db) {
  datum found{};
  if (fetch_record("get_dbm_entry_sized", key, keysize, db, &found) == ERROR) return ERROR;
  if (!found.dptr) return ERROR;
  // A null entry and a record larger than entrysize are refused with the same message. On success,
  // got is optional and receives the record's size.
  if (!entry || found.dsize > entrysize) {
    error(A_ERR, "get_dbm_entry_sized", "Record of %d bytes does not fit a buffer of %d bytes in dbm database %s",
          found.dsize, entrysize, db_name(db));
    return ERROR;
  }
  if (found.dsize > 0) std::memcpy(entry, found.dptr, static_cast<std::size_t>(found.dsize));
  if (got) *got = found.dsize;
  return A_OK;
}

status_t put_dbm_entry(const void *key, int keysize, const void *data, int datasize, file_info_t *db,
                       int replace) {
  if (!key || !data || keysize < 0 || datasize < 0) {
    error(A_INTERR, "put_dbm_entry", PUT_DBM_ENTRY_001);
    return ERROR;
  }
  if (!db || !db->fp_or_dbm.dbm) {
    error(A_ERR, "put_dbm_entry", PUT_DBM_ENTRY_002, db_name(db));
    return ERROR;
  }
  DBM *dbm = db->fp_or_dbm.dbm;
  // Only replace == 1 overwrites; any other value inserts. In insert mode an existing key makes
  // dbm_store return nonzero, which is reported exactly like a store failure.
  if (dbm_store(dbm, make_datum(key, keysize), make_datum(data, datasize), replace == 1 ? DBM_REPLACE : DBM_INSERT) !=
      0) {
    error(A_ERR, "put_dbm_entry", PUT_DBM_ENTRY_002, db_name(db));
    return ERROR;
  }
  if (dbm_error(dbm)) {
    error(A_INTERR, "put_dbm_entry", PUT_DBM_ENTRY_003, db_name(db));
    return ERROR;
  }
  return A_OK;
}

status_t delete_dbm_entry(const void *key, int keysize, file_info_t *db) {
  if (!db) {
    error(A_INTERR, "delete_dbm_entry", "argument db to delete_dbm_entry is a null pointer");
    return ERROR;
  }
  if (!key) {
    error(A_INTERR, "delete_dbm_entry", "argument key to delete_dbm_entry is a null pointer");
    return ERROR;
  }
  // Unlike the null checks above, a closed handle or a negative key size fails without a report.
  // An absent key and a delete failure both map to ERROR.
  if (!db->fp_or_dbm.dbm || keysize < 0) return ERROR;
  return dbm_delete(db->fp_or_dbm.dbm, make_datum(key, keysize)) == 0 ? A_OK : ERROR;
}
