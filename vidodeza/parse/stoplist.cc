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
#include <string_view>
#include <vector>

#include "ascii_fold.h"
#include "lang_parsers.h"
#include "zindle.h"

namespace {

constexpr std::size_t kLineBuffer = 80;

// The loaded words, folded to lower case, in an open-addressing table keyed by the FNV-1a
// hash of the folded bytes; a lookup folds and hashes the page's word in one pass.
class folded_word_set {
 public:
  static constexpr std::uint32_t kBasis = 2166136261u;
  static std::uint32_t step(std::uint32_t h, unsigned char c) { return (h ^ c) * 16777619u; }
  static std::uint32_t hash(std::string_view s) {
    std::uint32_t h = kBasis;
    for (char c : s) h = step(h, static_cast<unsigned char>(c));
    return h;
  }

  bool empty() const { return words_.empty(); }
  void clear() {
    words_.clear();
    slots_.clear();
  }
  bool contains(std::string_view folded, std::uint32_t h) const {
    if (slots_.empty()) return false;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = h & mask;; at = (at + 1) & mask) {
      const slot &s = slots_[at];
      if (s.word < 0) return false;
      if (s.hash == h && words_[static_cast<std::size_t>(s.word)] == folded) return true;
    }
  }
  // Throws std::bad_alloc when memory runs out; the set then stays as it was.
  void insert(std::string folded) {
    const std::uint32_t h = hash(folded);
    if (contains(folded, h)) return;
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

struct file_closer {
  void operator()(std::FILE *fp) const { std::fclose(fp); }
};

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
  char buf[kLineBuffer];
  std::size_t n = 0;
  std::uint32_t h = folded_word_set::kBasis;
  for (const char *p = *key; *p != '\0'; ++p) {
    if (n == longest_stop_word) return 0;
    const unsigned char c = ascii_lower(static_cast<unsigned char>(*p));
    buf[n++] = static_cast<char>(c);
    h = folded_word_set::step(h, c);
  }
  return stop_words.contains(std::string_view(buf, n), h) ? 1 : 0;
}
