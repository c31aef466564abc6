// Cached reading of a read-only start database: the same answers as the DBM handle, and a
// cached handle that never outlives the opening it was made for.
#include <fcntl.h>

#include <string>
#include <vector>

#include "start_db_cache.h"
#include "startdb_test_util.h"

namespace {

class StartDbCache : public SuiteHome {
 protected:
  void TearDown() override {
    close_start_dbs(&start_db_, nullptr);
    SuiteHome::TearDown();
  }

  // Stores raw s16 values under the keyword, bypassing the library's checks.
  void put_raw(int start, const std::vector<s16> &values) {
    const s32 key = start;
    ASSERT_EQ(put_dbm_entry(&key, 4, values.data(), static_cast<int>(values.size() * 2), &start_db_, 1), A_OK);
  }

  // Every keyword's count and list, one line each.
  std::string answers(int from, int to) {
    std::string out;
    std::vector<host_table_index_t> list(kIndexListSize);
    for (int start = from; start < to; ++start) {
      int count = -1;
      int n = -1;
      EXPECT_EQ(count_index_start_dbs(&start_db_, start, &count), A_OK);
      list.assign(kIndexListSize, 77);
      EXPECT_EQ(get_index_start_dbs(&start_db_, start, list.data(), &n), A_OK);
      out += std::to_string(start) + ": " + std::to_string(count) + " [" + render(list.data(), n) + "] " +
             std::to_string(list[static_cast<std::size_t>(n)]) + "\n";
    }
    return out;
  }

  int count_of(int start) {
    int n = -1;
    EXPECT_EQ(count_index_start_dbs(&start_db_, start, &n), A_OK);
    return n;
  }

  file_info_t start_db_ = closed_handle();
};

TEST_F(StartDbCache, CachedReadsGiveTheAnswersOfTheDbmHandle) {
  ASSERT_EQ(open_start_dbs(&start_db_, nullptr, O_RDWR), A_OK);
  // Enough keywords for a file many times the smallest cache, so that pages are evicted and
  // read again; every fifth keyword has no record; a few records are malformed.
  for (int start = 0; start < 6000; ++start) {
    if (start % 5 == 4) continue;
    std::vector<s16> sites;
    for (int i = 0; i <= start % 13; ++i) sites.push_back(static_cast<s16>((start + i) % 300));
    sites.push_back(-1);
    put_raw(start, sites);
  }
  put_raw(6001, {5, 6, 7});                        // no terminator
  put_raw(6002, {5, -1, 7, -1});                   // values after the terminator
  put_raw(6003, std::vector<s16>(70000, 3));       // longer than the work array
  const s32 odd_key = 6004;
  const unsigned char odd[] = {5, 0, 6, 0, 0xff};  // an odd trailing byte
  ASSERT_EQ(put_dbm_entry(&odd_key, 4, odd, sizeof odd, &start_db_, 1), A_OK);
  ASSERT_EQ(close_start_dbs(&start_db_, nullptr), A_OK);

  ASSERT_EQ(open_start_dbs(&start_db_, nullptr, 0), A_OK);
  const std::string plain = answers(-2, 6010);
  ASSERT_TRUE(start_db_cache_reads(&start_db_, 32 << 10));
  EXPECT_EQ(answers(-2, 6010), plain);
  ASSERT_TRUE(start_db_cache_reads(&start_db_, start_db_cache_size(&start_db_)));
  EXPECT_EQ(answers(-2, 6010), plain);
  EXPECT_EQ(count_of(6003), kIndexListSize - 1);
}

TEST_F(StartDbCache, TheCachedHandleLastsOnlyForItsReadOnlyOpening) {
  ASSERT_EQ(open_start_dbs(&start_db_, nullptr, O_RDWR), A_OK);
  EXPECT_FALSE(start_db_cache_reads(&start_db_, 1 << 20));  // a database being written
  ASSERT_EQ(update_start_dbs(&start_db_, 40, 1, 1), A_OK);
  ASSERT_EQ(close_start_dbs(&start_db_, nullptr), A_OK);

  ASSERT_EQ(open_start_dbs(&start_db_, nullptr, 0), A_OK);
  ASSERT_TRUE(start_db_cache_reads(&start_db_, 1 << 20));
  EXPECT_EQ(count_of(40), 1);
  ASSERT_EQ(close_start_dbs(&start_db_, nullptr), A_OK);
  EXPECT_EQ(count_of(40), 0);  // closed: nothing answers for it
  EXPECT_FALSE(start_db_cache_reads(&start_db_, 1 << 20));

  // Written again (the new DBM handle may well have the old one's address): the count comes
  // from the file, not from pages cached for the earlier opening.
  ASSERT_EQ(open_start_dbs(&start_db_, nullptr, O_RDWR), A_OK);
  ASSERT_EQ(update_start_dbs(&start_db_, 40, 2, 1), A_OK);
  EXPECT_EQ(count_of(40), 2);
  ASSERT_EQ(close_start_dbs(&start_db_, nullptr), A_OK);
  ASSERT_EQ(open_start_dbs(&start_db_, nullptr, 0), A_OK);
  EXPECT_EQ(count_of(40), 2);
  ASSERT_TRUE(start_db_cache_reads(&start_db_, 1 << 20));
  EXPECT_EQ(count_of(40), 2);
}

}  // namespace
