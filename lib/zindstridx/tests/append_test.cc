// Appending keys: starts of new and existing keys, exact uniqueness, refusals, the statistics
// lines, and appending after a build (the index is consulted) or in a later open (the cache
// is loaded from the unindexed keys).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "stridx_test_util.h"
#include "string_cache.h"
#include "testsupport.h"

namespace {

using testsupport::scratch_dir;
using testsupport::read_file;

TEST(Append, NewAndExistingKeysGetTheirStarts) {
  scratch_dir dir;
  auto starts = stridx_test::create_db(dir.path(), STRIDX_CHARS, {"abc", "de", "abc", "Abc"});
  EXPECT_EQ(stridx_test::render(starts), "1,5,1,8");
  EXPECT_EQ(read_file(dir.file("Stridx.Strings")), "\nabc\nde\nAbc\n");
}

TEST(Append, RefusedKeysCountNothing) {
  scratch_dir dir;
  auto h = stridx_test::new_handle();
  ASSERT_EQ(zindCreateStrIdx(h.get(), dir.path().c_str(), STRIDX_WORDS), 1);
  struct Case {
    const char* key;
    const char* message;
  };
  const Case kCases[] = {
      {"", "zindAppendKey: key is the empty string!\n"},
      {"ab\ncd", "zindAppendKey: error -- key `ab\ncd' contains the key separator!\n"},
      {"\n", "contains the key separator!\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.key);
    unsigned long start = 77;
    testing::internal::CaptureStderr();
    EXPECT_EQ(zindAppendKey(h.get(), c.key, &start), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
  EXPECT_EQ(h->numKeysProcessed, 0);
  EXPECT_EQ(h->numNewKeysAdded, 0);
  testing::internal::CaptureStderr();
  zindPrintStats(h.get());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "pagesift: no keys were processed.\n");
}

TEST(Append, StatisticsReportNewAndExistingKeys) {
  scratch_dir dir;
  auto h = stridx_test::new_handle();
  ASSERT_EQ(zindCreateStrIdx(h.get(), dir.path().c_str(), STRIDX_CHARS), 1);
  unsigned long s = 0;
  for (const char* k : {"abc", "de", "abc"}) ASSERT_EQ(zindAppendKey(h.get(), k, &s), 1);
  testing::internal::CaptureStderr();
  zindPrintStats(h.get());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "pagesift: processed 3 keys.\n"
            "pagesift: 2 (66.7%) were new, 1 (33.3%) already existed.\n");
}

TEST(Append, LaterOpensFindKeysInTheCacheAndInTheIndex) {
  for (int type : {STRIDX_CHARS, STRIDX_WORDS}) {
    SCOPED_TRACE(type);
    scratch_dir dir;
    stridx_test::create_db(dir.path(), type, {"abc", "de"});
    // Unindexed keys come back from the cache loaded at the open.
    EXPECT_EQ(stridx_test::render(stridx_test::append_keys(dir.path(), {"de", "fgh", "abc"})),
              "5,8,1");
    ASSERT_TRUE(stridx_test::build_index(dir.path()));
    // Indexed keys come back from an exact, case- and accent-sensitive search of the index;
    // a case variant is a new key.
    EXPECT_EQ(stridx_test::render(
                  stridx_test::append_keys(dir.path(), {"fgh", "FGH", "abc", "ijk", "FGH"})),
              "8,12,1,16,12");
    EXPECT_EQ(stridx_test::render(stridx_test::append_keys(dir.path(), {"ijk", "de", "FGH"})),
              "16,5,12");
    EXPECT_EQ(read_file(dir.file("Stridx.Strings")), "\nabc\nde\nfgh\nFGH\nijk\n");
  }
}

TEST(Append, OverLongUnindexedKeyStopsLaterAppendOpens) {
  scratch_dir dir;
  const std::string long_key(1023, 'q');
  stridx_test::create_db(dir.path(), STRIDX_WORDS, {"abc", long_key});
  auto h = stridx_test::new_handle();
  testing::internal::CaptureStderr();
  EXPECT_EQ(zindOpenStrIdx(h.get(), dir.path().c_str(), STRIDX_APPEND), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("' is too long.\n"), std::string::npos) << err;
  EXPECT_NE(err.find("open_append: can't initialize new strings cache.\n"), std::string::npos);
  // Once built, the key lies below the split and appending works again.
  ASSERT_TRUE(stridx_test::build_index(dir.path()));
  EXPECT_EQ(stridx_test::render(stridx_test::append_keys(dir.path(), {long_key, "x"})),
            "5,1029");
}

// The unindexed keys are loaded whole: a key of 1022 bytes (the longest one) is found again;
// a longer key, a last key without its separator, an empty key or a zero byte in a key makes
// the open fail.
TEST(Append, TheCacheTakesOnlyWholeKeysOfTheStringsFile) {
  struct Case {
    std::string tail;     // the strings file after "\nabc\n"
    const char* message;  // nullptr: the open succeeds
  };
  const Case kCases[] = {
      {std::string(1022, 'k') + "\nde\n", nullptr},
      {std::string(1023, 'k') + "\nde\n", "' is too long.\n"},
      {"de\nfg", "`fg' is not followed by a key separator.\n"},
      {"de\n\nfg\n", "read an empty key near offset 9.\n"},
      {std::string("de\nf\0g\n", 7), "`f' is not followed by a key separator.\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.tail.substr(0, 20));
    scratch_dir dir;
    stridx_test::create_db(dir.path(), STRIDX_CHARS, {"abc"});
    testsupport::write_file(dir.file("Stridx.Strings"), "\nabc\n" + c.tail);
    auto h = stridx_test::new_handle();
    testing::internal::CaptureStderr();
    const int opened = zindOpenStrIdx(h.get(), dir.path().c_str(), STRIDX_APPEND);
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.message != nullptr) {
      EXPECT_EQ(opened, 0);
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
      continue;
    }
    ASSERT_EQ(opened, 1) << err;
    unsigned long start = 0;
    ASSERT_EQ(zindAppendKey(h.get(), c.tail.substr(0, 1022).c_str(), &start), 1);
    EXPECT_EQ(start, 5u);
    ASSERT_EQ(zindAppendKey(h.get(), "de", &start), 1);
    EXPECT_EQ(start, 5u + 1023);
    ASSERT_EQ(zindAppendKey(h.get(), "abc", &start), 1);
    EXPECT_EQ(start, 1u);
  }
}

TEST(Append, DbmFallbackAppendsTheSame) {
  scratch_dir dir;
  stridx_test::create_db(dir.path(), STRIDX_CHARS, {"abc", "de"});
  _zindStringCacheForceDbm(1);
  testing::internal::CaptureStderr();
  auto starts = stridx_test::append_keys(dir.path(), {"de", "fgh", "abc", "fgh"});
  testing::internal::GetCapturedStderr();
  _zindStringCacheForceDbm(0);
  EXPECT_EQ(stridx_test::render(starts), "5,8,1,8");
  EXPECT_FALSE(testsupport::file_exists(dir.file("Stridx.Append.db")));
}

// Many keys at once give the starts, the strings file and the counts of one key after the other:
// keys repeated within the batch, keys of earlier opens, enough new keys to enlarge the cache's
// table in the middle of the batch, and with an index, or with the DBM fallback.
TEST(Append, ManyKeysAtOnceAsOneAfterTheOther) {
  std::vector<std::string> keys;
  for (int i = 0; i < 3000; ++i) {
    keys.push_back("k" + std::to_string(i % 1700));  // the last 1300 come again
    if (i % 7 == 0) keys.push_back("abc");
    if (i % 11 == 0) keys.push_back("K" + std::to_string(i));
  }
  enum class before { fresh, cached, indexed, dbm };
  struct Case {
    const char* what;
    before state;
  };
  for (const Case& c : {Case{"a new database", before::fresh}, Case{"the keys of an earlier open", before::cached},
                        Case{"an index", before::indexed}, Case{"the DBM fallback", before::dbm}}) {
    SCOPED_TRACE(c.what);
    scratch_dir one_by_one;
    scratch_dir at_once;
    std::vector<unsigned long> want;
    std::vector<unsigned long> got;
    long processed[2] = {0, 0};
    long added[2] = {0, 0};
    for (int pass = 0; pass < 2; ++pass) {
      const std::string dir = pass == 0 ? one_by_one.path() : at_once.path();
      auto h = stridx_test::new_handle();
      if (c.state == before::fresh) {
        ASSERT_EQ(zindCreateStrIdx(h.get(), dir.c_str(), STRIDX_CHARS), 1);
      } else {
        stridx_test::create_db(dir, STRIDX_CHARS, {"de", "k5", "abc"});
        if (c.state == before::indexed) {
          ASSERT_TRUE(stridx_test::build_index(dir));
        }
        _zindStringCacheForceDbm(c.state == before::dbm ? 1 : 0);
        testing::internal::CaptureStderr();
        const int opened = zindOpenStrIdx(h.get(), dir.c_str(), STRIDX_APPEND);
        testing::internal::GetCapturedStderr();
        _zindStringCacheForceDbm(0);
        ASSERT_EQ(opened, 1);
      }
      std::vector<unsigned long>& starts = pass == 0 ? want : got;
      starts.assign(keys.size(), 0);
      if (pass == 0) {
        for (std::size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(zindAppendKey(h.get(), keys[i].c_str(), &starts[i]), 1);
      } else {
        // In batches of uneven sizes, as a caller hands them.
        const std::vector<std::string_view> views(keys.begin(), keys.end());
        for (std::size_t at = 0, n = 1; at < views.size(); at += n, n = n * 3 + 1) {
          n = std::min(n, views.size() - at);
          ASSERT_EQ(zindAppendKeys(h.get(), views.data() + at, n, starts.data() + at), n);
        }
      }
      processed[pass] = h->numKeysProcessed;
      added[pass] = h->numNewKeysAdded;
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(processed[1], processed[0]);
    EXPECT_EQ(added[1], added[0]);
    EXPECT_EQ(read_file(at_once.file("Stridx.Strings")), read_file(one_by_one.file("Stridx.Strings")));
  }
}

TEST(Append, ManyKeysAtOnceStopAtARefusedKey) {
  struct Case {
    std::vector<std::string_view> keys;
    std::size_t appended;
    const char* message;
  };
  using namespace std::string_view_literals;
  const Case kCases[] = {
      {{"a"sv, ""sv, "b"sv}, 1, "key is the empty string!\n"},
      {{"ab\ncd"sv}, 0, "contains the key separator"},
      {{"x"sv, "y"sv, "a\0b"sv}, 2, "a zero byte"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.message);
    scratch_dir dir;
    auto h = stridx_test::new_handle();
    ASSERT_EQ(zindCreateStrIdx(h.get(), dir.path().c_str(), STRIDX_CHARS), 1);
    std::vector<unsigned long> starts(c.keys.size(), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(zindAppendKeys(h.get(), c.keys.data(), c.keys.size(), starts.data()), c.appended);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(h->numNewKeysAdded, static_cast<long>(c.appended));
  }
}

}  // namespace
