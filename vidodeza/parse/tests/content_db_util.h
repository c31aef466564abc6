// A throw-away suite installation for the keyword tests: master, start, host and web-index
// directories below a temporary directory, stored sites to count, and helpers that run
// keyword extraction on a page held in a string.
#ifndef PAGESIFT_VIDODEZA_CONTENT_DB_UTIL_H
#define PAGESIFT_VIDODEZA_CONTENT_DB_UTIL_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content_util.h"
#include "stridx_handle.h"
#include "zindle.h"

struct zind_stridx_handle;

class content_db : public ::testing::Test {
 public:
  struct held_key {
    std::string key;
    int holders;
  };

 protected:
  void SetUp() override;

  // Adds `n` stored sites (their ".excerpt" files) to the web-index directory.
  void add_sites(int n);
  const std::string &wfiles_dir() const { return wfiles_; }
  // Makes the web-index string index hold `keys` (built into its trie) and the start
  // database hold, for each key, the sites 0 .. holders-1 (no record for 0 holders).
  void build_index(const std::vector<held_key> &keys);
  // The open string index for searching, as the parser opens it; closed by TearDown.
  zind_stridx_handle *strhan() const { return strhan_.get(); }
  void TearDown() override;

  testsupport::scratch_dir dir_;
  std::string wfiles_;
  unique_stridx strhan_;
};

struct keyword_run {
  status_t status;
  std::vector<keyword_record> records;
};

// Runs keyword_extract on `page` and reads back the records it wrote.
keyword_run run_keywords(const std::string &page, zind_stridx_handle *strhan = nullptr);
// "key=size key=size ..." in record order.
std::string render(const std::vector<keyword_record> &records);
// The stored size of weight w.
unsigned scaled(double w);

#endif  // PAGESIFT_VIDODEZA_CONTENT_DB_UTIL_H
