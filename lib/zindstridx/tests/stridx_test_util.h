// Helpers of the string index tests: handles that close themselves, databases made from keys,
// and the brute-force model of the searches.
#ifndef PAGESIFT_ZINDSTRIDX_TESTS_STRIDX_TEST_UTIL_H
#define PAGESIFT_ZINDSTRIDX_TESTS_STRIDX_TEST_UTIL_H

#include <string>
#include <vector>

#include "stridx_handle.h"
#include "zindstridx.h"

namespace stridx_test {

// A handle that is closed and freed at the end of its scope.
using handle_ptr = unique_stridx;
handle_ptr new_handle();

// Creates a database of the given type holding keys (appended in order); returns the starts.
std::vector<unsigned long> create_db(const std::string& dir, int type,
                                     const std::vector<std::string>& keys);
// Appends keys through an append-mode open; returns their starts.
std::vector<unsigned long> append_keys(const std::string& dir,
                                       const std::vector<std::string>& keys);
// Builds the index; true on success.
bool build_index(const std::string& dir);
// A search-mode handle, or null when the open fails.
handle_ptr open_search(const std::string& dir);

// The byte fold of a case/accent mode over ISO 8859-1 (written out here, independent of the
// library's tables).
std::string fold(const std::string& s, int mode);

// One key of the model: its start and text.
struct model_key {
  unsigned long start;
  std::string text;
};
// Every key of a strings file with its start.
std::vector<model_key> keys_of(const std::string& strings_file);

enum class kind { exact, substring, regex };
// The starts that a search must answer, by brute force over the model's keys.
std::vector<unsigned long> brute_force(const std::vector<model_key>& keys, int type, kind k,
                                       const std::string& key, int mode);

// "1,5,9": compact rendering of starts.
std::string render(const std::vector<unsigned long>& starts);

}  // namespace stridx_test

#endif  // PAGESIFT_ZINDSTRIDX_TESTS_STRIDX_TEST_UTIL_H
