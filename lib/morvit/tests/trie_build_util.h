// Test helpers for the trie build: temporary files, a configured build, and brute-force models
// of the infix sequence, of the trie's levels and a decoder of the paged file.
#ifndef PAGESIFT_MORVIT_TESTS_TRIE_BUILD_UTIL_H
#define PAGESIFT_MORVIT_TESTS_TRIE_BUILD_UTIL_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "morvit.h"
#include "unique_file.h"

namespace trie_test {

// An anonymous read-write temporary file, optionally holding `contents`, rewound.
unique_file temp_file(const std::string &contents = "");
// The whole contents of a file, as bytes or as 32-bit words.
std::string file_bytes(FILE *fp);
std::vector<std::int32_t> file_words(FILE *fp);

// A configuration with its four files.
struct build_fixture {
  build_fixture();
  ~build_fixture();
  build_fixture(const build_fixture &) = delete;
  build_fixture &operator=(const build_fixture &) = delete;
  void set_text(const std::string &text);

  morvit_config *cf = nullptr;
  unique_file text, infix, level, paged;
};

// Index points: every byte, or the byte after every newline (a "words" strings file).
enum class points { every_byte, after_newline };
void index_after_newline(void *run, morvit_mark_fn mark, long n, const char *window, void *arg);
struct after_newline_state {
  int prevnl = 0;
};

// The infix words that sorting every index point of `text` by its whole folded suffix gives.
std::vector<std::int32_t> model_infix(const std::string &text, int mode, points which);

// A trie level as the level file and the paged file describe it: per node, start or skip and
// the value (start: offset + 1; skip: the skip value, the root its height).
struct model_node {
  bool start;
  std::uint32_t value;
  bool operator==(const model_node &) const = default;
};
using model_levels = std::vector<std::vector<model_node>>;

// The levels of the PATRICIA trie over an infix word sequence.
model_levels model_trie(const std::vector<std::int32_t> &infix);
// The levels held by a level file, following each level's page chain.
model_levels read_level_file(FILE *fp, int page_size);
// The levels held by a paged file, read top-down from the root page through the t-counts;
// also checks every page's counts and fill.  Failures are reported as gtest failures.
model_levels read_paged_file(FILE *fp, int page_size, int levels_per_page);

std::string render(const model_levels &levels);

}  // namespace trie_test

#endif  // PAGESIFT_MORVIT_TESTS_TRIE_BUILD_UTIL_H
