// Process-wide settings and counters shared by the units of the page parser.
//
// The program is single-threaded and parses one site per process; these values live for
// the whole process. The driver sets the settings before the parse; the tree writer and
// keyword extraction advance the counters.
#ifndef PAGESIFT_VIDODEZA_PARSE_GLOBALS_H
#define PAGESIFT_VIDODEZA_PARSE_GLOBALS_H

#include <cstdint>

// Number of the next parser record to write; ends as the record count of the update file.
// Every record written (entries, directory starts, keyword records) advances it by one.
extern std::int32_t rec_no;
// Number of the next excerpt record; each page entry takes one, in record order, and the
// excerpt file holds exactly one 640-byte record per page entry, in the same order.
extern int excerpt_recno;
// Excerpt records appended to the excerpt stream so far (extracted, copied or empty); the
// tree writer compares it before and after a page to see whether the page yielded one.
extern long excerpt_records;
extern int verbose;                  // 1 when -v was given
// Directory of temporary files: "-t", or the master database directory followed by "/tmp".
extern char tmp_dir[256];
extern std::uint32_t retrieve_time;  // retrieve time of the site, stamped into page records

// Per-page decompression settings: compress_flag is 0 for plain pages, 1 for compress
// (".Z") and 2 for gzip (".gz"); compress_pgm is looked up and never run, uncompress_pgm is
// the program (and its options, separated by blanks) that is run on compressed pages.
extern int compress_flag;
extern char compress_pgm[256];
extern char uncompress_pgm[256];

// What of a page keyword and excerpt extraction read: all of its text outside tags and
// comments (the contents of script, style and template elements included), or only the text a
// reader sees (those contents skipped; an excerpt title from the first h1 of a page without a
// title). Set from the line "PAGE TEXT visible" (or "all") of the options file before the
// first page.
enum class page_text_mode { all, visible };
extern page_text_mode page_text;

#endif  // PAGESIFT_VIDODEZA_PARSE_GLOBALS_H
