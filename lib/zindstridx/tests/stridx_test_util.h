// Helpers of the string index tests: a scratch database directory, whole-file reads and
// writes, handles that close themselves, and the brute-force model of the searches.
#ifndef PAGESIFT_ZINDSTRIDX_TESTS_STRIDX_TEST_UTIL_H
#define PAGESIFT_ZINDSTRIDX_TESTS_STRIDX_TEST_UTIL_H

#include <memory>
#include <string>
#include <vector>

#include "zindstridx.h"

namespace stridx_test {

// A fresh directory below the system's temporary directory, removed with its files.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

// A handle that is closed and freed at the end of its scope.
struct handle_closer {
  void operator()(zind_stridx_handle* h) const;
};
using handle_ptr = std::unique_ptr<zind_stridx_handle, handle_closer>;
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
