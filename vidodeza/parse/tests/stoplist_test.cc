// The stop list: loading the file and case-insensitive lookup.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "content_util.h"
#include "stoplist.h"
#include "testsupport.h"

namespace {

// stoplist_keyword takes the address of a char pointer, as a bsearch-style key; the pointer comes
// from word's buffer and is valid only while word lives.
bool stopped(const std::string &word) {
  const char *p = word.c_str();
  return stoplist_keyword(&p) != 0;
}

TEST(Stoplist, MatchesWordsIgnoringCase) {
  testsupport::scratch_dir dir;
  ASSERT_EQ(0, stoplist_load(dir.write("stoplist", "the\nAnd\nof\nzebra\nan\n").c_str()));
  struct Case {
    const char *word;
    bool stopped;
  };
  // "ZEBRAS" shows that a listed word does not stop a longer word that begins with it, and "" is
  // not stopped even though it prefixes every entry.
  const Case cases[] = {{"The", true},  {"THE", true}, {"and", true}, {"Of", true},
                        {"zebra", true}, {"an", true}, {"a", false},  {"them", false},
                        {"", false},     {"ZEBRAS", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(c.stopped, stopped(c.word));
  }
}

TEST(Stoplist, RemovesOnlyALineEndThatIsThere) {
  // Before the mend a carriage return stayed in the word and the last line lost its last
  // letter.
  testsupport::scratch_dir dir;
  ASSERT_EQ(0, stoplist_load(dir.write("stoplist", "crlf\r\nplain\nlast").c_str()));
  EXPECT_TRUE(stopped("crlf"));
  EXPECT_TRUE(stopped("plain"));
  EXPECT_TRUE(stopped("last"));
  EXPECT_FALSE(stopped("las"));
  EXPECT_FALSE(stopped("crlf\r"));
}

TEST(Stoplist, ReadsLongLinesInPiecesOf79) {
  testsupport::scratch_dir dir;
  // A 100-byte line is read as a piece of 79 'a' and then a piece of 21 'b', each a word of its
  // own; the whole line is not a word.
  const std::string line = std::string(79, 'a') + std::string(21, 'b');
  ASSERT_EQ(0, stoplist_load(dir.write("stoplist", line + "\nword with blanks\n").c_str()));
  EXPECT_TRUE(stopped(std::string(79, 'a')));
  EXPECT_TRUE(stopped(std::string(21, 'b')));
  EXPECT_FALSE(stopped(line));
  // Blanks inside a line stay part of the word.
  EXPECT_TRUE(stopped("word with blanks"));
  EXPECT_FALSE(stopped("word"));
}

TEST(Stoplist, MissingFileFiltersNothing) {
  testsupport::scratch_dir dir;
  // A missing file gives 1 and leaves an empty list, so nothing is stopped, and a null word gives
  // 0.
  EXPECT_EQ(1, stoplist_load((dir.path() + "/none").c_str()));
  EXPECT_FALSE(stopped("the"));
  const char *null_word = nullptr;
  EXPECT_EQ(0, stoplist_keyword(&null_word));
}

TEST(Stoplist, SetupReadsTheHomeStopList) {
  // A user that does not exist has the home directory ".".
  testsupport::scratch_dir dir;
  dir.write("etc/stoplist", "home\n");
  ASSERT_EQ(0, setenv("ZIND_USER", "no-such-user-for-content-tests", 1));
  // The process moves into the scratch directory, so the home "." of the unknown user resolves
  // there and etc/stoplist is found.
  ASSERT_EQ(0, chdir(dir.path().c_str()));
  EXPECT_EQ(0, stoplist_setup());
  EXPECT_TRUE(stopped("HOME"));
}

TEST(Stoplist, StrcompComparesThePointedWords) {
  const char *a = "Apple";
  const char *b = "apple";
  const char *c = "banana";
  // strcomp compares through pointers to char pointers, the form qsort and bsearch pass; case is
  // ignored, so "Apple" equals "apple".
  EXPECT_EQ(0, strcomp(&a, &b));
  EXPECT_LT(strcomp(&a, &c), 0);
  EXPECT_GT(strcomp(&c, &b), 0);
}

}  // namespace
