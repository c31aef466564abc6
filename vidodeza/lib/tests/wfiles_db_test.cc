// The web-index directory: its setting, stored file names, host tables, stored records.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport.h"
#include "wfiles_db.h"

namespace {

namespace fs = std::filesystem;

// The setting is process-wide static state, so this holds only while no earlier test in the
// process has set it.
TEST(WfilesDbDir, GetterIsEmptyUntilSet) { EXPECT_STREQ("", get_wfiles_db_dir()); }

// A rejected name still stays set, so the getter returns it after set_wfiles_db_dir has returned
// null.
TEST(WfilesDbDir, SetsAndChecksTheDirectory) {
  testsupport::scratch_dir s;
  char *got = set_wfiles_db_dir(s.path().c_str());
  ASSERT_NE(nullptr, got);
  EXPECT_EQ(s.path(), got);
  EXPECT_EQ(s.path(), get_wfiles_db_dir());

  const std::string file = s.path() + "/plain";
  std::ofstream(file) << "x";
  EXPECT_EQ(nullptr, set_wfiles_db_dir(file.c_str()));
  EXPECT_EQ(file, get_wfiles_db_dir());  // the name stays set
  EXPECT_EQ(nullptr, set_wfiles_db_dir((s.path() + "/missing").c_str()));
  EXPECT_EQ(s.path() + "/missing", get_wfiles_db_dir());
}

// An empty argument names MASTER/vidodeza_db through pin_generation. The test expects a plain
// directory there to come back under that same name.
TEST(WfilesDbDir, EmptyMeansTheDefaultBelowTheMasterDirectory) {
  testsupport::scratch_dir s;
  fs::create_directories(s.path() + "/vidodeza_db");
  ASSERT_NE(nullptr, set_master_db_dir(s.path().c_str()));
  char *got = set_wfiles_db_dir("");
  ASSERT_NE(nullptr, got);
  EXPECT_EQ(s.path() + "/vidodeza_db", got);
}

TEST(WfilesDbFilename, NamesStoredSiteFiles) {
  testsupport::scratch_dir s;
  ASSERT_NE(nullptr, set_wfiles_db_dir(s.path().c_str()));
  struct Case {
    int port;
    std::string want;
  };
  // Only a port above 0 adds ":port", so 0 and -1 both give the bare name.
  const Case cases[] = {{80, s.path() + "/192.0.2.7:80"},
                        {8080, s.path() + "/192.0.2.7:8080"},
                        {0, s.path() + "/192.0.2.7"},
                        {-1, s.path() + "/192.0.2.7"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.port);
    EXPECT_EQ(c.want, wfiles_db_filename("192.0.2.7", c.port));
  }
  // The directory plus 300 characters does not fit in 255, so format_path empties the buffer and
  // null is returned.
  EXPECT_EQ(nullptr, wfiles_db_filename(std::string(300, 'n').c_str(), 80));
}

TEST(WfilesDbHostTables, CreateThenOpenForReading) {
  testsupport::scratch_dir s;
  ASSERT_NE(nullptr, set_wfiles_db_dir(s.path().c_str()));
  file_info_t *hh = create_finfo();
  file_info_t *hl = create_finfo();
  file_info_t *sl = create_finfo();
  file_info_t *sh = create_finfo();
  // Reading tables that do not exist fails.
  EXPECT_EQ(ERROR, open_wfiles_db(hh, nullptr, nullptr, nullptr, 0));
  // The failed call already gave hh a name. Emptying it makes the next open build the name again
  // from the directory.
  hh->filename[0] = '\0';
  // A nonzero mode gets O_CREAT added, so all four tables are created.
  ASSERT_EQ(A_OK, open_wfiles_db(hh, hl, sl, sh, O_RDWR));
  EXPECT_NE(nullptr, hh->fp_or_dbm.dbm);
  EXPECT_NE(nullptr, hl->fp_or_dbm.fp);
  EXPECT_EQ(s.path() + "/host-list", hl->filename);
  EXPECT_EQ(A_OK, close_wfiles_db(hh, hl, sl, sh));
  EXPECT_EQ(nullptr, hh->fp_or_dbm.dbm);
  // The DBM table is stored with a ".db" suffix, which is the name the read-only check looks for.
  EXPECT_TRUE(fs::exists(s.path() + "/host-hash.db"));
  EXPECT_TRUE(fs::exists(s.path() + "/sel-list"));
  ASSERT_EQ(A_OK, open_wfiles_db(hh, hl, sl, sh, 0));
  EXPECT_EQ(A_OK, close_wfiles_db(hh, hl, sl, sh));
  // Each close function sets its handle to null, so the second call finds nothing open and skips
  // every table.
  EXPECT_EQ(A_OK, close_wfiles_db(hh, hl, sl, sh));  // closing twice releases nothing twice
  for (file_info_t *f : {hh, hl, sl, sh}) destroy_finfo(f);
}

}  // namespace
