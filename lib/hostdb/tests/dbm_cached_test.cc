// An ndbm database opened with a page cache of its own: the same file as the ndbm interface
// makes and reads, and a key order under which a walk over the keys reads each page once.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "dbm_handle.h"
#include "testsupport.h"

#define DB_DBM_HSEARCH 1
#include <db.h>

namespace {

using hostdb::fetch_status;
using testsupport::scratch_dir;

constexpr std::size_t kCache = std::size_t{4} << 20;

DB *database_of(DBM *dbm) { return reinterpret_cast<DBC *>(dbm)->dbp; }

void put(DBM *db, std::int32_t key, std::int32_t value) {
  datum k{reinterpret_cast<char *>(&key), sizeof key};
  datum v{reinterpret_cast<char *>(&value), sizeof value};
  ASSERT_EQ(dbm_store(db, k, v, DBM_REPLACE), 0);
}

// The value under every key from 0 to n, -1 for none.
std::vector<std::int32_t> values(DBM *db, std::int32_t n) {
  std::vector<std::int32_t> out;
  for (std::int32_t key = 0; key < n; ++key) {
    int length = 0;
    std::int32_t value = -1;
    const fetch_status st = hostdb::dbm_fetch_bounded(db, &key, sizeof key, &value, sizeof value, &length);
    EXPECT_NE(st, fetch_status::failed);
    out.push_back(st == fetch_status::found ? value : -1);
  }
  return out;
}

// Page size, fill factor and number of keys, as the file's metadata gives them.
std::string layout(DBM *dbm) {
  DB *db = database_of(dbm);
  DB_HASH_STAT *st = nullptr;
  if (db->stat(db, nullptr, &st, 0) != 0) return "no stat";
  const std::string out = std::to_string(st->hash_pagesize) + " " + std::to_string(st->hash_ffactor) + " " +
                          std::to_string(st->hash_nkeys);
  std::free(st);
  return out;
}

TEST(DbmCached, WritesTheFileThatTheNdbmInterfaceReadsAndTheOtherWayRound) {
  constexpr std::int32_t kKeys = 20000;
  struct Case {
    const char *what;
    std::size_t writer_cache;  // 0: the ndbm interface's own open
    std::size_t reader_cache;
    unsigned dense = 0;  // made first by dbm_create_dense with this fill factor
  };
  for (const Case &c : {Case{"written cached, read by ndbm", kCache, 0}, Case{"written by ndbm, read cached", 0, kCache},
                        Case{"both cached", kCache, kCache}, Case{"made dense, written by ndbm", 0, kCache, 100},
                        Case{"made dense, written cached", kCache, 0, 100}}) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    const std::string name = dir.file("db");
    std::vector<std::int32_t> want(kKeys, -1);
    std::string written_layout;
    if (c.dense != 0) {
      ASSERT_TRUE(hostdb::dbm_create_dense(name.c_str(), 0664, c.dense));
    }
    {
      DBM *db = hostdb::dbm_open_path_cached(name.c_str(), O_RDWR | O_CREAT, 0664, c.writer_cache);
      ASSERT_NE(db, nullptr);
      for (std::int32_t key = 0; key < kKeys; key += 2) {
        put(db, key, key * 7);
        want[static_cast<std::size_t>(key)] = key * 7;
      }
      written_layout = layout(db);
      EXPECT_TRUE(hostdb::dbm_close_written(db));
    }
    // The file is the ndbm interface's: 4096-byte pages, fill factor 40 (or the one it was made
    // with). Made again, it stays as it is.
    EXPECT_EQ(written_layout, "4096 " + std::to_string(c.dense != 0 ? c.dense : 40) + " " + std::to_string(kKeys / 2));
    if (c.dense != 0) {
      ASSERT_TRUE(hostdb::dbm_create_dense(name.c_str(), 0664, 7));
    }
    {
      DBM *db = hostdb::dbm_open_path_cached(name.c_str(), O_RDWR, 0, c.reader_cache);
      ASSERT_NE(db, nullptr);
      EXPECT_EQ(values(db, kKeys), want);
      // Changed again through the second handle, and read once more through the first kind.
      put(db, 1, 11);
      want[1] = 11;
      EXPECT_TRUE(hostdb::dbm_close_written(db));
    }
    DBM *db = hostdb::dbm_open_path_cached(name.c_str(), O_RDONLY, 0, c.writer_cache);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(values(db, kKeys), want);
    hostdb::dbm_close_handle(db);
  }
}

TEST(DbmCached, AFetchedRecordChangesWhereItIs) {
  // Through either kind of handle: values of other sizes, a removal, and the keys around them
  // as they were.
  for (const std::size_t cache : {std::size_t{0}, kCache}) {
    SCOPED_TRACE(cache);
    scratch_dir dir;
    const std::string name = dir.file("db");
    DBM *db = hostdb::dbm_open_path_cached(name.c_str(), O_RDWR | O_CREAT, 0664, cache);
    ASSERT_NE(db, nullptr);
    for (std::int32_t key = 0; key < 3000; ++key) put(db, key, key);
    auto get = [&](std::int32_t key, std::vector<char> *got) {
      got->assign(64, 0);
      int length = 0;
      const fetch_status st = hostdb::dbm_fetch_to_change(db, &key, sizeof key, got->data(), 64, &length);
      got->resize(st == fetch_status::found ? static_cast<std::size_t>(length) : 0);
      return st;
    };
    std::vector<char> got;
    ASSERT_EQ(get(1234, &got), fetch_status::found);
    const std::string longer(40, 'x');
    ASSERT_TRUE(hostdb::dbm_replace_fetched(db, longer.data(), static_cast<int>(longer.size())));
    ASSERT_EQ(get(77, &got), fetch_status::found);
    ASSERT_TRUE(hostdb::dbm_replace_fetched(db, "ab", 2));
    ASSERT_EQ(get(500, &got), fetch_status::found);
    ASSERT_TRUE(hostdb::dbm_delete_fetched(db));
    EXPECT_TRUE(hostdb::dbm_close_written(db));

    db = hostdb::dbm_open_path_cached(name.c_str(), O_RDONLY, 0, cache);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(get(1234, &got), fetch_status::found);
    EXPECT_EQ(std::string(got.begin(), got.end()), longer);
    ASSERT_EQ(get(77, &got), fetch_status::found);
    EXPECT_EQ(std::string(got.begin(), got.end()), "ab");
    EXPECT_EQ(get(500, &got), fetch_status::absent);
    std::vector<std::int32_t> want(3000);
    std::iota(want.begin(), want.end(), 0);
    for (std::int32_t key : {77, 500, 1234}) want[static_cast<std::size_t>(key)] = -2;
    std::vector<std::int32_t> now = values(db, 3000);
    for (std::int32_t key : {77, 500, 1234}) now[static_cast<std::size_t>(key)] = -2;
    EXPECT_EQ(now, want);
    hostdb::dbm_close_handle(db);
  }
}

TEST(DbmCached, OpeningAMissingDatabaseWithoutCreatingItFails) {
  scratch_dir dir;
  const std::string name = dir.file("none");
  EXPECT_EQ(hostdb::dbm_open_path_cached(name.c_str(), O_RDONLY, 0, kCache), nullptr);
  EXPECT_EQ(hostdb::dbm_open_path_cached(name.c_str(), O_RDWR, 0, kCache), nullptr);
}

// Fetching every key of a database many times the cache's size, in the key order, reads each
// page about once; in another order, nearly every fetch reads a page.
TEST(DbmCached, TheKeyOrderReadsEachPageOnce) {
  scratch_dir dir;
  const std::string name = dir.file("db");
  constexpr std::int32_t kKeys = 60000;
  {
    DBM *db = hostdb::dbm_open_path(name.c_str(), O_RDWR | O_CREAT, 0664);
    ASSERT_NE(db, nullptr);
    for (std::int32_t key = 0; key < kKeys; ++key) put(db, key, key);
    EXPECT_TRUE(hostdb::dbm_close_written(db));
  }
  std::vector<std::int32_t> in_order(kKeys);
  std::iota(in_order.begin(), in_order.end(), 0);
  std::sort(in_order.begin(), in_order.end(), [](std::int32_t a, std::int32_t b) {
    return hostdb::dbm_key_order(&a, sizeof a) < hostdb::dbm_key_order(&b, sizeof b);
  });
  std::vector<std::int32_t> shuffled(in_order);
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));

  // Pages read from the file while fetching `keys` through a cache of 64 KiB (16 pages).
  auto pages_read = [&](const std::vector<std::int32_t> &keys, std::size_t *pages) {
    DBM *db = hostdb::dbm_open_path_cached(name.c_str(), O_RDONLY, 0, std::size_t{64} << 10);
    EXPECT_NE(db, nullptr);
    if (db == nullptr) return std::uintmax_t{0};
    DB *d = database_of(db);
    DB_HASH_STAT *hs = nullptr;
    EXPECT_EQ(d->stat(d, nullptr, &hs, DB_FAST_STAT), 0);
    *pages = hs == nullptr ? 0 : hs->hash_buckets;
    std::free(hs);
    for (std::int32_t key : keys) {
      int length = 0;
      std::int32_t value = -1;
      EXPECT_EQ(hostdb::dbm_fetch_bounded(db, &key, sizeof key, &value, sizeof value, &length), fetch_status::found);
      EXPECT_EQ(value, key);
    }
    DB_MPOOL_STAT *ms = nullptr;
    DB_ENV *env = d->get_env(d);
    EXPECT_EQ(env->memp_stat(env, &ms, nullptr, 0), 0);
    const std::uintmax_t misses = ms == nullptr ? 0 : ms->st_cache_miss;
    std::free(ms);
    hostdb::dbm_close_handle(db);
    return misses;
  };
  std::size_t buckets = 0;
  const std::uintmax_t ordered = pages_read(in_order, &buckets);
  const std::uintmax_t random = pages_read(shuffled, &buckets);
  ASSERT_GT(buckets, 1000u);
  EXPECT_LE(ordered, buckets + buckets / 10);
  EXPECT_GT(random, 10 * buckets);
}

}  // namespace
