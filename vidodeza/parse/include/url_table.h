// The table of a site's URLs.
//
// The whole raw site file is read once, sub-header by sub-header, into one element per
// URL. The table is sorted by a URL key "/SERVER/PORT/LOCAL_URL", so that the URLs of one
// server, one port and one directory lie next to each other (the tree writer relies on
// that order), and exact duplicates are dropped. Each element remembers where its page
// bytes begin in the raw file.
#ifndef PARSE_URL_TABLE_H
#define PARSE_URL_TABLE_H

#include <cstdio>

#include "sub_header.h"

// One URL of the site.
struct sub_header_info_t {
  int rec_no;          // number of the last parser record written for this URL (0 until then)
  long s_sub;          // position in the raw file just after the sub-header's end line
  char local_url[256]; // the URL key "/%s/%d%s" of server, port and local URL
  sub_header_t shrec;  // the whole sub-header
};

// The table: a growable array of element pointers with its count and capacity. One table
// per process; the tree writer walks it and frees the elements afterwards.
namespace urls {
extern sub_header_info_t **table;
extern int table_num;
extern int table_max;
}  // namespace urls

// Fills, sorts and cleans the table from the current position of fp (just after the site
// header) to the end of the file. Always returns 1. A URL whose key would not fit in 255
// bytes is skipped with a warning.
int get_info(FILE *fp);

// Comparison for sorting: strcasecmp of the two elements' URL keys (a and b point to
// element pointers).
int shi_cmpr(const void *a, const void *b);

// Frees every element and sets the count back to 0; the pointer array stays.
void free_url_table(void);

#endif
