// The suffix stemmer: only words that are themselves an ending are rewritten.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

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
