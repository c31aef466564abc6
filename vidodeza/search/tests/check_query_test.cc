// Checking fresh queries: a word that is accepted can be carried on in a continuation string.
#include <gtest/gtest.h>

#include <string>

#include "search_state.h"
#include "site_search.h"
#include "testsupport.h"

namespace {

// Reads a fixture from the search subdirectory of the build-supplied PAGESIFT_TESTDATA_DIR as a
// byte string, so a zero byte inside it survives into the word.
std::string fixture(const std::string &name) {
  return testsupport::read_file(std::string(PAGESIFT_TESTDATA_DIR) + "/search/" + name);
}

TEST(CheckQueryTest, AcceptedWordsReadBackFromTheirStatesAndOthersAreRefused) {
  const std::string zero_word = fixture("query_word_with_zero_byte");
  // Guards the refusal case below: without a zero byte in the fixture, that word would no longer
  // be one check_query must refuse.
  ASSERT_NE(zero_word.find('\0'), std::string::npos);
  struct Case {
    std::string word;
    bool accepted;
  } cases[] = {
      {"harbour", true},
      {"caf\xe9 %20", true},
      {std::string("\x01\x7f\xff", 3), true},
      {zero_word, false},
      {std::string("tide\0", 5), false},
      {"tide\nquay", false},
      {"", false},
  };
  // Every word is checked under both the exact and the substring kind, so acceptance must not
  // depend on the kind.
  for (const search_kind kind : {search_kind::exact, search_kind::substring}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(::testing::PrintToString(c.word));
      search_query q;
      q.kind = kind;
      q.words = {c.word};
      const outcome checked = check_query(&q);
      ASSERT_EQ(checked.ok(), c.accepted) << checked.message();
      if (!c.accepted) {
        EXPECT_EQ(outcome::kind::bad_input, checked.what());
        EXPECT_FALSE(checked.message().empty());
        continue;
      }
      search_kind back_kind;
      int back_mode = -1;
      std::string back_word;
      // An accepted word, written as a word state with q.case_mode, must parse back to the same
      // kind, mode and bytes; back_mode starts at -1, so a parser that never sets it fails the
      // check.
      const outcome back = parse_word_state(word_state_string(kind, q.case_mode, c.word), &back_kind, &back_mode, &back_word);
      ASSERT_TRUE(back.ok()) << back.message();
      EXPECT_EQ(back_word, c.word);
      EXPECT_EQ(back_kind, kind);
      EXPECT_EQ(back_mode, q.case_mode);
    }
  }
}

}  // namespace
