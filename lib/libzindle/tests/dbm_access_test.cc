// Record access on real Berkeley DB files through the ndbm interface.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testsupport.h"
#include "zindle.h"
#include "zindle_dbm.h"

using testsupport::captured_stream;
using testsupport::scratch_dir;

namespace {

// A database opened for reading and writing in a scratch directory.
class DbmAccess : public ::testing::Test {
 protected:
  // Every test starts from a fresh database created read-write in its own scratch directory. If
  // the open fails, the ASSERT ends the test here.
  void SetUp() override {
    const std::string name = dir_.file("test-db");
    // The scratch path must fit in filename.
    std::strcpy(db_.filename, name.c_str());
    db_.offset = -1;
    db_.fp_or_dbm.dbm = dbm_open(db_.filename, O_RDWR | O_CREAT, 0644);
    ASSERT_NE(nullptr, db_.fp_or_dbm.dbm);
  }
  // Closes whatever handle the test left in db_, including one that a test reopened itself.
  void TearDown() override {
    if (db_.fp_or_dbm.dbm) dbm_close(db_.fp_or_dbm.dbm);
  }

  scratch_dir dir_;
  file_info_t db_{};
};

}  // namespace

// Keys are stored with their terminating zero, because sizeof key counts it. The site lists end in
// -1.
TEST_F(DbmAccess, StoreFetchReplaceDelete) {
  const char key[] = "keyword";
  const s16 sites[] = {3, 7, -1};
  ASSERT_EQ(A_OK, put_dbm_entry(key, sizeof key, sites, sizeof sites, &db_, 0));
  // Berkeley DB's ndbm interface keeps the data in the name given plus ".db".
  EXPECT_TRUE(testsupport::file_exists(std::string(db_.filename) + ".db"));

  s16 got[3] = {0, 0, 0};
  // get_dbm_entry takes no buffer size, so got must be large enough for the stored record, here 6
  // bytes.
  ASSERT_EQ(A_OK, get_dbm_entry(key, sizeof key, got, &db_));
  EXPECT_EQ(0, std::memcmp(sites, got, sizeof sites));

  // Insert refuses an existing key; replace overwrites it.
  const s16 more[] = {1, 2, 3, 4, -1};
  // stderr is captured from here on. Because the same single line is expected at 381 and again at
  // 393, the failed fetch and the failed delete that follow add nothing to it.
  captured_stream err(2);
  // Flag 0 inserts only. It fails on an existing key and keeps the old record, which 384 checks.
  EXPECT_EQ(ERROR, put_dbm_entry(key, sizeof key, more, sizeof more, &db_, 0));
  EXPECT_EQ("# ERROR: put_dbm_entry: Unable to insert data into dbm database " + std::string(db_.filename) + "\n",
            err.text());
  ASSERT_EQ(A_OK, get_dbm_entry(key, sizeof key, got, &db_));
  EXPECT_EQ(0, std::memcmp(sites, got, sizeof sites));
  // Flag 1 replaces the record, and here the new one is larger than the old.
  ASSERT_EQ(A_OK, put_dbm_entry(key, sizeof key, more, sizeof more, &db_, 1));
  s16 bigger[5] = {};
  ASSERT_EQ(A_OK, get_dbm_entry(key, sizeof key, bigger, &db_));
  EXPECT_EQ(0, std::memcmp(more, bigger, sizeof more));

  EXPECT_EQ(A_OK, delete_dbm_entry(key, sizeof key, &db_));
  EXPECT_EQ(ERROR, get_dbm_entry(key, sizeof key, got, &db_));
  EXPECT_EQ(ERROR, delete_dbm_entry(key, sizeof key, &db_));  // a missing key, without a report
  EXPECT_EQ("# ERROR: put_dbm_entry: Unable to insert data into dbm database " + std::string(db_.filename) + "\n",
            err.text());
}

TEST_F(DbmAccess, AbsentKeyLeavesTheEntryAndTheStreamsAlone) {
  const char key[] = "text";
  const int value = 42;
  ASSERT_EQ(A_OK, put_dbm_entry(key, sizeof key, &value, sizeof value, &db_, 1));
  captured_stream out(1);
  captured_stream err(2);
  int entry = -7;
  // The stored key holds its zero byte: without it, it is another key.
  EXPECT_EQ(ERROR, get_dbm_entry(key, sizeof key - 1, &entry, &db_));
  // The 7 bytes are "absent" plus its terminator.
  EXPECT_EQ(ERROR, get_dbm_entry("absent", 7, &entry, &db_));
  // A failed fetch leaves the caller's buffer untouched, and at 408 and 409 it writes to neither
  // stream.
  EXPECT_EQ(-7, entry);
  EXPECT_EQ("", out.text());
  EXPECT_EQ("", err.text());
  ASSERT_EQ(A_OK, get_dbm_entry(key, sizeof key, &entry, &db_));
  EXPECT_EQ(42, entry);
}

// The 11-byte buffer holds "0123456789" and its zero exactly, and got reports the record length of
// 11.
TEST_F(DbmAccess, SizedFetchRefusesRecordsLargerThanTheBuffer) {
  const char key[] = "k";
  const char data[] = "0123456789";
  ASSERT_EQ(A_OK, put_dbm_entry(key, sizeof key, data, sizeof data, &db_, 1));
  char buf[11];
  int got = 0;
  ASSERT_EQ(A_OK, get_dbm_entry_sized(key, sizeof key, buf, sizeof buf, &got, &db_));
  EXPECT_EQ(11, got);
  EXPECT_STREQ(data, buf);
  char small[8] = "unused";
  captured_stream err(2);
  // An 8-byte buffer is refused before anything is copied, so small still holds "unused". The
  // report names both sizes.
  EXPECT_EQ(ERROR, get_dbm_entry_sized(key, sizeof key, small, sizeof small, &got, &db_));
  EXPECT_STREQ("unused", small);
  EXPECT_NE(std::string::npos, err.text().find("Record of 11 bytes does not fit a buffer of 8 bytes"));
}

// Each bad call writes exactly one INTERNAL ERROR line, and they appear in call order. closed has
// a zero dbm handle, so it counts as unopened. delete_dbm_entry checks db before key.
TEST_F(DbmAccess, ArgumentChecks) {
  captured_stream err(2);
  int entry = 0;
  EXPECT_EQ(ERROR, get_dbm_entry(nullptr, 1, &entry, &db_));
  file_info_t closed{};
  std::strcpy(closed.filename, "closed-db");
  EXPECT_EQ(ERROR, get_dbm_entry("k", 2, &entry, &closed));
  EXPECT_EQ(ERROR, put_dbm_entry(nullptr, 1, &entry, 4, &db_, 1));
  EXPECT_EQ(ERROR, put_dbm_entry("k", 2, nullptr, 4, &db_, 1));
  EXPECT_EQ(ERROR, delete_dbm_entry("k", 2, nullptr));
  EXPECT_EQ(ERROR, delete_dbm_entry(nullptr, 2, &db_));
  EXPECT_EQ("# INTERNAL ERROR: get_dbm_entry: NULL key pointer given\n"
            "# INTERNAL ERROR: get_dbm_entry: Invalid or unopened dbm database given closed-db\n"
            "# INTERNAL ERROR: put_dbm_entry: NULL key or data pointer given\n"
            "# INTERNAL ERROR: put_dbm_entry: NULL key or data pointer given\n"
            "# INTERNAL ERROR: delete_dbm_entry: argument db to delete_dbm_entry is a null pointer\n"
            "# INTERNAL ERROR: delete_dbm_entry: argument key to delete_dbm_entry is a null pointer\n",
            err.text());
}

// After the database is reopened read-only, fetches still work, but a store fails with the same
// insert message that an existing key gives.
TEST_F(DbmAccess, ReadOnlyDatabaseRefusesStores) {
  const char key[] = "k";
  const int value = 1;
  ASSERT_EQ(A_OK, put_dbm_entry(key, sizeof key, &value, sizeof value, &db_, 1));
  dbm_close(db_.fp_or_dbm.dbm);
  db_.fp_or_dbm.dbm = dbm_open(db_.filename, O_RDONLY, 0);
  ASSERT_NE(nullptr, db_.fp_or_dbm.dbm);
  int entry = 0;
  ASSERT_EQ(A_OK, get_dbm_entry(key, sizeof key, &entry, &db_));
  EXPECT_EQ(1, entry);
  captured_stream err(2);
  EXPECT_EQ(ERROR, put_dbm_entry(key, sizeof key, &value, sizeof value, &db_, 1));
  EXPECT_NE(std::string::npos, err.text().find("put_dbm_entry: Unable to insert data into dbm database"));
}
