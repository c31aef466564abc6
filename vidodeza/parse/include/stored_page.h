// Pages that did not change since the last retrieval: their entry takes size, date and
// retrieve time from the site's stored site file, and their excerpt and keyword records
// are copied from the stored excerpt file and the stored site file.
#ifndef PARSE_STORED_PAGE_H
#define PARSE_STORED_PAGE_H

#include <cstdio>

#include "site_entry.h"
#include "zindle.h"
#include "zindstridx.h"

// Reads stored record n of the mapped stored site file into *out. Returns false when there
// is no stored site or n is outside it.
bool read_stored_record(const file_info_t *site, int max_site_recno, long n,
                        full_site_entry_t *out);

// Copies the excerpt and the keyword records of stored page record recno (the page entry
// is already written): the 640-byte excerpt from ex_in to ex_out when the stored record has
// one, then one keyword record per following stored keyword record. Returns true when an
// excerpt record was appended to ex_out.
bool copy_stored_page(long recno, FILE *outfp, FILE *ex_in, FILE *ex_out, const file_info_t *site,
                      zind_stridx_handle *strhan, int max_site_recno);

#endif
