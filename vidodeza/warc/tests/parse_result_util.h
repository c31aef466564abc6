// Reading pagesift's results page by page in the end-to-end tests.
#ifndef VIDODEZA_WARC_TESTS_PARSE_RESULT_UTIL_H
#define VIDODEZA_WARC_TESTS_PARSE_RESULT_UTIL_H

#include <map>
#include <string>

#include "scratch_home.h"

// Every page of the one parse in the home's work directory: its URL path (rebuilt from the
// tree of records) -> its keyword records ("word:weight ...") and its excerpt's title and text.
std::map<std::string, std::string> pages_of(const testsupport::scratch_home &home);

#endif
