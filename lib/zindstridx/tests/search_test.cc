// Searches on small databases: where matches come from (unindexed text, index), how batches
// continue, state strings, fetching keys, and the regressions of the continuation point and
// of accented letters in the unindexed text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "stridx_test_util.h"
#include "testsupport.h"

namespace {

using testsupport::scratch_dir;
using stridx_test::handle_ptr;
using stridx_test::render;

// Runs an exact search with room for maxhits starts and returns only the nhits filled in; a call
// failure is recorded but still yields a vector.
std::vector<unsigned long> exact(zind_stridx_handle* h, const std::string& key, int mode,
                                 unsigned long maxhits = 100) {
  std::vector<unsigned long> start(maxhits);
  unsigned long nhits = 0;
  EXPECT_EQ(zindSearchExact(h, key.c_str(), mode, maxhits, &nhits, start.data()), 1);
  start.resize(nhits);
  return start;
}

// Fetches the next batch of the handle's current search; an empty result marks its end.
std::vector<unsigned long> more(zind_stridx_handle* h, unsigned long maxhits) {
  std::vector<unsigned long> start(maxhits);
  unsigned long nhits = 0;
  EXPECT_EQ(zindGetMoreMatches(h, maxhits, &nhits, start.data()), 1);
  start.resize(nhits);
  return start;
}

// Returns the key text at offset, freeing the library's buffer with free, or the marker <fail>
// when zindGetString returns 0.
std::string get_string(zind_stridx_handle* h, long offset) {
  char* s = nullptr;
  if (!zindGetString(h, offset, &s)) return "<fail>";
  std::string out(s);
  std::free(s);
  return out;
}

TEST(Search, ContinuationFindsTheKeyRightAfterTheLastMatch) {
  // abc at 1, ABC at 5: both match abc in mode CiAs.
  for (bool built : {false, true}) {
    SCOPED_TRACE(built ? "indexed" : "unindexed");
    scratch_dir dir;
    stridx_test::create_db(dir.path(), STRIDX_WORDS, {"abc", "ABC"});
    if (built) {
      ASSERT_TRUE(stridx_test::build_index(dir.path()));
    }
    handle_ptr h = stridx_test::open_search(dir.path());
    ASSERT_NE(h, nullptr);
    // Batch size 1 forces the second match through the continuation, in both the unindexed and the
    // indexed case; the results are sorted since only the set is asserted.
    std::vector<unsigned long> all = exact(h.get(), "abc", 1, 1);
    ASSERT_EQ(all.size(), 1u);
    for (std::vector<unsigned long> b = more(h.get(), 1); !b.empty(); b = more(h.get(), 1)) {
      all.insert(all.end(), b.begin(), b.end());
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(render(all), "1,5");
  }
}

TEST(Search, ContinuationOfAWordsSubstringSearchKeepsTheNextKey) {
  scratch_dir dir;
  // Offsets: abc 1, abd 5, xab 9, ab 13. The expected 1,5,13, in this order and unsorted, leaves
  // out xab and requires the continuation after the hit at 5 to still reach ab.
  stridx_test::create_db(dir.path(), STRIDX_WORDS, {"abc", "abd", "xab", "ab"});
  handle_ptr h = stridx_test::open_search(dir.path());
  ASSERT_NE(h, nullptr);
  unsigned long start[1];
  unsigned long nhits = 0;
  ASSERT_EQ(zindSearchSub(h.get(), "ab", 3, 1, &nhits, start), 1);
  std::vector<unsigned long> all(start, start + nhits);
  for (std::vector<unsigned long> b = more(h.get(), 1); !b.empty(); b = more(h.get(), 1)) {
    all.insert(all.end(), b.begin(), b.end());
  }
  EXPECT_EQ(render(all), "1,5,13");
}

TEST(Search, AccentedCapitalIsFoundInEveryPlace) {
  // CAFÉ with 0xC9, searched as café with 0xE9 in mode CiAs.
  const std::string upper = "CAF\xC9";
  const std::string lower = "caf\xE9";
  for (int type : {STRIDX_CHARS, STRIDX_WORDS}) {
    SCOPED_TRACE(type);
    scratch_dir dir;
    // Offsets: cafe 1, the capital key 6. Mode 1 finds only the capital key, mode 0 also finds
    // cafe, mode 3 neither; the same answers are required before and after the build.
    stridx_test::create_db(dir.path(), type, {"cafe", upper});
    {
      handle_ptr h = stridx_test::open_search(dir.path());
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(render(exact(h.get(), lower, 1)), "6");
      EXPECT_EQ(render(exact(h.get(), lower, 0)), "1,6");
      EXPECT_EQ(render(exact(h.get(), lower, 3)), "");
    }
    ASSERT_TRUE(stridx_test::build_index(dir.path()));
    {
      handle_ptr h = stridx_test::open_search(dir.path());
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(render(exact(h.get(), lower, 1)), "6");
      EXPECT_EQ(render(exact(h.get(), lower, 0)), "1,6");
      EXPECT_EQ(render(exact(h.get(), lower, 3)), "");
    }
  }
}

TEST(Search, UnindexedMatchesComeFirstThenTheIndex) {
  scratch_dir dir;
  stridx_test::create_db(dir.path(), STRIDX_CHARS, {"abc", "xabx"});
  ASSERT_TRUE(stridx_test::build_index(dir.path()));
  // Offsets: abc 1 and xabx 5 are indexed; ab 10 and zzab 13 follow the split unindexed.
  stridx_test::append_keys(dir.path(), {"ab", "zzab"});  // at 10 and 13
  handle_ptr h = stridx_test::open_search(dir.path());
  ASSERT_NE(h, nullptr);
  unsigned long start[1];
  unsigned long nhits = 0;
  ASSERT_EQ(zindSearchSub(h.get(), "ab", 3, 1, &nhits, start), 1);
  ASSERT_EQ(nhits, 1u);
  EXPECT_EQ(start[0], 10u);
  EXPECT_EQ(h->pState, nullptr);  // maxhits 1 stops before the index
  // The next batch finishes the unindexed text with 13 and then starts the index with 1; xabx at 5
  // comes in the batch after, and then the search is exhausted.
  EXPECT_EQ(render(more(h.get(), 2)), "13,1");
  EXPECT_EQ(render(more(h.get(), 5)), "5");
  EXPECT_EQ(render(more(h.get(), 5)), "");
}

TEST(Search, SubstringReportsAKeyOncePerBatch) {
  for (bool built : {false, true}) {
    SCOPED_TRACE(built);
    scratch_dir dir;
    // abab holds ab twice but its start 1 appears once in the batch; cab starts at 6.
    stridx_test::create_db(dir.path(), STRIDX_CHARS, {"abab", "cab"});
    if (built) {
      ASSERT_TRUE(stridx_test::build_index(dir.path()));
    }
    handle_ptr h = stridx_test::open_search(dir.path());
    unsigned long start[10];
    unsigned long nhits = 0;
    ASSERT_EQ(zindSearchSub(h.get(), "ab", 3, 10, &nhits, start), 1);
    std::vector<unsigned long> got(start, start + nhits);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(render(got), "1,6");
  }
}

TEST(Search, EmptyKeyAndNoMatchSucceedWithNothing) {
  scratch_dir dir;
  stridx_test::create_db(dir.path(), STRIDX_WORDS, {"abc"});
  ASSERT_TRUE(stridx_test::build_index(dir.path()));
  stridx_test::append_keys(dir.path(), {"de"});
  handle_ptr h = stridx_test::open_search(dir.path());
  // Offsets: abc 1 indexed, de 5 appended. An empty key, an absent key, a mere prefix and text
  // spanning the newline all succeed with no hits, while de is found unindexed and ABC through the
  // index.
  EXPECT_EQ(render(exact(h.get(), "", 1)), "");
  EXPECT_EQ(render(exact(h.get(), "zz", 1)), "");
  EXPECT_EQ(render(exact(h.get(), "ab", 1)), "");
  EXPECT_EQ(render(exact(h.get(), "abc\nde", 1)), "");
  EXPECT_EQ(render(exact(h.get(), "de", 1)), "5");
  EXPECT_EQ(render(exact(h.get(), "ABC", 1)), "1");
}

TEST(Search, LongKeysDifferingAtTheirEndAreTold) {
  const std::string stem(700, 'q');
  for (int type : {STRIDX_CHARS, STRIDX_WORDS}) {
    SCOPED_TRACE(type);
    scratch_dir dir;
    // The keys share a 700-byte stem, so only their last byte, or their length, tells them apart:
    // mode 1 matches stem plus B only to the b key, mode 3 matches the bare stem only to itself.
    auto starts = stridx_test::create_db(dir.path(), type, {stem + "a", stem + "b", stem});
    ASSERT_TRUE(stridx_test::build_index(dir.path()));
    handle_ptr h = stridx_test::open_search(dir.path());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(render(exact(h.get(), stem + "B", 1)), std::to_string(starts[1]));
    EXPECT_EQ(render(exact(h.get(), stem, 3)), std::to_string(starts[2]));
    EXPECT_EQ(render(exact(h.get(), stem + "c", 0)), "");
    EXPECT_EQ(get_string(h.get(), static_cast<long>(starts[1])), stem + "b");
  }
}

TEST(Search, GetStringReadsKeysBelowAndBeyondTheSplit) {
  scratch_dir dir;
  // Text is a newline, abc at 1, de at 5, then fgh appended at 8, for a size of 12.
  stridx_test::create_db(dir.path(), STRIDX_WORDS, {"abc", "de"});
  ASSERT_TRUE(stridx_test::build_index(dir.path()));
  stridx_test::append_keys(dir.path(), {"fgh"});
  handle_ptr h = stridx_test::open_search(dir.path());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(get_string(h.get(), 1), "abc");
  EXPECT_EQ(get_string(h.get(), 5), "de");
  EXPECT_EQ(get_string(h.get(), 8), "fgh");
  // An offset inside a key reads from there to the key's end.
  EXPECT_EQ(get_string(h.get(), 9), "gh");
  testing::internal::CaptureStderr();
  // 12 is the file size, 0 the leading newline and -3 negative; all fail, and the message for 12
  // names the offset.
  EXPECT_EQ(get_string(h.get(), 12), "<fail>");
  EXPECT_EQ(get_string(h.get(), 0), "<fail>");
  EXPECT_EQ(get_string(h.get(), -3), "<fail>");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("zindGetString: bad string offset `12'.\n"), std::string::npos) << err;
}

TEST(Search, StateStringCarriesAKeyWithBlanksIntoAnotherHandle) {
  for (bool built : {false, true}) {
    SCOPED_TRACE(built);
    scratch_dir dir;
    // Offsets: a b 1, A B 5, a B% 9, x 13; mode 0 matches the first two.
    stridx_test::create_db(dir.path(), STRIDX_WORDS, {"a b", "A B", "a B%", "x"});
    if (built) {
      ASSERT_TRUE(stridx_test::build_index(dir.path()));
    }
    handle_ptr h = stridx_test::open_search(dir.path());
    handle_ptr g = stridx_test::open_search(dir.path());
    ASSERT_NE(h, nullptr);
    ASSERT_NE(g, nullptr);
    std::vector<unsigned long> all = exact(h.get(), "a b", 0, 1);
    char* state = nullptr;
    // The state taken after one hit on h must restore the key with its blank, the search type and
    // the mode on g, and g's continuation must deliver the remaining match.
    ASSERT_EQ(zindGetStateString(h.get(), &state), 1);
    ASSERT_EQ(zindSetStateFromString(g.get(), state), 1) << state;
    std::free(state);
    EXPECT_STREQ(g->key, "a b");
    EXPECT_EQ(g->srchType, SRCH_EXACT);
    EXPECT_EQ(g->caseAccentSens, 0);
    for (std::vector<unsigned long> b = more(g.get(), 1); !b.empty(); b = more(g.get(), 1)) {
      all.insert(all.end(), b.begin(), b.end());
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(render(all), "1,5");
  }
}

TEST(Search, BadStateStringsAreRefused) {
  scratch_dir dir;
  stridx_test::create_db(dir.path(), STRIDX_WORDS, {"abc"});
  handle_ptr h = stridx_test::open_search(dir.path());
  struct Case {
    const char* state;
    const char* message;
  };
  // Refused: an empty string, text ending before the key, an unknown type letter, altered numbers
  // and trailing text after the key; each leaves srchType at SRCH_UNSET.
  const Case kCases[] = {
      {"", "zindSetStateFromString: invalid state before key.\n"},
      {"0 0 E", "zindSetStateFromString: invalid state before key.\n"},
      {"0 0 Q 1 abc", "setSearchTypeFromChar: unknown search type `Q'.\n"},
      {"0 0 E 7 abc", "zindSetStateFromString: invalid state before key.\n"},
      {"0 999 E 1 abc", "zindSetStateFromString: invalid state before key.\n"},
      {"0 0 E 1 abc garbage", "morvitSetStateFromString"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.state);
    testing::internal::CaptureStderr();
    EXPECT_EQ(zindSetStateFromString(h.get(), c.state), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(h->srchType, SRCH_UNSET);
  }
  // With no search type set, the handle cannot produce a state string either.
  char* state = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(zindGetStateString(h.get(), &state), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("getSearchTypeChar: invalid search type"),
            std::string::npos);
}

TEST(Search, RegexSearchesEveryKeyInFileOrder) {
  scratch_dir dir;
  stridx_test::create_db(dir.path(), STRIDX_CHARS, {"abc", "ab", "cab", "abd"});
  ASSERT_TRUE(stridx_test::build_index(dir.path()));
  handle_ptr h = stridx_test::open_search(dir.path());
  unsigned long start[10];
  unsigned long nhits = 0;
  // Even with an index built, regex searches scan keys in file order: abc 1, ab 5, cab 8, abd 12.
  ASSERT_EQ(zindSearchRegex(h.get(), "^ab", 0, 10, &nhits, start), 1);
  EXPECT_EQ(render(std::vector<unsigned long>(start, start + nhits)), "1,5,12");
  ASSERT_EQ(zindSearchRegex(h.get(), "x*", 0, 2, &nhits, start), 1);  // matches every key
  EXPECT_EQ(render(std::vector<unsigned long>(start, start + nhits)), "1,5");
  // x* matches empty text in every key; after 1 and 5 the continuation yields 8 and 12, then
  // nothing.
  EXPECT_EQ(render(more(h.get(), 10)), "8,12");
  EXPECT_EQ(render(more(h.get(), 10)), "");
}

}  // namespace
