/*
 * Builds a scratch suite home for the start database tests and gives helpers that make file
 * handles, open DBM files, store domain group records, read stored bytes back and print index
 * lists. SetUp makes the directories, moves into the root and points the start and host database
 * directories at start/ and host/. The other helpers work on a file_info_t: open_rw fills in its
 * name and DBM, and put_group and raw_record then use that open DBM through fp_or_dbm.dbm.
 */
#include "startdb_test_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "dbm_handle.h"
#include "host_db_dir.h"
#include "start_db_dir.h"

void SuiteHome::SetUp() {
  root_ = dir_.path();
  start_dir_ = root_ + "/start";
  host_dir_ = root_ + "/host";
  // The three subdirectories are made before the database directories are set to them, and chdir
  // makes relative paths such as etc/domain.order resolve inside the root.
  for (const char *sub : {"/etc", "/start", "/host"}) ASSERT_EQ(mkdir((root_ + sub).c_str(), 0755), 0);
  ASSERT_EQ(chdir(root_.c_str()), 0);
  // The third argument 1 replaces any ZIND_USER the test process inherited.
  ASSERT_EQ(setenv("ZIND_USER", "pagesift-test-no-such-user", 1), 0);
  ASSERT_NE(set_start_db_dir(start_dir_.c_str(), "vidodeza"), nullptr);
  ASSERT_NE(set_host_db_dir(host_dir_.c_str()), nullptr);
}

void SuiteHome::write_file(const std::string &relative, const std::string &text) const {
  ASSERT_NO_THROW(testsupport::write_file(root_ + "/" + relative, text));
}

file_info_t closed_handle(const std::string &name) {
  file_info_t db{};
  db.offset = -1;
  // snprintf cuts a name longer than filename short and always ends it with a NUL.
  std::snprintf(db.filename, sizeof db.filename, "%s", name.c_str());
  return db;
}

void open_rw(file_info_t *db, const std::string &path) {
  std::snprintf(db->filename, sizeof db->filename, "%s", path.c_str());
  db->fp_or_dbm.dbm = hostdb::dbm_open_path(path.c_str(), O_RDWR | O_CREAT, 0664);
  ASSERT_NE(db->fp_or_dbm.dbm, nullptr) << path;
}

void put_group(file_info_t *domaindb, const std::string &name, const std::string &def) {
  domain_struct rec{};
  std::snprintf(rec.domain_name, sizeof rec.domain_name, "%s", name.c_str());
  std::snprintf(rec.domain_def, sizeof rec.domain_def, "%s", def.c_str());
  // The key length counts the ending NUL, so a group named "news" is stored under 5 bytes.
  ASSERT_EQ(put_dbm_entry(name.c_str(), static_cast<int>(name.size()) + 1, &rec, sizeof rec, domaindb, 1), A_OK);
}

std::vector<unsigned char> raw_record(file_info_t *db, const void *key, int keysize) {
  // 1 << 18 is 262144 bytes; a record is returned only when the fetch reports found, so any other
  // status also gives an empty vector.
  std::vector<unsigned char> buf(1 << 18);
  int length = 0;
  if (hostdb::dbm_fetch_bounded(db->fp_or_dbm.dbm, key, keysize, buf.data(), static_cast<int>(buf.size()),
                                &length) != hostdb::fetch_status::found)
    return {};
  buf.resize(static_cast<std::size_t>(length));
  return buf;
}

std::string render(const host_table_index_t *list, int count) {
  std::string out;
  // Count 0 gives ""; the list {4, 7} gives "4,7".
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ",";
    out += std::to_string(list[i]);
  }
  return out;
}
