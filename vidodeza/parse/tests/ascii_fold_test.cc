// ASCII case folding: the folded hash and comparison treat exactly the ASCII letters' cases
// alike.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "ascii_fold.h"

namespace {

TEST(AsciiFold, HashAndEqualityIgnoreTheCaseOfLettersOnly) {
  std::mt19937 rng(20261215);
  const std::string alphabet = "aZqM09-_[{@`\xc9\xe9~";
  for (std::size_t len = 0; len <= 33; ++len) {
    std::string s;
    for (std::size_t i = 0; i < len; ++i) s += alphabet[rng() % alphabet.size()];
    std::string flipped = s;
    for (char &c : flipped) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    std::size_t n = 99;
    std::size_t flipped_n = 99;
    EXPECT_EQ(ascii_folded_hash(s.c_str(), &n), ascii_folded_hash(flipped.c_str(), &flipped_n)) << s;
    EXPECT_EQ(len, n);
    EXPECT_EQ(len, flipped_n);
    EXPECT_TRUE(ascii_equal_folded(s.data(), flipped.data(), len)) << s;
    EXPECT_TRUE(ascii_same_key(s.data(), len, flipped.data(), len)) << s;
    if (len > 0) {
      EXPECT_FALSE(ascii_same_key(s.data(), len, flipped.data(), len - 1)) << s;
    }
  }
  // Bytes one case bit apart that are not letters stay apart.
  EXPECT_FALSE(ascii_equal_folded("a[b@", "a{b`", 4));
  EXPECT_FALSE(ascii_equal_folded("\xc9t\xc9", "\xe9t\xe9", 3));
  EXPECT_FALSE(ascii_same_key("a[b@", 4, "A{b`", 4));
  std::size_t n = 0;
  EXPECT_NE(ascii_folded_hash("a[b@", &n), ascii_folded_hash("a{b`", &n));
}

}  // namespace
