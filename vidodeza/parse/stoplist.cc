// The stop list: loading the file and looking words up.
//
// Every line is read with an 80-byte buffer, so a longer line arrives in pieces of at most 79
// characters, each a word of its own. A piece loses its final newline and a carriage return
// before it, when present; everything else on the line, blanks included, is the word. Words
// match ignoring case (ASCII letters, as strcasecmp in the "C" locale); lookups go through a
// hash set of the folded words, since every word of every page is looked up.
#include "stoplist.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_set>

#include "ascii_fold.h"
#include "lang_parsers.h"
#include "zindle.h"

namespace {

constexpr std::size_t kLineBuffer = 80;

// Hashing and equality that accept string views, so a lookup needs no std::string.
struct view_hash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The loaded words, folded to lower case, and the length of the longest.
std::unordered_set<std::string, view_hash, std::equal_to<>> stop_words;
std::size_t longest_stop_word = 0;

struct file_closer {
  void operator()(std::FILE *fp) const { std::fclose(fp); }
};

std::string folded(const char *word) {
  std::string out(word);
  for (char &c : out) c = static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
  return out;
}

// Adds one word; a word that cannot be stored is reported and dropped.
void add_table(std::unordered_set<std::string, view_hash, std::equal_to<>> &words,
               const char *word) {
  try {
    words.insert(folded(word));
    longest_stop_word = std::max(longest_stop_word, std::strlen(word));
  } catch (const std::bad_alloc &) {
    error(A_ERR, "add_table", ADD_TABLE_001);
  }
}

}  // namespace

int stoplist_load(const char *path) {
  stop_words.clear();
  longest_stop_word = 0;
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
  return 0;
}

int stoplist_setup(void) {
  std::string path = std::string(get_zindle_home()) + "/etc/stoplist";
  return stoplist_load(path.c_str());
}

int strcomp(const void *a, const void *b) {
  return ascii_casecmp(*static_cast<const char *const *>(a), *static_cast<const char *const *>(b));
}

int stoplist_keyword(const char *const *key) {
  if (key == nullptr || *key == nullptr || stop_words.empty()) return 0;
  // Stop words are at most 79 bytes long; a word longer than the longest is on no list.
  char buf[kLineBuffer] = {};
  std::size_t n = 0;
  for (const char *p = *key; *p != '\0'; ++p) {
    if (n == longest_stop_word) return 0;
    buf[n++] = static_cast<char>(ascii_lower(static_cast<unsigned char>(*p)));
  }
  return stop_words.find(std::string_view(buf, n)) != stop_words.end();
}
