// Test fixture: a trie built with the library's build driver over a text held in a
// temporary directory, and configurations that search it.
#ifndef PAGESIFT_MORVIT_TESTS_TRIE_FIXTURE_H
#define PAGESIFT_MORVIT_TESTS_TRIE_FIXTURE_H

#include <cstdio>
#include <string>
#include <vector>

#include "morvit.h"
#include "testsupport.h"

// Build parameters; 0 keeps the library's default.
struct trie_options {
  int index_mode = 0;        // case/accent mode of the index
  bool word_starts = false;  // index points: offset 0 and every offset after a newline
  std::size_t sort_max_mem = 0;
  std::size_t sort_pad_len = 0;
  int level_page_size = 0;
  int paged_page_size = 0;
  int levels_per_page = 0;
};

// The word-start index-points function (arg: int, 1 when the byte before the window's
// first byte is a newline or the text begins there).
void index_word_starts(void* run, morvit_mark_fn mark, long n, const char* window, void* arg);

// A configuration with its two open files; closes them and frees it.
class search_config {
 public:
  search_config(const std::string& dir, const trie_options& opt);
  ~search_config();
  search_config(const search_config&) = delete;
  search_config& operator=(const search_config&) = delete;
  morvit_config* get() const { return cf_; }

 private:
  morvit_config* cf_ = nullptr;
  std::FILE* text_ = nullptr;
  std::FILE* paged_ = nullptr;
};

// Builds the trie of `text` on construction, in a scratch directory removed on destruction.
class built_trie {
 public:
  built_trie(const std::string& text, const trie_options& opt);
  built_trie(const built_trie&) = delete;
  built_trie& operator=(const built_trie&) = delete;

  bool ok() const { return ok_; }
  const std::string& dir() const { return dir_; }
  const trie_options& options() const { return opt_; }
  long paged_pages() const;  // pages in the paged file

  // The index points of the text under the options, in text order.
  std::vector<unsigned long> index_points() const;

 private:
  std::string text_;
  trie_options opt_;
  testsupport::scratch_dir scratch_;
  std::string dir_;
  bool ok_ = false;
};

#endif  // PAGESIFT_MORVIT_TESTS_TRIE_FIXTURE_H
