// The start database: existence tests, opening, counting and updating site
// lists in real Berkeley DB files, and reading a file written by another ndbm
// client.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "startdb_test_util.h"
#include "testsupport.h"

namespace {

constexpr int kWrite = O_RDWR;

class StartDb : public SuiteHome {
 protected:
  void TearDown() override {
    close_start_dbs(&start_db_, nullptr);
    SuiteHome::TearDown();
  }

  // Opens the start database for writing, through the library.
  void open_for_writing() { ASSERT_EQ(open_start_dbs(&start_db_, nullptr, kWrite), A_OK); }

  host_table_index_t site(const char *name) {
    static u32 next = 1;
    host_table_index_t idx = -1;
    EXPECT_EQ(host_table_add(htonl(0xc0000200u + next++), name, 80, &idx), A_OK);
    return idx;
  }

  std::string list_of(int start) {
    std::vector<host_table_index_t> list(kIndexListSize, 77);
    int n = -1;
    EXPECT_EQ(get_index_start_dbs(&start_db_, start, list.data(), &n), A_OK);
    if (n == 0) return "<none>";
    EXPECT_EQ(list[static_cast<std::size_t>(n)], -1);  // the terminator is copied too
    return render(list.data(), n);
  }

  int count_of(int start) {
    int n = -1;
    EXPECT_EQ(count_index_start_dbs(&start_db_, start, &n), A_OK);
    return n;
  }

  // Stores raw s16 values under the keyword, bypassing the library's checks.
  void put_raw(int start, const std::vector<s16> &values) {
    const s32 key = start;
    ASSERT_EQ(put_dbm_entry(&key, 4, values.data(), static_cast<int>(values.size() * 2), &start_db_, 1), A_OK);
  }

  file_info_t start_db_ = closed_handle();
};

TEST_F(StartDb, ExistenceOfTheDatabases) {
  file_info_t domain_db = closed_handle();
  int s = -1, d = -1;
  ASSERT_EQ(exist_start_dbs(&start_db_, &domain_db, &s, &d), A_OK);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(d, 0);
  EXPECT_EQ(std::string(start_db_.filename), start_dir_ + "/start-db");
  EXPECT_EQ(std::string(domain_db.filename), host_dir_ + "/domain-db");

  std::ofstream(start_dir_ + "/start-db.db").put('x');
  ASSERT_EQ(exist_start_dbs(&start_db_, &domain_db, &s, &d), A_OK);
  EXPECT_EQ(s, 1);
  EXPECT_EQ(d, 0);

  // A null handle counts as present; null flags are left alone.
  ASSERT_EQ(exist_start_dbs(nullptr, nullptr, &s, nullptr), A_OK);
  EXPECT_EQ(s, 1);
}

TEST_F(StartDb, FailureOtherThanAMissingFileIsAnError) {
  // A path through a plain file fails with "not a directory", for root too.
  file_info_t db = closed_handle(root_ + "/plain/start-db");
  std::ofstream(root_ + "/plain").put('x');
  int s = -1;
  EXPECT_EQ(exist_start_dbs(&db, nullptr, &s, nullptr), ERROR);
  EXPECT_EQ(s, 0);
}

TEST_F(StartDb, NothingOpenCountsZero) {
  EXPECT_EQ(count_of(42), 0);
  std::vector<host_table_index_t> list(4, 77);
  int n = -1;
  EXPECT_EQ(get_index_start_dbs(&start_db_, 42, list.data(), &n), A_OK);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(list[0], 77);
  EXPECT_EQ(update_start_dbs(&start_db_, 42, 1, 1), ERROR);
}

TEST_F(StartDb, OpeningAMissingDatabaseReadOnlyFails) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(open_start_dbs(&start_db_, nullptr, 0), ERROR);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Can't open startdb host database " + start_dir_ + "/start-db"), std::string::npos) << err;
  EXPECT_EQ(start_db_.fp_or_dbm.dbm, nullptr);
}

TEST_F(StartDb, ListsSurviveCloseAndReopen) {
  open_for_writing();
  const int a = site("a.example.org"), b = site("b.example.org"), c = site("c.example.org");
  ASSERT_EQ(update_start_dbs(&start_db_, 1000, a, 1), A_OK);
  ASSERT_EQ(update_start_dbs(&start_db_, 1000, b, 1), A_OK);
  ASSERT_EQ(update_start_dbs(&start_db_, 1000, c, 1), A_OK);
  ASSERT_EQ(update_start_dbs(&start_db_, 7, b, 1), A_OK);
  ASSERT_EQ(close_start_dbs(&start_db_, nullptr), A_OK);

  // The record of 3 sites is 8 bytes: values and terminator, 4-byte key.
  file_info_t raw = closed_handle();
  open_rw(&raw, start_dir_ + "/start-db");
  const s32 key = 1000;
  const std::vector<unsigned char> rec = raw_record(&raw, &key, 4);
  EXPECT_EQ(rec.size(), 8u);
  close_start_dbs(&raw, nullptr);

  ASSERT_EQ(open_start_dbs(&start_db_, nullptr, 0), A_OK);
  EXPECT_EQ(count_of(1000), 3);
  EXPECT_EQ(list_of(1000), "0,1,2");
  EXPECT_EQ(count_of(7), 1);
  EXPECT_EQ(count_of(8), 0);
  EXPECT_EQ(list_of(8), "<none>");
  // The host table was written back on closing.
  EXPECT_EQ(host_table_count(), 3);
  EXPECT_STREQ(host_table_entry(2)->hostname, "c.example.org");
}

TEST_F(StartDb, FailedWriteBackOfTheHostTableIsReported) {
  open_for_writing();
  site("a.example.org");
  // The host table file cannot be created where a directory stands.
  ASSERT_EQ(mkdir((start_dir_ + "/start-table").c_str(), 0755), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(close_start_dbs(&start_db_, nullptr), ERROR);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Cannot open file"), std::string::npos) << err;
}

TEST_F(StartDb, HostTableThatFailedToLoadIsNotWrittenBack) {
  // A directory in place of the host table file: it can be queried but not read.
  ASSERT_EQ(mkdir((start_dir_ + "/start-table").c_str(), 0755), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(open_start_dbs(&start_db_, nullptr, kWrite), ERROR);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Can't read host table."), std::string::npos) << err;
  EXPECT_NE(start_db_.fp_or_dbm.dbm, nullptr);  // opened before the failure, stays open
  // Closing neither tries to write the table that was never loaded nor fails.
  EXPECT_EQ(close_start_dbs(&start_db_, nullptr), A_OK);
  struct stat st;
  ASSERT_EQ(stat((start_dir_ + "/start-table").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(StartDb, SitesAreOrderedByPriorityThenByAddition) {
  write_domain_order("top.org\n*\nmid.net\nlow.com\n");
  file_info_t domaindb = closed_handle();
  ASSERT_EQ(open_start_dbs(&start_db_, &domaindb, kWrite), A_OK);
  const int low1 = site("www.low.com");  // priority 2
  const int top = site("www.top.org");   // priority -1
  const int low2 = site("ftp.low.com");  // priority 2
  const int plain = site("www.example.net");  // priority 0
  ASSERT_EQ(host_table_entry_priority(low1), 2);
  ASSERT_EQ(host_table_entry_priority(top), -1);
  for (int s : {low1, top, low2}) ASSERT_EQ(update_start_dbs(&start_db_, 5, s, 1), A_OK);
  EXPECT_EQ(list_of(5), std::to_string(top) + "," + std::to_string(low1) + "," + std::to_string(low2));
  ASSERT_EQ(update_start_dbs(&start_db_, 5, plain, 1), A_OK);
  EXPECT_EQ(list_of(5), std::to_string(top) + "," + std::to_string(plain) + "," + std::to_string(low1) + "," +
                            std::to_string(low2));
  // Many changes of one list at once (removals between the additions) order it the same way
  // as one change after the other.
  const std::vector<start_db_change> changes = {{low1, 1}, {top, 1}, {low2, 1}, {low1, 2},
                                                {plain, 1}, {top, 2}, {low1, 1}, {top, 1}};
  for (const start_db_change &c : changes) ASSERT_EQ(update_start_dbs(&start_db_, 6, c.index, c.what), A_OK);
  ASSERT_EQ(apply_start_dbs(&start_db_, 7, changes.data(), static_cast<int>(changes.size())), A_OK);
  EXPECT_EQ(list_of(7), list_of(6));
  EXPECT_EQ(list_of(7), std::to_string(top) + "," + std::to_string(plain) + "," + std::to_string(low2) + "," +
                            std::to_string(low1));
  close_start_dbs(&start_db_, &domaindb);
}

TEST_F(StartDb, AddingAListedSiteChangesNothing) {
  open_for_writing();
  put_raw(9, {4, 2, -1});
  ASSERT_EQ(update_start_dbs(&start_db_, 9, 2, 1), A_OK);
  const s32 key = 9;
  const std::vector<unsigned char> rec = raw_record(&start_db_, &key, 4);
  const std::vector<s16> want = {4, 2, -1};
  ASSERT_EQ(rec.size(), 6u);
  EXPECT_EQ(std::memcmp(rec.data(), want.data(), 6), 0);
}

TEST_F(StartDb, RemovingSites) {
  open_for_writing();
  put_raw(3, {4, 2, 9, -1});
  ASSERT_EQ(update_start_dbs(&start_db_, 3, 5, 2), A_OK);  // not listed
  ASSERT_EQ(update_start_dbs(&start_db_, 4, 5, 2), A_OK);  // no record
  EXPECT_EQ(list_of(3), "4,2,9");
  ASSERT_EQ(update_start_dbs(&start_db_, 3, 2, 2), A_OK);
  EXPECT_EQ(list_of(3), "4,9");
  const s32 key = 3;
  EXPECT_EQ(raw_record(&start_db_, &key, 4).size(), 6u);
  ASSERT_EQ(update_start_dbs(&start_db_, 3, 4, 2), A_OK);
  ASSERT_EQ(update_start_dbs(&start_db_, 3, 9, 2), A_OK);
  // The last site gone, the record is gone.
  EXPECT_TRUE(raw_record(&start_db_, &key, 4).empty());
  EXPECT_EQ(count_of(3), 0);
}

TEST_F(StartDb, ChangesOfANewKeywordNeedNoFetchInAnEmptyDatabase) {
  open_for_writing();
  EXPECT_TRUE(start_db_is_empty(&start_db_));
  const host_table_index_t a = site("www.a.example");
  const host_table_index_t b = site("www.b.example");
  // A removal before the additions, as a batch that withdraws a site and adds it again gives.
  const std::vector<start_db_change> changes = {{a, 2}, {b, 1}, {a, 1}, {b, 1}};
  ASSERT_EQ(apply_start_dbs(&start_db_, 21, changes.data(), static_cast<int>(changes.size()), true), A_OK);
  ASSERT_EQ(apply_start_dbs(&start_db_, 22, changes.data(), static_cast<int>(changes.size())), A_OK);
  EXPECT_FALSE(start_db_is_empty(&start_db_));
  EXPECT_EQ(list_of(21), list_of(22));
  EXPECT_EQ(count_of(21), 2);
  // Only removals: no record is made.
  const start_db_change gone{a, 2};
  ASSERT_EQ(apply_start_dbs(&start_db_, 23, &gone, 1, true), A_OK);
  EXPECT_EQ(count_of(23), 0);
  const s32 key = 23;
  EXPECT_TRUE(raw_record(&start_db_, &key, 4).empty());
}

TEST_F(StartDb, RefusedUpdatesChangeNothing) {
  open_for_writing();
  put_raw(11, {1, -1});
  testing::internal::CaptureStderr();
  EXPECT_EQ(update_start_dbs(&start_db_, 11, 2, 3), ERROR);
  EXPECT_EQ(update_start_dbs(&start_db_, 11, 2, 0), ERROR);
  EXPECT_EQ(update_start_dbs(&start_db_, 11, -1, 1), ERROR);  // -1 is the terminator
  EXPECT_EQ(update_start_dbs(&start_db_, 11, 1, -2), ERROR);
  EXPECT_EQ(update_start_dbs(&start_db_, 11, 70000, 1), ERROR);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(list_of(11), "1");

  // A list of 65535 sites takes no more, but can still lose one.
  std::vector<s16> full(kIndexListSize);
  for (int i = 0; i < kIndexListSize - 1; ++i) full[static_cast<std::size_t>(i)] = static_cast<s16>(i % 30000);
  full.back() = -1;
  put_raw(12, full);
  EXPECT_EQ(count_of(12), 65535);
  testing::internal::CaptureStderr();
  EXPECT_EQ(update_start_dbs(&start_db_, 12, 31000, 1), ERROR);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_of(12), 65535);
  ASSERT_EQ(update_start_dbs(&start_db_, 12, 29999, 2), A_OK);
  EXPECT_EQ(count_of(12), 65534);
}

TEST_F(StartDb, MalformedRecordsAreReadOnlyAsFarAsTheyGo) {
  open_for_writing();
  struct Case {
    int start;
    std::vector<s16> values;
    int want;
  };
  std::vector<s16> huge(70000, 3);  // no terminator, longer than the work array
  const Case cases[] = {
      {1, {5, 6, 7}, 3},             // no terminator
      {2, {5, -1, 7, -1}, 1},        // values after the terminator are not sites
      {3, {-1}, 0},
      {4, huge, kIndexListSize - 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.start);
    put_raw(c.start, c.values);
    EXPECT_EQ(count_of(c.start), c.want);
    std::vector<host_table_index_t> list(kIndexListSize, 77);
    int n = -1;
    ASSERT_EQ(get_index_start_dbs(&start_db_, c.start, list.data(), &n), A_OK);
    EXPECT_EQ(n, c.want);
    EXPECT_EQ(list[static_cast<std::size_t>(n)], -1);
  }
  // An odd trailing byte is not a value.
  const s32 key = 20;
  const unsigned char odd[] = {5, 0, 6, 0, 0xff};
  ASSERT_EQ(put_dbm_entry(&key, 4, odd, sizeof odd, &start_db_, 1), A_OK);
  EXPECT_EQ(count_of(20), 2);
  // Updating a record without a terminator writes it back with one.
  ASSERT_EQ(update_start_dbs(&start_db_, 1, 6, 2), A_OK);
  const s32 key1 = 1;
  const std::vector<unsigned char> rec = raw_record(&start_db_, &key1, 4);
  const std::vector<s16> want = {5, 7, -1};
  ASSERT_EQ(rec.size(), 6u);
  EXPECT_EQ(std::memcmp(rec.data(), want.data(), 6), 0);
}

// Another ndbm client (Debian's python3 dbm.ndbm module, built on Berkeley DB)
// writes the database; the library reads the counts back, and the other way
// round.
TEST_F(StartDb, RecordsWrittenByAnotherNdbmClient) {
  const char *python = "/usr/bin/python3";
  if (access(python, X_OK) != 0 ||
      std::system("/usr/bin/python3 -c 'import dbm.ndbm' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "/usr/bin/python3 with the dbm.ndbm module is not available";

  const std::string script = root_ + "/write.py";
  write_file("write.py",
             "import dbm.ndbm, struct, sys\n"
             "db = dbm.ndbm.open(sys.argv[1], 'c', 0o664)\n"
             "def put(start, sites):\n"
             "    db[struct.pack('<i', start)] = struct.pack('<%dh' % (len(sites) + 1), *sites, -1)\n"
             "put(17, [0, 1, 2])\n"
             "put(4096, [5])\n"
             "put(-3, list(range(300)))\n"
             "db.close()\n");
  const std::string cmd = std::string(python) + " " + script + " " + start_dir_ + "/start-db";
  ASSERT_EQ(std::system(cmd.c_str()), 0);

  ASSERT_EQ(open_start_dbs(&start_db_, nullptr, 0), A_OK);
  EXPECT_EQ(count_of(17), 3);
  EXPECT_EQ(count_of(4096), 1);
  EXPECT_EQ(count_of(-3), 300);
  EXPECT_EQ(count_of(18), 0);
  EXPECT_EQ(list_of(17), "0,1,2");
  ASSERT_EQ(close_start_dbs(&start_db_, nullptr), A_OK);

  // Now the library writes and the other client reads.
  ASSERT_EQ(open_start_dbs(&start_db_, nullptr, kWrite), A_OK);
  ASSERT_EQ(update_start_dbs(&start_db_, 17, 1, 2), A_OK);
  ASSERT_EQ(update_start_dbs(&start_db_, 99, 4, 1), A_OK);
  ASSERT_EQ(close_start_dbs(&start_db_, nullptr), A_OK);
  write_file("read.py",
             "import dbm.ndbm, struct, sys\n"
             "db = dbm.ndbm.open(sys.argv[1], 'r')\n"
             "for start in (17, 99):\n"
             "    v = db[struct.pack('<i', start)]\n"
             "    print(start, ','.join(str(x) for x in struct.unpack('<%dh' % (len(v) // 2), v)))\n");
  const std::string out_path = root_ + "/read.out";
  const std::string read_cmd =
      std::string(python) + " " + root_ + "/read.py " + start_dir_ + "/start-db > " + out_path;
  ASSERT_EQ(std::system(read_cmd.c_str()), 0);
  const std::string out = testsupport::read_file(out_path);
  EXPECT_EQ(out, "17 0,2,-1\n99 4,-1\n");
}

}  // namespace
