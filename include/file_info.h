// File handles and file utilities.
//
// Every file of the suite is named, opened, mapped and closed through one small
// record, file_info_t, which also carries an open DBM database handle. The record
// does not own anything by itself: close_file() closes and unmaps, destroy_finfo()
// only frees the record.
#pragma once

#include <cstddef>
#include <cstdio>
#include <type_traits>

#include "zindle_types.h"

// The ndbm handle type of Berkeley DB (`DBM` of <db.h> with DB_DBM_HSEARCH),
// declared here so that users of file handles need not include <db.h>.
struct __db;
typedef struct __db DBM;

// A file handle.
//   filename   path of the file; empty means "no name given"
//   fp_or_dbm  the open stream, or the open DBM handle; null when nothing is open
//   ptr        start of the mapped bytes as presented to the caller; null if not mapped
//   size       number of bytes presented at ptr; 0 when not mapped
//   offset     -1 for none, else the number of leading file bytes the mapping hides
struct file_info_t {
  pathname_t filename;
  union {
    FILE *fp;
    DBM *dbm;
  } fp_or_dbm;
  char *ptr;
  u32 size;
  s32 offset;
};
static_assert(std::is_standard_layout_v<file_info_t>);
static_assert(offsetof(file_info_t, fp_or_dbm) == 256);

// A fresh record: empty name, nothing open, not mapped, offset -1. Null (with a
// report) when it cannot be allocated.
file_info_t *create_finfo(void);
// Free the record; streams and mappings are not touched. Null is ignored.
void destroy_finfo(file_info_t *finfo_ptr);

// Open `filename` as a stream: perms 0 "r", 1 "w+", 2 "r+", 8 "a". Any other code
// is refused with ERROR. Sets offset to -1.
status_t open_file(file_info_t *file, int perms);
// Unmap (if mapped), then close the stream (if open); offset -1, fp null.
status_t close_file(file_info_t *file);
// Map the whole open file, shared; read-only for mode 0, read-write otherwise.
// When offset is not -1, ptr/size present only the bytes after the first offset.
status_t mmap_file(file_info_t *mapfile, int mode);
// As mmap_file(), but a private mapping (changes are not written back).
status_t mmap_file_private(file_info_t *mapfile, int mode);
// Undo a mapping; a record that is not mapped only gets a warning. ptr null,
// size 0, offset -1 afterwards.
status_t munmap_file(file_info_t *mapfile);

// The part of `path` after its last '/', or `path` itself; null for null.
// Returns a pointer into the argument.
char *tail(char *path);
const char *tail(const char *path);

// List the names in `tmp_dir` that end with `suffix` (all names for a null
// suffix), in directory order. The list is null-terminated; the caller owns the
// array and every name (free each, then the array).
status_t get_file_list(const char *tmp_dir, char ***file_list, const char *suffix, int *count);
// The same with a prefix test.
status_t get_pre_file_list(const char *tmp_dir, char ***file_list, const char *prefix, int *count);

// A fresh temporary name "ainput_..." in `tmp_dir` (MASTER/tmp when null or
// empty), in a static buffer overwritten by the next call; null on failure.
// The file is not created.
char *get_tmp_filename(const char *tmp_dir);

// The port of database kind `db` for the access string `acc` ("anonftp" 21,
// a leading non-zero number of `acc`, else "vidodeza" 80).
status_t get_port(const char *acc, const char *db, int *port);

// Copy `size` bytes (everything up to end of input for -1) from one stream to
// another, in 8192-byte chunks.
status_t zindle_fpcopy(FILE *infp, FILE *outfp, int size);

// Move `orig` to `copy`, copying across file systems when needed. 0 on success,
// -1 on failure.
int zindle_rename(const char *orig, const char *copy);

// Remove a lock file; ERROR (with a report) when it cannot be removed.
status_t unlock_db(const char *lock_file);
