// sitedump -w: prints a stored site file of the web-index directory and its stored excerpt
// file, with names and keywords read back from the string index of the same directory.
#ifndef PAGESIFT_TOOLS_SITEDUMP_STORED_DUMP_H
#define PAGESIFT_TOOLS_SITEDUMP_STORED_DUMP_H

#include "outcome.h"

// One line per record, indented by depth: number, name, kind, size, date, parent entry, and
// for pages the excerpt number, retrieve time and URL; keyword records with their weight
// (at most max_keywords per page when it is not negative). Then the excerpt records. With
// tabs, tab-separated fields: "stored" lines (number, depth, kind, name, size or weight,
// date, parent, excerpt, retrieve time, URL) and "excerpt" lines. Fails when the file can't
// be read, is damaged, or the string index beside it can't be opened.
outcome dump_stored(const char *path, bool tabs, long max_keywords);

#endif
