// Helpers of the page content tests: temporary files and directories, and reading back the
// records that the extractors write.
#ifndef PAGESIFT_VIDODEZA_CONTENT_UTIL_H
#define PAGESIFT_VIDODEZA_CONTENT_UTIL_H

#include <cstdio>
#include <string>
#include <vector>

#include "excerpt.h"
#include "unique_file.h"

// An anonymous temporary stream holding `bytes`, positioned at its start.
unique_file temp_stream(const std::string &bytes);
// The whole contents of a stream, from its start.
std::string stream_bytes(std::FILE *fp);

// A fresh directory below the system's temporary directory, removed with its contents when
// the object goes.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir &) = delete;
  temp_dir &operator=(const temp_dir &) = delete;
  const std::string &path() const { return path_; }
  // Writes a file below the directory (creating subdirectories) and returns its path.
  std::string write(const std::string &name, const std::string &bytes) const;
  std::string mkdir(const std::string &name) const;

 private:
  std::string path_;
};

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

// A file of the project's test data.
std::string testdata_file(const std::string &name);

#endif  // PAGESIFT_VIDODEZA_CONTENT_UTIL_H
