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

TEST(WfilesDbDir, GetterIsEmptyUntilSet) { EXPECT_STREQ("", get_wfiles_db_dir()); }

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
  const Case cases[] = {{80, s.path() + "/192.0.2.7:80"},
                        {8080, s.path() + "/192.0.2.7:8080"},
                        {0, s.path() + "/192.0.2.7"},
                        {-1, s.path() + "/192.0.2.7"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.port);
    EXPECT_EQ(c.want, wfiles_db_filename("192.0.2.7", c.port));
  }
  EXPECT_EQ(nullptr, wfiles_db_filename(std::string(300, 'n').c_str(), 80));
}

TEST(StoredSiteFile, RecordsAreReadAtTheirOffsets) {
  full_site_entry_t page{};
  page.flags = SITE_ENTRY_PAGE;
  page.strt_1 = 17;
  page.core.entry.size = 1234;
  page.core.entry.date = 1700000000;
  page.core.entry.perms = 3;
  page.core.entry.rdate = 1700000500;
  full_site_entry_t kw{};
  kw.flags = SITE_ENTRY_KEYWORD;
  kw.strt_1 = 42;
  kw.core.kwrd.weight = 0.375;
  std::vector<char> file(3 * sizeof(full_site_entry_t) + 5);  // a torn last record
  std::memcpy(file.data(), &page, sizeof page);
  std::memcpy(file.data() + 24, &kw, sizeof kw);
  std::memcpy(file.data() + 48, &kw, sizeof kw);

  // Byte positions as stored: little-endian host order on the reference platform.
  std::uint16_t flags = 0;
  std::int32_t strt = 0;
  double weight = 0;
  std::memcpy(&flags, file.data() + 24, 2);
  std::memcpy(&strt, file.data() + 28, 4);
  std::memcpy(&weight, file.data() + 32, 8);
  EXPECT_EQ(SITE_ENTRY_KEYWORD, flags);
  EXPECT_EQ(42, strt);
  EXPECT_EQ(0.375, weight);
  std::uint16_t perms = 0;
  std::memcpy(&perms, file.data() + 16, 2);
  EXPECT_EQ(3, perms);

  EXPECT_EQ(3u, stored_site_count(file.size()));
  full_site_entry_t got{};
  ASSERT_TRUE(stored_site_record(file.data(), file.size(), 0, &got));
  EXPECT_EQ(1234u, got.core.entry.size);
  EXPECT_EQ(1700000500u, got.core.entry.rdate);
  ASSERT_TRUE(stored_site_record(file.data(), file.size(), 2, &got));
  EXPECT_EQ(0.375, got.core.kwrd.weight);
  EXPECT_FALSE(stored_site_record(file.data(), file.size(), 3, &got));
}

TEST(StoredExcerptFile, RecordNLiesAtNTimes640) {
  std::FILE *fp = std::tmpfile();
  ASSERT_NE(nullptr, fp);
  for (int i = 0; i < 3; ++i) {
    excerpt_t rec{};
    std::snprintf(rec.title, sizeof rec.title, "title %d", i);
    std::snprintf(rec.text, sizeof rec.text, "text %d", i);
    std::fwrite(&rec, sizeof rec, 1, fp);
  }
  excerpt_t got{};
  ASSERT_TRUE(stored_excerpt_record(fp, 2, &got));
  EXPECT_STREQ("title 2", got.title);
  EXPECT_STREQ("text 2", got.text);
  ASSERT_TRUE(stored_excerpt_record(fp, 0, &got));
  EXPECT_STREQ("text 0", got.text);
  EXPECT_FALSE(stored_excerpt_record(fp, 3, &got));
  std::fclose(fp);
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
  hh->filename[0] = '\0';
  ASSERT_EQ(A_OK, open_wfiles_db(hh, hl, sl, sh, O_RDWR));
  EXPECT_NE(nullptr, hh->fp_or_dbm.dbm);
  EXPECT_NE(nullptr, hl->fp_or_dbm.fp);
  EXPECT_EQ(s.path() + "/host-list", hl->filename);
  EXPECT_EQ(A_OK, close_wfiles_db(hh, hl, sl, sh));
  EXPECT_EQ(nullptr, hh->fp_or_dbm.dbm);
  EXPECT_TRUE(fs::exists(s.path() + "/host-hash.db"));
  EXPECT_TRUE(fs::exists(s.path() + "/sel-list"));
  ASSERT_EQ(A_OK, open_wfiles_db(hh, hl, sl, sh, 0));
  EXPECT_EQ(A_OK, close_wfiles_db(hh, hl, sl, sh));
  EXPECT_EQ(A_OK, close_wfiles_db(hh, hl, sl, sh));  // closing twice releases nothing twice
  for (file_info_t *f : {hh, hl, sl, sh}) destroy_finfo(f);
}

}  // namespace
