// The site as a tree of parser records.
//
// recurse() is the body of the parse: it opens the web-index string index for searching,
// finds the site's stored files, reads the URL table and has process_list() write the
// tree. process_list() writes the servers, under each its ports, under each port the
// directories and pages, as parser records: a listing of entries (one per distinct path
// component, parent = the record number of the enclosing entry, -1 at the top), and for
// every entry with children a directory-start record followed by the entries below it,
// depth first. Every page entry is followed at once by its keyword records, and takes the
// next excerpt number; the excerpt file receives one 640-byte record per page entry, in
// the same order (an all-zero record when the page yields none).
//
// Record kinds (flags): 0x1 directory-like entry, 0x41 entry that is also a page (its URL
// ends in "/"), 0x40 page to index, 0 any other leaf, 0x20 / 0x10 / 0x4 directory start of
// a server's / a port's / a directory's listing, 0x8 keyword.
#ifndef PARSE_SITE_TREE_H
#define PARSE_SITE_TREE_H

#include <cstdio>

#include "stored_page.h"
#include "url_table.h"
#include "zindstridx.h"

// Parses the site read from infp (positioned after the site header) into parser records on
// outfp and excerpt records on ex_out. *no_recs receives the record count. ip is the site's
// primary address (network byte order), port_no its port. Returns 0 on success, 1 on
// failure (no string index handle, or no URL to parse).
int recurse(FILE *infp, FILE *outfp, FILE *ex_out, int *no_recs, ip_addr_t ip, int port_no);

// Writes the part of the tree formed by the table elements beg..end (inclusive) below
// level which (1: servers, 2: ports, 3 and deeper: path components). `stored` holds the
// site's stored files, parent is the record number given to the records of this call.
void process_list(sub_header_info_t **table, int beg, int end, int which, FILE *infp, FILE *outfp,
                  FILE *ex_out, const stored_source &stored, zind_stridx_handle *strhan, int parent);

#endif
