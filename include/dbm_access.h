// Record access to the suite's DBM databases (Berkeley DB through its ndbm
// interface). A database is held open in a file_info_t whose fp_or_dbm.dbm is the
// open handle and whose filename names it in messages. Keys and records are raw
// bytes; text keys include their terminating zero byte.
#pragma once

#include "file_info.h"
#include "zindle_types.h"

// Fetch the record stored under the key and copy all its bytes to `entry`, which
// must hold the largest record stored under that key. ERROR without a report when
// the key is absent (`entry` is then untouched).
status_t get_dbm_entry(const void *key, int keysize, void *entry, file_info_t *db);
// The same with the size of `entry` given: a record longer than `entrysize` is
// refused with ERROR and a report. The record's length goes to `*got` when not null.
status_t get_dbm_entry_sized(const void *key, int keysize, void *entry, int entrysize, int *got,
                             file_info_t *db);
// Store a record: replace an existing one when `replace` is 1, otherwise insert
// and refuse an existing key.
status_t put_dbm_entry(const void *key, int keysize, const void *data, int datasize, file_info_t *db,
                       int replace);
// Delete the record; ERROR (no report) when the key is absent.
status_t delete_dbm_entry(const void *key, int keysize, file_info_t *db);
