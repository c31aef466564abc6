// Key files for the string index build benchmark, one key per line.
//
//   stridx_build_keys distinct FILE   distinct pseudo-random words (the words share no text
//                                     beyond chance)
//   stridx_build_keys phrases FILE    the key set of a body of documentation text: its distinct
//                                     words in order of first use, then its distinct pairs of
//                                     adjacent words joined by "-" ("tide-tables",
//                                     "tables-for"), in order of first use
//
// Both files are 17,000,000 bytes or a little more.  The text behind "phrases" is made up,
// but it repeats words the way prose does: a vocabulary of inflected stems plus the common
// short words, word frequencies that fall with rank (frequent words short), and words that
// tend to be followed by the same few words, so that many pairs share their first word and
// a word that ends one pair begins the next.  The sequence of random numbers is fixed, so
// every run writes the same file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

constexpr std::size_t kFileBytes = 17000000;

// splitmix64: a small generator whose output does not depend on the standard library.
class random_source {
 public:
  explicit random_source(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

 private:
  std::uint64_t state_;
};

struct key_file {
  std::FILE *fp;
  std::size_t bytes = 0;
  std::size_t keys = 0;
  bool full() const { return bytes >= kFileBytes; }
  void put(const std::string &key) {
    std::fwrite(key.data(), 1, key.size(), fp);
    std::fputc('\n', fp);
    bytes += key.size() + 1;
    ++keys;
  }
};

void distinct_words(key_file &out) {
  random_source rng(1);
  std::unordered_set<std::string> seen;
  while (!out.full()) {
    std::string w;
    for (std::size_t k = 4 + rng.below(9); k > 0; --k) w += static_cast<char>('a' + rng.below(26));
    if (seen.insert(w).second) out.put(w);
  }
}

// The most frequent words of English prose, most frequent first.
const char *const kCommonWords[] = {
    "the",   "of",   "to",     "and",  "a",     "in",    "is",     "for",  "that",    "it",
    "be",    "with", "as",     "on",   "this",  "by",    "are",    "or",   "not",     "you",
    "can",   "from", "an",     "if",   "at",    "which", "will",   "all",  "when",    "use",
    "used",  "file", "one",    "have", "has",   "its",   "option", "no",   "set",     "default",
    "value", "see",  "there",  "may",  "more",  "than",  "only",   "also", "other",   "into",
    "must",  "each", "should", "then", "these", "so",    "but",    "some", "new",     "any",
    "name",  "was",  "we",     "they", "their", "two",   "first",  "line", "command",
};

// Word shapes: syllables for stems, endings for their inflected forms.
const char *const kOnsets[] = {"",   "b",  "c",  "d",  "f",  "g",  "h",  "l",  "m",  "n",
                               "p",  "r",  "s",  "t",  "v",  "w",  "st", "tr", "pr", "ch",
                               "sh", "th", "pl", "cl", "gr", "br", "fr", "sp", "k",  "qu"};
const char *const kVowels[] = {"a", "e", "i",  "o",  "u",  "a",  "e",
                               "i", "o", "ea", "io", "ou", "ai", "y"};
const char *const kCodas[] = {"",  "",   "",   "n",  "r",  "s",  "t", "l",
                              "m", "nd", "nt", "st", "ct", "rt", "x", "ck"};
const char *const kEndings[] = {"",       "s",    "ed",      "ing",   "er",   "ers", "ation",
                                "ations", "ly",   "ment",    "ments", "able", "ity", "ive",
                                "ize",    "ized", "ization", "ional", "ness", "ful"};

template <std::size_t N>
const char *pick(const char *const (&list)[N], random_source &rng) {
  return list[rng.below(N)];
}

std::vector<std::string> make_vocabulary(random_source &rng, std::size_t stems) {
  std::vector<std::string> words;
  std::unordered_set<std::string> seen;
  for (const char *w : kCommonWords)
    if (seen.insert(w).second) words.push_back(w);
  const std::size_t common = words.size();
  std::vector<std::pair<double, std::string>> ranked;
  for (std::size_t s = 0; s < stems; ++s) {
    std::string stem;
    for (std::size_t k = 1 + rng.below(3) + (rng.below(4) == 0); k > 0; --k) {
      stem += pick(kOnsets, rng);
      stem += pick(kVowels, rng);
      stem += pick(kCodas, rng);
    }
    // A stem is used in a few of its forms; the bare stem most often.
    for (std::size_t f = 1 + rng.below(4); f > 0; --f) {
      std::string w = stem + (f == 1 ? "" : pick(kEndings, rng));
      if (w.size() < 2 || !seen.insert(w).second) continue;
      // Short words are frequent ones: the rank grows with the length, with much noise.
      ranked.emplace_back(static_cast<double>(w.size()) + 6.0 * rng.unit(), w);
    }
  }
  std::sort(ranked.begin(), ranked.end());
  for (auto &r : ranked) words.push_back(std::move(r.second));
  std::fprintf(stderr, "vocabulary: %zu words (%zu common)\n", words.size(), common);
  return words;
}

void phrases(key_file &out) {
  random_source rng(2);
  const std::vector<std::string> vocabulary = make_vocabulary(rng, 60000);
  const std::size_t n = vocabulary.size();
  // Word frequencies fall as 1 / rank^1.05.
  std::vector<double> cumulative(n);
  double sum = 0;
  for (std::size_t r = 0; r < n; ++r)
    cumulative[r] = sum += std::pow(static_cast<double>(r + 1), -1.05);
  auto zipf = [&]() {
    double u = rng.unit() * sum;
    return static_cast<std::size_t>(std::lower_bound(cumulative.begin(), cumulative.end(), u) -
                                    cumulative.begin());
  };
  // Each word has a few favourite followers (set phrases, the wording of a manual).
  constexpr std::size_t kFollowers = 4;
  std::vector<std::uint32_t> followers(n * kFollowers);
  for (auto &f : followers) f = static_cast<std::uint32_t>(zipf());

  // The text: tokens until the distinct pairs fill the file; the words go first, so the
  // pairs are kept in memory until the text is done.
  std::unordered_set<std::string> seen_words, seen_pairs;
  std::vector<std::string> words, pairs;
  std::size_t bytes = 0;
  std::size_t prev = zipf();
  std::size_t tokens = 0;
  while (bytes < kFileBytes) {
    std::size_t next;
    if (rng.below(100) < 45)
      next = followers[prev * kFollowers + rng.below(kFollowers)];
    else
      next = zipf();
    ++tokens;
    const std::string &w = vocabulary[next];
    if (seen_words.insert(w).second) {
      words.push_back(w);
      bytes += w.size() + 1;
    }
    // Sentences end now and then; no pair spans two sentences.
    if (rng.below(14) != 0) {
      std::string pair = vocabulary[prev] + "-" + w;
      if (seen_pairs.insert(pair).second) {
        bytes += pair.size() + 1;
        pairs.push_back(std::move(pair));
      }
    }
    prev = next;
  }
  for (const std::string &w : words) out.put(w);
  for (const std::string &p : pairs) {
    if (out.full()) break;
    out.put(p);
  }
  std::fprintf(stderr, "text: %zu tokens, %zu distinct words, %zu distinct pairs\n", tokens,
               words.size(), pairs.size());
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3 ||
      (std::strcmp(argv[1], "distinct") != 0 && std::strcmp(argv[1], "phrases") != 0)) {
    std::fprintf(stderr, "usage: %s distinct|phrases FILE\n", argv[0]);
    return 2;
  }
  key_file out{std::fopen(argv[2], "w")};
  if (out.fp == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  if (std::strcmp(argv[1], "distinct") == 0)
    distinct_words(out);
  else
    phrases(out);
  if (std::fclose(out.fp) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  std::fprintf(stderr, "%s: %zu keys, %zu bytes\n", argv[2], out.keys, out.bytes);
  return 0;
}
