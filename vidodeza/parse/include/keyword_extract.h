// Keyword extraction: one page's words become weighted keyword records.
//
// The page is scanned for words outside markup (keyword_scanner.h); stop words, words of more
// than 50 bytes and words with too many bytes above 127 are dropped; every accepted occurrence
// is counted in the keyword table (keys equal ignoring case as one keyword); the table is
// weighted (keyword_weight.h) and the 500 heaviest keywords are written as keyword records
// behind the page's entry record.
#ifndef PAGESIFT_VIDODEZA_KEYWORD_EXTRACT_H
#define PAGESIFT_VIDODEZA_KEYWORD_EXTRACT_H

#include <cstddef>
#include <cstdio>

#include "keyword_elmt.h"
#include "zindle.h"

struct zind_stridx_handle;

// Bound on the keyword table's capacity: a page contributes at most 10099 occurrences.
extern int max_keys;
// Keyword records written per page at most.
inline constexpr int KEYWORD_RECORDS_MAX = 500;
// The longest accepted word, in bytes.
inline constexpr int KEYWORD_LENGTH_MAX = 50;

// Scan the page `infp` from its current position to the end (all of its text, or under PAGE
// TEXT visible the text a reader sees, see parse_globals.h), write its keyword records to
// `outfp` (each one increases rec_no). On the first call of the process the start
// database is opened; a start database that exists but cannot be examined or opened ends the
// process with status 1. ERROR when weighting failed: the page then gets no keyword records.
status_t keyword_extract(std::FILE *infp, std::FILE *outfp, zind_stridx_handle *strhan);
// The same for a page of `len` bytes held in memory.
status_t keyword_extract_bytes(const char *page, std::size_t len, std::FILE *outfp,
                               zind_stridx_handle *strhan);
// Closes the start database that the first call opened (nothing when none was opened); a
// later call opens it again. For the end of a run: it was opened read-only, so nothing is
// written.
void keyword_extract_close_start_database();
// Append a copy of `str` to the table (capacity 100, then growing by 500 while the capacity
// plus 10 stays within max_keys; a full table drops the word silently). Returns the table,
// which may have moved.
keyword_elmt_t *add_keyword(keyword_elmt_t *table, int *table_num, int *table_max, const char *str);
// 1 when `key` has at most 50 bytes and 4 x (bytes above 127) is not more than its length.
int valid_keyword(const char *key);

#endif  // PAGESIFT_VIDODEZA_KEYWORD_EXTRACT_H
