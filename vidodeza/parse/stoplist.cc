// The stop list: loading the file and looking words up.
//
// Every line is read with an 80-byte buffer, so a longer line arrives in pieces of at most 79
// characters, each a word of its own. A piece loses its final newline and a carriage return
// before it, when present; everything else on the line, blanks included, is the word. The
// words are sorted with strcasecmp and searched with the same order.
#include "stoplist.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "lang_parsers.h"
#include "zindle.h"

namespace {

constexpr std::size_t kLineBuffer = 80;
constexpr std::size_t kGrowStep = 1000;

// The loaded words, sorted case-insensitively.
std::vector<std::string> stop_words;

struct file_closer {
  void operator()(std::FILE *fp) const { std::fclose(fp); }
};

bool case_less(const std::string &a, const std::string &b) {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

// Appends one word; the capacity grows by kGrowStep when the count reaches capacity - 1.
void add_table(std::vector<std::string> &words, const char *word) {
  try {
    if (words.size() + 1 >= words.capacity()) words.reserve(words.capacity() + kGrowStep);
    words.emplace_back(word);
  } catch (const std::bad_alloc &) {
    error(A_ERR, "add_table", ADD_TABLE_001);
  }
}

}  // namespace

int stoplist_load(const char *path) {
  stop_words.clear();
  std::unique_ptr<std::FILE, file_closer> fp(std::fopen(path, "r"));
  if (!fp) return 1;
  char line[kLineBuffer];
  while (std::fgets(line, sizeof line, fp.get()) != nullptr) {
    std::size_t len = std::strlen(line);
    if (len > 0 && line[len - 1] == '\n') {
      line[--len] = '\0';
      if (len > 0 && line[len - 1] == '\r') line[--len] = '\0';
    }
    add_table(stop_words, line);
  }
  std::sort(stop_words.begin(), stop_words.end(), case_less);
  return 0;
}

int stoplist_setup(void) {
  std::string path = std::string(get_zindle_home()) + "/etc/stoplist";
  return stoplist_load(path.c_str());
}

int strcomp(const void *a, const void *b) {
  return strcasecmp(*static_cast<const char *const *>(a), *static_cast<const char *const *>(b));
}

int stoplist_keyword(const char *const *key) {
  if (key == nullptr || *key == nullptr || stop_words.empty()) return 0;
  const char *word = *key;
  auto it = std::lower_bound(stop_words.begin(), stop_words.end(), word,
                             [](const std::string &s, const char *w) {
                               return strcasecmp(s.c_str(), w) < 0;
                             });
  return it != stop_words.end() && strcasecmp(it->c_str(), word) == 0;
}
