// The stop list: loading the file and looking words up.
//
// Every line is read with an 80-byte buffer, so a longer line arrives in pieces of at most 79
// characters, each a word of its own. A piece loses its final newline and a carriage return
// before it, when present; everything else on the line, blanks included, is the word. Words
// match ignoring case (ASCII letters, as strcasecmp in the "C" locale); lookups go through a
// hash table of the folded words, since every word of every page is looked up.
#include "stoplist.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "ascii_fold.h"
#include "lang_parsers.h"
#include "unique_file.h"
#include "zindle.h"

namespace {

constexpr std::size_t kLineBuffer = 80;

// The loaded words, folded to lower case, in an open-addressing table keyed by
// ascii_folded_hash_n of their bytes.
class folded_word_set {
 public:
  bool empty() const { return words_.empty(); }
  void clear() {
    words_.clear();
    slots_.clear();
  }
  // Is the `len` bytes at `word`, hashing to h, in the set ignoring case?
  bool contains(const char *word, std::size_t len, std::uint32_t h) const {
    if (slots_.empty()) return false;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = h & mask;; at = (at + 1) & mask) {
      const slot &s = slots_[at];
      if (s.word < 0) return false;
      const std::string &w = words_[static_cast<std::size_t>(s.word)];
      if (s.hash == h && w.size() == len && ascii_equal_folded(w.data(), word, len)) return true;
    }
  }
  // Throws std::bad_alloc when memory runs out; the set then stays as it was.
  void insert(std::string folded) {
    const std::uint32_t h = ascii_folded_hash_n(folded.data(), folded.size());
    if (contains(folded.data(), folded.size(), h)) return;
    if (2 * (words_.size() + 1) > slots_.size()) grow();
    words_.push_back(std::move(folded));
    place(h, static_cast<std::int32_t>(words_.size() - 1));
  }

 private:
  struct slot {
    std::uint32_t hash = 0;
    std::int32_t word = -1;  // index into words_; -1: empty
  };
  void grow() {
    std::vector<slot> bigger(slots_.empty() ? 64 : 2 * slots_.size());
    words_.reserve(words_.size() + 1);
    slots_.swap(bigger);
    for (const slot &s : bigger) {
      if (s.word >= 0) place(s.hash, s.word);
    }
  }
  void place(std::uint32_t h, std::int32_t word) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = h & mask;
    while (slots_[at].word >= 0) at = (at + 1) & mask;
    slots_[at] = slot{h, word};
  }

  std::vector<std::string> words_;
  std::vector<slot> slots_;
};

folded_word_set stop_words;
std::size_t longest_stop_word = 0;

std::string folded(const char *word) {
  std::string out(word);
  for (char &c : out) c = static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
  return out;
}

// Adds one word; a word that cannot be stored is reported and dropped.
void add_table(folded_word_set &words, const char *word) {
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
  unique_file fp(std::fopen(path, "r"));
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

int stoplist_has(const char *word, std::size_t len, std::uint32_t folded_hash) {
  // A word longer than the longest stop word is on no list.
  if (len > longest_stop_word) return 0;
  return stop_words.contains(word, len, folded_hash) ? 1 : 0;
}

int stoplist_keyword(const char *const *key) {
  if (key == nullptr || *key == nullptr || stop_words.empty()) return 0;
  std::size_t len = 0;
  const std::uint32_t h = ascii_folded_hash(*key, &len);
  return stoplist_has(*key, len, h);
}
