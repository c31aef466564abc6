// Process-wide settings and counters shared by the units of the pagesift program.
//
// The program is single-threaded and parses one site per process; these values live for
// the whole process. The driver sets the settings before the parse; the tree writer and
// keyword extraction advance the counters.
#ifndef PARSE_PARSE_GLOBALS_H
#define PARSE_PARSE_GLOBALS_H

#include "zindle.h"

// 1 when "-v" was given, else 0.
extern int verbose;

// Directory of temporary files: "-t", or the master database directory followed by "/tmp".
extern char tmp_dir[256];

// The input header's retrieve time; stamped into the page records of the tree.
extern date_time_t retrieve_time;

// Number of the next parser record to write; ends as the record count of the update file.
// Every record written (entries, directory starts, keyword records) advances it by one.
extern int rec_no;

// Number of the next excerpt record; each page entry takes one, in record order, and the
// excerpt file holds exactly one 640-byte record per page entry, in the same order.
extern int excerpt_recno;

// Per-page decompression settings: compress_flag is 0 for plain pages, 1 for compress
// (".Z") and 2 for gzip (".gz"); compress_pgm is looked up and never run, uncompress_pgm is
// the program (and its options, separated by blanks) that is run on compressed pages.
extern int compress_flag;
extern char compress_pgm[256];
extern char uncompress_pgm[256];

#endif
