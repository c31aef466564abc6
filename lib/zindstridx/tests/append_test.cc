// Appending keys: starts of new and existing keys, exact uniqueness, refusals, the statistics
// lines, and appending after a build (the index is consulted) or in a later open (the cache
// is loaded from the unindexed keys).
#include <gtest/gtest.h>

#include <string>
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

}  // namespace
