// The web-index database directory and its stored files.
//
// The directory (by default MASTER/vidodeza_db) holds, for every indexed site, a stored site
// file DIR/ADDRESS:PORT (an array of 24-byte full_site_entry_t records, site_entry.h) and a
// stored excerpt file of the same name followed by ".excerpt" (640-byte excerpt_t records,
// excerpt.h), the string index (names beginning with "Stridx") and four host tables:
// "host-hash" and "sel-hash" (DBM databases), "host-list" and "sel-list" (plain files).
#ifndef PAGESIFT_VIDODEZA_WFILES_DB_H
#define PAGESIFT_VIDODEZA_WFILES_DB_H

#include <cstddef>
#include <string>

#include "excerpt.h"
#include "site_entry.h"
#include "zindle.h"

// Suffix of a stored excerpt file's name; the directory holds one per stored site.
inline constexpr const char *WFILES_EXCERPT_SUFFIX = ".excerpt";

// With a non-null `dir`: set the directory (empty: MASTER/vidodeza_db), check that it exists
// and is a directory, and return a copy of it; null when the check fails (the name stays
// set). With null: a copy of the current directory (empty when never set). The copy lives in
// a static buffer that the next call overwrites.
char *set_wfiles_db_dir(const char *dir);
char *get_wfiles_db_dir(void);
// "DIR/filename:port" when port > 0, else "DIR/filename", in a static 256-byte buffer that the
// next call overwrites; null when the name would not fit.
char *wfiles_db_filename(const char *filename, int port);
// The same name below the directory `dir`, made without the shared buffer (for callers in
// several threads), whatever its length.
std::string wfiles_db_path(const std::string &dir, const char *filename, int port);

// Open the host tables of the directory; a null handle skips its table. Mode 0 opens for
// reading only; any other mode is used as the open flags with creation added (new files
// 0664), the plain files then opened "r+". A handle with an empty name gets the table's name
// in the directory.
status_t open_wfiles_db(file_info_t *host_hash_finfo, file_info_t *host_finfo,
                        file_info_t *sel_finfo, file_info_t *sel_hash_finfo, int mode);
// Close whatever of the four handles is open.
status_t close_wfiles_db(file_info_t *host_hash_finfo, file_info_t *host_finfo,
                         file_info_t *sel_finfo, file_info_t *sel_hash_finfo);

#endif  // PAGESIFT_VIDODEZA_WFILES_DB_H
