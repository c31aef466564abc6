// Pages that did not change since the last retrieval: their entry takes size, date and
// retrieve time from the site's stored site file, and their excerpt and keyword records
// are copied from the stored excerpt file and the stored site file.
#ifndef PARSE_STORED_PAGE_H
#define PARSE_STORED_PAGE_H

#include <cstdio>

#include "site_entry.h"
#include "stored_site.h"
#include "zindstridx.h"

// The stored files of the site being parsed, as far as they could be read. A stored site file
// that is missing, cannot be opened or cannot be mapped (an empty one cannot) counts as
// absent; its excerpt file, looked for only beside a present stored site file, may be
// missing too, or present but unreadable.
struct stored_source {
  stored_site files;
  bool site = false;      // the stored site file is mapped
  bool excerpts = false;  // its excerpt file could be opened (its records may still be unreadable)
};

// Maps the stored site file `name` (null: none) and the excerpt file beside it into *out,
// telling the log when the site counts as absent and why.
void open_stored_source(const char *name, stored_source *out);

// Reads stored record n into *out. Returns false when there is no stored site or n is
// outside it.
bool read_stored_record(const stored_source &stored, long n, full_site_entry_t *out);

// Copies the excerpt and the keyword records of stored page record recno (the page entry
// is already written): the 640-byte excerpt to ex_out when the stored record has one, then
// one keyword record per following stored keyword record. Returns true when an excerpt record
// was appended to ex_out.
bool copy_stored_page(long recno, FILE *outfp, FILE *ex_out, const stored_source &stored,
                      zind_stridx_handle *strhan);

#endif
