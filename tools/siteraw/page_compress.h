// Compressing a page for a raw site file by running gzip or compress on it.
#ifndef TOOLS_SITERAW_PAGE_COMPRESS_H
#define TOOLS_SITERAW_PAGE_COMPRESS_H

#include <string>
#include <vector>

#include "outcome.h"

// Runs program (with its arguments, no shell) with the bytes of path on its standard input
// and returns what it writes on its standard output in *out. Fails ("NAME failed on PATH",
// NAME the last part of the program's path) when the program could not be run or did not
// exit with status 0.
outcome filter_through(const std::vector<std::string> &program, const std::string &path, std::string *out);

#endif
