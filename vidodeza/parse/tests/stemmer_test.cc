// The suffix stemmer: only words that are themselves an ending are rewritten.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "stemmer.h"

namespace {

std::string stem(const char *word) {
  std::unique_ptr<char, decltype(&std::free)> s(stemmer(word), &std::free);
  return s ? std::string(s.get()) : std::string("<null>");
}

TEST(Stemmer, RewritesOnlyWholeWordEndings) {
  struct Case {
    const char *word;
    const char *want;
  };
  const Case cases[] = {
      // Ordinary words come back unchanged.
      {"connection", "connection"}, {"running", "running"}, {"cats", "cats"},
      {"Ing", "Ing"}, {"ance", "ance"}, {"e", "e"}, {"", ""}, {"y", "y"},
      // Not all letters: unchanged.
      {"caf\xe9", "caf\xe9"}, {"x-ray", "x-ray"}, {"r2d2", "r2d2"},
      // Rule firings.
      {"ing", "e"}, {"ed", "e"}, {"s", " "}, {"sses", "ss"}, {"ies", "i"}, {"ss", "ss"},
      {"eed", "ee"}, {"ational", "ate"}, {"tional", "tion"}, {"fulnes", " "}, {"ful", " "},
      {"ness", " "}, {"ization", "ize"}, {"ation", "ate"}, {"enci", "ence"}, {"izer", "ize"},
      {"ical", "ic"}, {"icate", "ic"}, {"ement", " "}, {"alism", "al"}, {"iveness", "ive"},
      {"biliti", "ble"}, {"eli", "e"},
      // Endings whose measure is too small stay.
      {"ment", "ment"}, {"ate", "ate"}, {"al", "al"}, {"tion", "tion"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(c.want, stem(c.word));
  }
}

TEST(Stemmer, ChangesNoWordOutsideTheKnownEndings) {
  // Every word that the engine changes is one of these; other words of the rule tables stay.
  const std::string changing[] = {
      "sses", "ies", "s", "eed", "ed", "ing", "eli", "ational", "tional", "enci", "anci",
      "izer", "abli", "alli", "entli", "ousli", "ization", "ation", "ator", "alism", "iveness",
      "fulnes", "ousness", "aliti", "iviti", "biliti", "icate", "ative", "alize", "iciti",
      "ical", "ful", "ness", "ement"};
  const char *others[] = {"ss", "at", "bl", "iz", "bb", "tt", "y", "al", "ance", "ence", "er",
                          "ic", "able", "ible", "ant", "ment", "ent", "sion", "tion", "ou",
                          "ism", "ate", "iti", "ous", "ive", "ize", "e", "ll", "stemming",
                          "Sses", "SSES"};
  for (const std::string &w : changing) {
    SCOPED_TRACE(w);
    EXPECT_NE(w, stem(w.c_str()));
  }
  for (const char *w : others) {
    SCOPED_TRACE(w);
    EXPECT_EQ(w, stem(w));
  }
}

TEST(Stemmer, WordsSaidToKeepTheirStemKeepIt) {
  // Weighting takes a word as its own stem when stem_may_change says so: every word it
  // clears must come back unchanged. All words of up to three letters from a small
  // alphabet, the rule endings with a letter around them, and odd bytes.
  std::vector<std::string> words = {"", " ", "ing", "Ing", "ational", "iveness", "ivenesss", "caf\xe9",
                                    "s-", "r2d2", std::string(8, 's'), "sses", "ousness"};
  const std::string alphabet = "aeisdgnlyAS";
  for (char a : alphabet) {
    words.emplace_back(1, a);
    for (char b : alphabet) {
      words.push_back(std::string{a, b});
      for (char c : alphabet) words.push_back(std::string{a, b, c});
    }
  }
  for (const char *ending : {"sses", "ies", "eed", "ing", "ational", "ization", "fulnes", "ement"}) {
    words.push_back(std::string("x") + ending);
    words.push_back(std::string(ending) + "x");
    words.push_back(std::string(ending).substr(1));
  }
  int may_change = 0;
  for (const std::string &w : words) {
    SCOPED_TRACE(w);
    if (stem_may_change(w.c_str())) {
      ++may_change;
    } else {
      EXPECT_EQ(w, stem(w.c_str()));
    }
  }
  // And it does not clear the words that do change.
  for (const char *w : {"s", "ing", "ed", "ies", "sses", "ational", "iveness", "ement"}) {
    EXPECT_EQ(1, stem_may_change(w)) << w;
  }
  EXPECT_GT(may_change, 0);
}

TEST(Stemmer, MeasureAndVowelTests) {
  struct Case {
    const char *word;
    int size;
    int vowel;
  };
  const Case cases[] = {
      {"", 0, 0},      {"tr", 0, 0},     {"ee", 0, 1},     {"tree", 0, 1},  {"y", 0, 0},
      {"by", 0, 1},    {"trouble", 1, 1}, {"oats", 1, 1},  {"ivy", 1, 1},   {"troubles", 2, 1},
      {"private", 2, 1}, {"oaten", 2, 1}, {"ational", 3, 1}, {"TREE", 0, 0}, {"Aat", 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(c.size, WordSize(c.word));
    EXPECT_EQ(c.vowel, ContainsVowel(c.word));
  }
}

TEST(Stemmer, RemoveAnEWantsMeasureOneWithoutCvcEnding) {
  EXPECT_EQ(1, RemoveAnE("rate"));   // measure 1, ends t-e: no cvc
  EXPECT_EQ(0, RemoveAnE("hop"));    // ends consonant-vowel-consonant
  EXPECT_EQ(1, RemoveAnE("how"));    // w does not close a cvc ending
  EXPECT_EQ(1, RemoveAnE("bay"));    // nor does y
  EXPECT_EQ(0, RemoveAnE("e"));      // measure 0
  EXPECT_EQ(0, RemoveAnE("probate"));  // measure 2
}

}  // namespace
