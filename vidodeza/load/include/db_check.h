// Verifying the whole web-index database: the stored files against the string index, the
// start database against the host table and the stored files.
#ifndef PAGESIFT_LOAD_DB_CHECK_H
#define PAGESIFT_LOAD_DB_CHECK_H

#include <string>
#include <vector>

// Checks, and returns one line per fault (none when the database is sound):
//   - every strt_1 of every stored site lies inside the strings file and starts a key;
//   - every stored site file forms the site tree (stored_site.h) and has its excerpt file,
//     and every stored excerpt file has its stored site file;
//   - every stored site has a slot in the start host table;
//   - every start database list names only used host table slots, has no duplicates, is in
//     domain priority order and ends in its terminator;
//   - every keyword of every stored site is in its keyword's list, and every list entry is a
//     site whose stored site holds that keyword;
//   - the keyword index (when the database has one) can be read, and holds for every stored
//     site exactly the postings and entries of its stored site file, and nothing for slots
//     that hold no site.
// The directories are the process's settings.
std::vector<std::string> check_web_index();

#endif  // PAGESIFT_LOAD_DB_CHECK_H
