// The quick-search text searches: fixed cases, and all three variants against a
// brute-force scan under each fold, on texts that hold accented and capital letters.
#include "horspool.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fold.h"

namespace {

using V = std::vector<unsigned long>;

enum class variant { exact, ascii_case, general };

// Runs one search over a copy of text in an allocation of exactly its length, so that a
// read past the end is caught by the address sanitizer.
V run(variant v, const std::string& text, const std::string& key, unsigned long maxhits,
      int mode = 3) {
  std::unique_ptr<char[]> exact(new char[text.size()]);
  std::copy(text.begin(), text.end(), exact.get());
  V start(maxhits + 1, 777);
  unsigned long n = 999;
  switch (v) {
    case variant::exact:
      _zindBMHSearch(exact.get(), text.size(), key.c_str(), key.size(), maxhits, &n, start.data());
      break;
    case variant::ascii_case:
      _zindBMHCaseSearch(exact.get(), text.size(), key.c_str(), key.size(), maxhits, &n,
                         start.data());
      break;
    case variant::general:
      _zindBMHGeneralSearch(exact.get(), text.size(), key.c_str(), key.size(), maxhits, &n,
                            start.data(), _zindBMHFuncs(mode));
      break;
  }
  start.resize(n);
  return start;
}

unsigned char ascii_lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

// Every position where all key bytes fold equal to the text bytes.
V brute(variant v, const std::string& text, const std::string& key, int mode) {
  V out;
  if (key.size() > text.size()) return out;
  for (std::size_t i = 0; i + key.size() <= text.size(); ++i) {
    bool eq = true;
    for (std::size_t m = 0; m < key.size() && eq; ++m) {
      auto a = static_cast<unsigned char>(text[i + m]);
      auto b = static_cast<unsigned char>(key[m]);
      switch (v) {
        case variant::exact: eq = a == b; break;
        case variant::ascii_case: eq = ascii_lower(a) == ascii_lower(b); break;
        case variant::general: eq = _morvitFoldTable(mode)[a] == _morvitFoldTable(mode)[b]; break;
      }
    }
    if (eq) out.push_back(i);
  }
  return out;
}

TEST(Horspool, FixedCases) {
  struct Case {
    variant v;
    int mode;
    std::string text;
    std::string key;
    unsigned long maxhits;
    V want;
  };
  const Case kCases[] = {
      {variant::exact, 3, "abc", "abc", 10, {0}},           // only the last window
      {variant::exact, 3, "aaaa", "aa", 10, {0, 1, 2}},     // overlapping
      {variant::exact, 3, "xaxaxaxaxa", "a", 2, {1, 3}},    // stops at maxhits
      {variant::exact, 3, "ab", "abc", 10, {}},             // key longer than text
      {variant::exact, 3, "abcabc", "cab", 10, {2}},
      {variant::ascii_case, 3, "xABcaBC", "abc", 10, {1, 4}},
      {variant::ascii_case, 3, "\xc9t\xe9", "\xe9", 10, {2}},  // 8-bit bytes don't fold
      // The fold of every text byte decides the skip: 0xC9 folds to 'e' in mode 0.
      {variant::general, 0, "x\xc9", "e", 10, {1}},
      {variant::general, 0, "\xc9T\xc9", "ete", 10, {0}},
      {variant::general, 0, "caf\xc9 cafe", "CAF\xe9", 10, {0, 5}},
      {variant::general, 1, "ABC", "abc", 10, {0}},
      {variant::general, 1, "\xc9t\xc9", "\xe9t\xe9", 10, {0}},  // ISO 8859-1 capitals fold
      {variant::general, 1, "\xe9t\xe9", "ete", 10, {}},         // accents still count
      {variant::general, 2, "\xe9t\xc9", "etE", 10, {0}},
      {variant::general, 2, "\xe9t\xc9", "ete", 10, {}},
      {variant::general, 3, "\xe9t\xe9", "\xe9t\xe9", 10, {0}},
      {variant::general, 3, "\xc9t\xe9", "\xe9t\xe9", 10, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("text " + c.text + " key " + c.key + " mode " + std::to_string(c.mode));
    EXPECT_EQ(c.want, run(c.v, c.text, c.key, c.maxhits, c.mode));
  }
}

TEST(Horspool, ZeroMaxhitsReadsNothing) {
  unsigned long start[1] = {5};
  unsigned long n = 9;
  _zindBMHSearch(nullptr, 100, "ab", 2, 0, &n, start);
  EXPECT_EQ(0u, n);
  n = 9;
  _zindBMHCaseSearch(nullptr, 100, "ab", 2, 0, &n, start);
  EXPECT_EQ(0u, n);
  n = 9;
  _zindBMHGeneralSearch(nullptr, 100, "ab", 2, 0, &n, start, _zindBMHFuncs(0));
  EXPECT_EQ(0u, n);
  EXPECT_EQ(5u, start[0]);
}

TEST(Horspool, AgreesWithBruteForce) {
  // Letters with their capitals and accented forms, so that folds collide often.
  const std::string alphabet = "aAeEbB\xe9\xc9\xe8\xe0\xc0o\xf6\xd6\n";
  std::mt19937 rng(1215);
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const std::size_t tlen = rng() % 60;
    for (std::size_t i = 0; i < tlen; ++i) text += alphabet[rng() % alphabet.size()];
    std::string key;
    const std::size_t klen = 1 + rng() % 4;
    if (!text.empty() && rng() % 2 == 0) {
      const std::size_t at = rng() % text.size();
      key = text.substr(at, klen);  // a key that occurs at least once
    } else {
      for (std::size_t i = 0; i < klen; ++i) key += alphabet[rng() % alphabet.size()];
    }
    const unsigned long maxhits = 1 + rng() % 8;
    SCOPED_TRACE("round " + std::to_string(round) + " text " + text + " key " + key);
    for (variant v : {variant::exact, variant::ascii_case}) {
      V want = brute(v, text, key, 3);
      EXPECT_EQ(want, run(v, text, key, 1000));
      if (want.size() > maxhits) want.resize(maxhits);
      EXPECT_EQ(want, run(v, text, key, maxhits));
    }
    for (int mode = 0; mode < 4; ++mode) {
      SCOPED_TRACE(mode);
      V want = brute(variant::general, text, key, mode);
      EXPECT_EQ(want, run(variant::general, text, key, 1000, mode));
      if (want.size() > maxhits) want.resize(maxhits);
      EXPECT_EQ(want, run(variant::general, text, key, maxhits, mode));
    }
  }
}

TEST(Horspool, RecordsFoldLikeTheTrie) {
  // The record of each mode compares exactly as the trie's fold of that mode.
  for (int mode = 0; mode < 4; ++mode) {
    SCOPED_TRACE(mode);
    const funcs f = _zindBMHFuncs(mode);
    for (int a = 1; a < 256; ++a) {
      const int folded = f.lowerCase(f.noAccent(a)) & 0xFF;
      EXPECT_EQ(_morvitFoldTable(mode)[a], folded) << a;
      // The skip-table variants fold like the byte itself.
      for (int v : {f.lowerCase(a), f.upperCase(a), f.withAccent(a), f.noAccent(a)}) {
        EXPECT_EQ(_morvitFoldTable(mode)[a], _morvitFoldTable(mode)[v & 0xFF]) << a;
      }
    }
    const char a[] = "Caf\xc9x";
    const char b[] = "caf\xe9y";
    const int want = _morvitFoldTable(mode)['C'] == 'c' && _morvitFoldTable(mode)[0xC9] ==
                                                                 _morvitFoldTable(mode)[0xE9]
                         ? 0
                         : 1;
    EXPECT_EQ(want == 0, f.toComp(a, b, 4) == 0);  // only 4 bytes are compared
  }
}

}  // namespace
