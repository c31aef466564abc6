// Keyword weighting: the accepted word occurrences of one page become distinct keywords,
// each weighted by the page frequency of its stem group and, once the web-index database
// holds ten sites or more, by log10(sites / sites that hold the group's keywords).
#ifndef PAGESIFT_VIDODEZA_KEYWORD_WEIGHT_H
#define PAGESIFT_VIDODEZA_KEYWORD_WEIGHT_H

#include <cstdint>

#include "keyword_elmt.h"
#include "keyword_site_memo.h"
#include "zindle.h"

struct zind_stridx_handle;

// Weigh the `table_num` occurrences that `tablelist` points to. On return *num_keys is the
// number of distinct keywords (equal ignoring case), which then occupy
// tablelist[0 .. *num_keys-1] heaviest first; the other elements have lost their key. ERROR
// (reported) when a keyword cannot be stemmed or an exact search fails: the weights are then
// not computed and the caller must not write them.
status_t compute_weight(keyword_elmt_t **tablelist, int table_num, int *num_keys,
                        file_info_t *start_db, zind_stridx_handle *strhan);

// compute_weight for a page whose keys were merged as they were met: tablelist[0 .. count-1]
// are distinct ignoring case, each with its occurrences in `num`, and refs[i] is the key of
// tablelist[i] with its length and ascii_folded_hash. Their order is the order the keys were
// first met. Fills in stems and weights and puts them heaviest first, as compute_weight does.
status_t weigh_merged_keywords(keyword_elmt_t **tablelist, int count,
                               const keyword_site_memo::key_ref *refs, file_info_t *start_db,
                               zind_stridx_handle *strhan);

// Weighting remembers the sites that hold each keyword, per pair of start database and
// string index handles; forget them when a handle is closed, since a new handle may reuse
// its address.
void keyword_sites_forget(void);

// strcasecmp of the keys / of the stems of two elements (arguments: keyword_elmt_t **).
int cmptable(const void *a, const void *b);
int stemcmp(const void *a, const void *b);
// -1 when a is heavier than b, 1 when lighter, 0 when equal or not comparable (NaN).
int weightcmp(const void *a, const void *b);

// The number of stored sites, counted once per process from the web-index directory's
// ".excerpt" files (0 when the directory cannot be listed).
int keyword_num_sites(void);

#endif  // PAGESIFT_VIDODEZA_KEYWORD_WEIGHT_H
