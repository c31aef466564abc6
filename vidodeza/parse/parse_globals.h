// Process-wide settings and counters shared by the units of the page parser.
#ifndef PAGESIFT_VIDODEZA_PARSE_GLOBALS_H
#define PAGESIFT_VIDODEZA_PARSE_GLOBALS_H

#include <cstdint>

extern std::int32_t rec_no;          // number of the next parser record to be written
extern int excerpt_recno;            // number of the next excerpt record (page entries)
extern int verbose;                  // 1 when -v was given
extern char tmp_dir[256];            // directory of temporary files
extern std::uint32_t retrieve_time;  // retrieve time of the site, stamped into page records

#endif  // PAGESIFT_VIDODEZA_PARSE_GLOBALS_H
