// The new-string cache: growth through the prime sizes, load factors, lookups, loading from a
// strings file with its refusals, and the DBM fallback.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "stridx_internal.h"
#include "stridx_test_util.h"
#include "string_cache.h"
#include "testsupport.h"

namespace {

using testsupport::scratch_dir;

// Lets cache_ptr free a cache through _zindFreeStringCache, which takes the address of the pointer
// rather than the pointer.
struct cache_deleter {
  void operator()(new_string_cache* c) const { _zindFreeStringCache(&c); }
};
using cache_ptr = std::unique_ptr<new_string_cache, cache_deleter>;

TEST(StringCache, TableGrowsOnTheInsertionAfterTheLimit) {
  scratch_dir dir;
  cache_ptr c(_zindNewStringCache(dir.path().c_str()));
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->htab, nullptr);
  EXPECT_EQ(c->dbm, nullptr);
  // A new table has 521 slots and grows at 468 entries; both limits equal the size times 0.9
  // rounded down, as 927 does for 1031 slots.
  EXPECT_EQ(c->htab->nelts, 521u);
  EXPECT_EQ(c->htab->rehash_lim, 468u);
  for (unsigned long i = 0; i < 469; ++i) {
    ASSERT_EQ(_zindAddKeyToStringCache(c.get(), ("k" + std::to_string(i)).c_str(), i + 1), 1);
    // The 468th key (i = 467) still fits in 521 slots and the 469th (i = 468) makes 1031, so
    // growth comes on the insertion that passes the limit.
    EXPECT_EQ(c->htab->nelts, i < 468 ? 521u : 1031u) << i;
  }
  // Every key survives the enlargement with its start.
  for (unsigned long i = 0; i < 469; ++i) {
    int found = 0;
    unsigned long off = 0;
    ASSERT_EQ(_zindKeyInStringCache(c.get(), ("k" + std::to_string(i)).c_str(), &found, &off), 1);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(off, i + 1);
  }
  // found and off start nonzero to show that a miss sets both to 0.
  int found = 1;
  unsigned long off = 7;
  ASSERT_EQ(_zindKeyInStringCache(c.get(), "never added", &found, &off), 1);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(off, 0u);
}

TEST(StringCache, LoadFactorSetsTheLimitWithinItsBounds) {
  scratch_dir dir;
  cache_ptr c(_zindNewStringCache(dir.path().c_str()));
  ASSERT_NE(c, nullptr);
  struct Case {
    float lf;
    int ok;
    std::size_t limit;
    const char* message;
  };
  // An accepted factor sets the limit to 521 times it, rounded down (0.5 → 260, 0.01 → 5, 0.99 →
  // 515); both bounds are inclusive, and a rejected factor returns 0 and leaves the previous
  // limit, 515.
  const Case kCases[] = {
      {0.5f, 1, 260, ""},
      {0.01f, 1, 5, ""},
      {0.99f, 1, 515, ""},
      {0.0099f, 0, 515, "set_load_factor: load factor too small (< 0.010000).\n"},
      {0.991f, 0, 515, "set_load_factor: load factor too large (> 0.990000).\n"},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.lf);
    testing::internal::CaptureStderr();
    EXPECT_EQ(_zindStringCacheLoadFactor(c.get(), k.lf), k.ok);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c->htab->rehash_lim, k.limit);
    if (*k.message != '\0') {
      EXPECT_NE(err.find(k.message), std::string::npos) << err;
    }
  }
  ASSERT_EQ(_zindStringCacheLoadFactor(c.get(), 0.5f), 1);
  for (unsigned long i = 0; i < 261; ++i) {
    ASSERT_EQ(_zindAddKeyToStringCache(c.get(), ("k" + std::to_string(i)).c_str(), i + 1), 1);
    // With the limit at 260, the 261st key (i = 260) grows the table to 1031 slots.
    EXPECT_EQ(c->htab->nelts, i < 260 ? 521u : 1031u) << i;
  }
  // A table made by enlargement uses the default factor again.
  EXPECT_EQ(c->htab->rehash_lim, 927u);
}

TEST(StringCache, LoadsTheKeysFromAnOffsetAndRestoresThePosition) {
  scratch_dir dir;
  const std::string path = dir.file("strings");
  // Offsets: old at 1, abc at 5, de at 9.
  testsupport::write_file(path, "\nold\nabc\nde\n");
  std::FILE* fp = std::fopen(path.c_str(), "r");
  ASSERT_NE(fp, nullptr);
  // The stream is left at 2, away from 0 and from the load offset, to show its position is
  // restored rather than reset.
  ASSERT_EQ(std::fseek(fp, 2, SEEK_SET), 0);
  cache_ptr c(_zindNewStringCache(dir.path().c_str()));
  // Loading starts at offset 5, so old, which lies before it, is not cached.
  ASSERT_EQ(_zindInitStringCache(c.get(), fp, 5), 1);
  EXPECT_EQ(std::ftell(fp), 2);
  std::fclose(fp);
  const struct {
    const char* key;
    int found;
    unsigned long off;
  } kWant[] = {{"abc", 1, 5}, {"de", 1, 9}, {"old", 0, 0}};
  for (const auto& w : kWant) {
    int found = -1;
    unsigned long off = 99;
    ASSERT_EQ(_zindKeyInStringCache(c.get(), w.key, &found, &off), 1);
    EXPECT_EQ(found, w.found) << w.key;
    EXPECT_EQ(off, w.off) << w.key;
  }
}

TEST(StringCache, LoadingRefusesBadStringsFiles) {
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  // The long key appears twice so each half of the message around the quoted key is checked. In
  // the empty-key text the blank line sits at offset 5 and the message reports 6.
  const Case kCases[] = {
      {"too long", "\n" + std::string(1023, 'x') + "\n", "get_key: key `"},
      {"too long", "\n" + std::string(1023, 'x') + "\n", "' is too long.\n"},
      {"no separator", "\nabc\nde", "get_key: `de' is not followed by a key separator.\n"},
      {"empty key", "\nabc\n\nde\n", "get_key: read an empty key near offset 6.\n"},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    scratch_dir dir;
    testsupport::write_file(dir.file("strings"), k.text);
    std::FILE* fp = std::fopen(dir.file("strings").c_str(), "r");
    ASSERT_NE(fp, nullptr);
    cache_ptr c(_zindNewStringCache(dir.path().c_str()));
    testing::internal::CaptureStderr();
    EXPECT_EQ(_zindInitStringCache(c.get(), fp, 1), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(k.message), std::string::npos) << err;
    // A refused load also leaves the stream where it was, here at 0.
    EXPECT_EQ(std::ftell(fp), 0);
    std::fclose(fp);
  }
  // A key of 1022 bytes is the longest accepted.
  scratch_dir dir;
  testsupport::write_file(dir.file("strings"), "\n" + std::string(1022, 'y') + "\n");
  std::FILE* fp = std::fopen(dir.file("strings").c_str(), "r");
  cache_ptr c(_zindNewStringCache(dir.path().c_str()));
  EXPECT_EQ(_zindInitStringCache(c.get(), fp, 1), 1);
  std::fclose(fp);
}

TEST(StringCache, DbmFallbackWorksAndLeavesNothingBehind) {
  scratch_dir dir;
  testsupport::write_file(dir.file("strings"), "\nabc\nde\n");
  // The forced fallback is global and applies to every cache made until it is reset, so the test
  // resets it at the end for the tests that follow.
  _zindStringCacheForceDbm(1);
  for (int round = 0; round < 2; ++round) {  // a second fallback must not find a leftover
    SCOPED_TRACE(round);
    testing::internal::CaptureStderr();
    cache_ptr c(_zindNewStringCache(dir.path().c_str()));
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(c, nullptr) << err;
    EXPECT_NE(err.find("_zindNewStringCache: can't create hash table; trying DBM file.\n"),
              std::string::npos);
    EXPECT_EQ(c->htab, nullptr);
    // The fallback keeps this database file in the directory while the cache lives.
    EXPECT_TRUE(testsupport::file_exists(dir.file("Stridx.Append.db")));
    std::FILE* fp = std::fopen(dir.file("strings").c_str(), "r");
    ASSERT_EQ(_zindInitStringCache(c.get(), fp, 1), 1);
    std::fclose(fp);
    ASSERT_EQ(_zindAddKeyToStringCache(c.get(), "fgh", 8), 1);
    ASSERT_EQ(_zindAddKeyToStringCache(c.get(), "abc", 99), 1);  // keeps the stored start
    const struct {
      const char* key;
      int found;
      unsigned long off;
    } kWant[] = {{"abc", 1, 1}, {"de", 1, 5}, {"fgh", 1, 8}, {"zz", 0, 0}};
    for (const auto& w : kWant) {
      int found = -1;
      unsigned long off = 99;
      ASSERT_EQ(_zindKeyInStringCache(c.get(), w.key, &found, &off), 1);
      EXPECT_EQ(found, w.found) << w.key;
      EXPECT_EQ(off, w.off) << w.key;
    }
    // Enough keys to overflow the database library's page cache.
    for (unsigned long i = 0; i < 30000; ++i) {
      ASSERT_EQ(_zindAddKeyToStringCache(c.get(), ("key" + std::to_string(i)).c_str(), i + 100),
                1);
    }
    for (unsigned long i = 0; i < 30000; i += 7) {
      int found = 0;
      unsigned long off = 0;
      ASSERT_EQ(_zindKeyInStringCache(c.get(), ("key" + std::to_string(i)).c_str(), &found, &off),
                1);
      ASSERT_EQ(found, 1) << i;
      ASSERT_EQ(off, i + 100);
    }
    testing::internal::CaptureStderr();
    // Without a hash table a load factor is refused with 0 and a message.
    EXPECT_EQ(_zindStringCacheLoadFactor(c.get(), 0.5f), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("value ignored -- not using hash table"),
              std::string::npos);
    // Freeing the cache removes its database file, which the second round depends on.
    c.reset();
    EXPECT_FALSE(testsupport::file_exists(dir.file("Stridx.Append.db")));
  }
  _zindStringCacheForceDbm(0);
  EXPECT_FALSE(testsupport::file_exists(dir.file("Stridx.Append.db")));
}

// Adding a key already cached keeps its first start, but loading a strings file into DBM fails on
// a key that appears twice.
TEST(StringCache, DbmLoadingRefusesARepeatedKey) {
  scratch_dir dir;
  testsupport::write_file(dir.file("strings"), "\nabc\nde\nabc\n");
  _zindStringCacheForceDbm(1);
  testing::internal::CaptureStderr();
  cache_ptr c(_zindNewStringCache(dir.path().c_str()));
  ASSERT_NE(c, nullptr);
  std::FILE* fp = std::fopen(dir.file("strings").c_str(), "r");
  // Standard error stays captured across the open and the load, so the fallback notice and the
  // refusal both land in err.
  EXPECT_EQ(_zindInitStringCache(c.get(), fp, 1), 0);
  std::fclose(fp);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("init_dbm: *** `abc' already in temporary database! ***\n"),
            std::string::npos)
      << err;
  _zindStringCacheForceDbm(0);
}

}  // namespace
