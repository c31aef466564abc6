// Checking a regular expression before searching with it: whether the string index's
// regular-expression search would take the pattern (the language is described with the
// engine, regex_engine.h).
#ifndef PAGESIFT_ZINDSTRIDX_REGEX_CHECK_H
#define PAGESIFT_ZINDSTRIDX_REGEX_CHECK_H

#include <string>

// Empty when `pattern` compiles; otherwise why not ("[] imbalance", "error 12").
std::string zind_regex_error(const char *pattern);

#endif  // PAGESIFT_ZINDSTRIDX_REGEX_CHECK_H
