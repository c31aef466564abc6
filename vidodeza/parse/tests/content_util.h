// Helpers of the page content tests: reading back the records that the extractors write, and
// the suite's temporary streams and directories.
#ifndef PAGESIFT_VIDODEZA_CONTENT_UTIL_H
#define PAGESIFT_VIDODEZA_CONTENT_UTIL_H

#include <string>
#include <vector>

#include "excerpt.h"
#include "parse_globals.h"
#include "testsupport.h"

using testsupport::stream_bytes;
using testsupport::temp_stream;

// One keyword record read back: the name and the stored weight.
struct keyword_record {
  std::string key;
  unsigned size;
  unsigned flags;
};
// Parses a stream of parser records; fails the test on a malformed record.
std::vector<keyword_record> read_records(const std::string &bytes);

// Excerpt of a page held in a string.
excerpt_t excerpt_of(const std::string &page);

// Sets what extraction reads of a page (parse_globals.h) for its lifetime; all of it again
// afterwards, as a run without the setting.
class page_text_setting {
 public:
  explicit page_text_setting(page_text_mode mode) { page_text = mode; }
  ~page_text_setting() { page_text = page_text_mode::all; }
  page_text_setting(const page_text_setting &) = delete;
  page_text_setting &operator=(const page_text_setting &) = delete;
};

// A file of the project's test data.
std::string testdata_file(const std::string &name);

#endif  // PAGESIFT_VIDODEZA_CONTENT_UTIL_H
