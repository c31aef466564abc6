// The built-trie fixture: writes the text, runs the build driver into files of a temporary
// directory, and opens configurations that search them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "trie_fixture.h"

namespace {

std::string path_in(const std::string& dir, const char* name) { return dir + "/" + name; }

// The case mode is always passed on, 0 included; each other option reaches the configuration only
// when it is nonzero, so a zero there leaves the library's own value in place.
void apply(morvit_config* cf, const trie_options& opt) {
  morvitSetCaseSensitive(cf, opt.index_mode);
  if (opt.sort_max_mem != 0) morvitSetSortMaxMem(cf, opt.sort_max_mem);
  if (opt.sort_pad_len != 0) morvitSetSortPadLen(cf, opt.sort_pad_len);
  if (opt.level_page_size != 0) morvitSetLevelPageSize(cf, opt.level_page_size);
  if (opt.paged_page_size != 0) morvitSetPagedPageSize(cf, opt.paged_page_size);
  if (opt.levels_per_page != 0) morvitSetLevelsPerPage(cf, opt.levels_per_page);
}

}  // namespace

// *prevnl carries over from one window to the next and says whether the byte before the window's
// first byte was a newline, so position i is marked when the byte before it ends a line. The
// caller must start it at 1 for offset 0 to be marked.
void index_word_starts(void* run, morvit_mark_fn mark, long n, const char* window, void* arg) {
  int* prevnl = static_cast<int*>(arg);
  for (long i = 0; i < n; ++i) {
    if (*prevnl) mark(run, i);
    *prevnl = window[i] == '\n';
  }
}

// A failed open or allocation is recorded as a non-fatal test failure, and construction goes on.
search_config::search_config(const std::string& dir, const trie_options& opt) {
  text_ = std::fopen(path_in(dir, "text").c_str(), "rb");
  paged_ = std::fopen(path_in(dir, "paged").c_str(), "rb");
  EXPECT_NE(nullptr, text_);
  EXPECT_NE(nullptr, paged_);
  EXPECT_EQ(1, morvitAlloc(&cf_));
  apply(cf_, opt);
  morvitSetTextFP(cf_, text_);
  morvitSetPagedFP(cf_, paged_);
}

// Streams that failed to open are null and are skipped.
search_config::~search_config() {
  morvitFree(&cf_);
  if (text_ != nullptr) std::fclose(text_);
  if (paged_ != nullptr) std::fclose(paged_);
}

// The text is written to the scratch directory and reopened for reading; the three output files
// are created for update. ok_ stays false if any of these steps or the build fails.
built_trie::built_trie(const std::string& text, const trie_options& opt) : text_(text), opt_(opt) {
  dir_ = scratch_.path();
  {
    std::FILE* f = std::fopen(path_in(dir_, "text").c_str(), "wb");
    if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size()) {
      ADD_FAILURE() << "can't write text";
      if (f != nullptr) std::fclose(f);
      return;
    }
    std::fclose(f);
  }
  std::FILE* text_fp = std::fopen(path_in(dir_, "text").c_str(), "rb");
  std::FILE* infix = std::fopen(path_in(dir_, "infix").c_str(), "w+b");
  std::FILE* level = std::fopen(path_in(dir_, "level").c_str(), "w+b");
  std::FILE* paged = std::fopen(path_in(dir_, "paged").c_str(), "w+b");
  morvit_config* cf = nullptr;
  // Starts at 1 so offset 0 counts as a word start. The configuration keeps its address, so it
  // must live until morvitBuild returns.
  int prevnl = 1;
  if (text_fp != nullptr && infix != nullptr && level != nullptr && paged != nullptr &&
      morvitAlloc(&cf)) {
    apply(cf, opt);
    morvitSetSortTempDir(cf, dir_.c_str());
    morvitSetTextFP(cf, text_fp);
    morvitSetInfixFP(cf, infix);
    morvitSetLevelFP(cf, level);
    morvitSetPagedFP(cf, paged);
    if (opt.word_starts) morvitSetIndexPointsFunction(cf, index_word_starts, &prevnl);
    // The paged stream is flushed so that its full size is on disk for paged_pages and for
    // configurations that reopen the file.
    ok_ = morvitBuild(cf) == 1 && std::fflush(paged) == 0;
  }
  // Runs on every path once the text is written; each stream that opened is then closed.
  morvitFree(&cf);
  for (std::FILE* f : {text_fp, infix, level, paged}) {
    if (f != nullptr) std::fclose(f);
  }
}

long built_trie::paged_pages() const {
  struct stat sb;
  if (::stat(path_in(dir_, "paged").c_str(), &sb) != 0) return -1;
  // 8192 is taken as the page size when none was set, and a partial last page is dropped: 20000
  // bytes give 2 pages.
  const long page = opt_.paged_page_size != 0 ? opt_.paged_page_size : 8192;
  return static_cast<long>(sb.st_size) / page;
}

std::vector<unsigned long> built_trie::index_points() const {
  std::vector<unsigned long> out;
  for (std::size_t i = 0; i < text_.size(); ++i) {
    // Follows the same rule as index_word_starts: for "a\nb" with word starts this gives 0 and 2,
    // and without them 0, 1 and 2.
    if (!opt_.word_starts || i == 0 || text_[i - 1] == '\n') out.push_back(i);
  }
  return out;
}
