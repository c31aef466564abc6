// The host database directory: its default below the master directory, the
// checks of the setter, the allocated copies of the getter and file names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "host_db_dir.h"
#include "testsupport.h"
#include "zindle.h"

using testsupport::captured_stream;
using testsupport::scratch_dir;
using testsupport::write_file;

// The master directory is a scratch directory, and an empty argument makes the setter fall back to
// host_db below it, spelled master + "/./host_db". The first call fails because that directory
// does not exist yet, and its system call error is the only line written to standard error.
TEST(HostDbDir, DefaultIsHostDbInsideTheMasterDirectory) {
  scratch_dir dir;
  ASSERT_NE(nullptr, set_master_db_dir(dir.path().c_str()));
  captured_stream err(2);
  EXPECT_EQ(nullptr, set_host_db_dir(""));  // not there yet
  ASSERT_EQ(0, ::mkdir(dir.file("host_db").c_str(), 0755));
  const char *set = set_host_db_dir("");
  ASSERT_NE(nullptr, set);
  EXPECT_EQ(dir.path() + "/./host_db", set);
  EXPECT_EQ("# SYSTEM CALL ERROR: set_host_db_dir: Can't access host database directory " + dir.path() +
                "/./host_db: No such file or directory\n",
            err.text());

  char *copy = get_host_db_dir();
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(dir.path() + "/./host_db", copy);
  // The getter hands back a newly allocated copy rather than the setter's pointer, so the caller
  // must free it.
  EXPECT_NE(set, copy);
  std::free(copy);
  EXPECT_EQ(dir.path() + "/./host_db/domain-db", host_db_filename("domain-db"));
}

// A path naming a plain file makes the setter return null and report an ERROR line, but the getter
// shows that the path is still stored. A later call with a real directory returns that path.
TEST(HostDbDir, SetterChecksButKeepsThePath) {
  scratch_dir dir;
  write_file(dir.file("plain"), "");
  captured_stream err(2);
  EXPECT_EQ(nullptr, set_host_db_dir(dir.file("plain").c_str()));
  char *copy = get_host_db_dir();
  EXPECT_EQ(dir.file("plain"), copy);
  std::free(copy);
  EXPECT_EQ("# ERROR: set_host_db_dir: " + dir.file("plain") + " is not a directory\n", err.text());
  EXPECT_STREQ(dir.path().c_str(), set_host_db_dir(dir.path().c_str()));
}

// Here the getter is expected to return an allocated empty string, and file names then come out as
// a slash followed by the name.
TEST(HostDbDir, NeverSetGivesAnEmptyCopy) {
  char *copy = get_host_db_dir();
  ASSERT_NE(nullptr, copy);
  EXPECT_STREQ("", copy);
  std::free(copy);
  EXPECT_STREQ("/start-db", host_db_filename("start-db"));
}

// A 300-character name makes the joined path too long, so host_db_filename returns null and
// reports under its own function name.
TEST(HostDbDir, OverlongFileNameIsRefused) {
  scratch_dir dir;
  ASSERT_NE(nullptr, set_host_db_dir(dir.path().c_str()));
  captured_stream err(2);
  EXPECT_EQ(nullptr, host_db_filename(std::string(300, 'f').c_str()));
  EXPECT_NE(std::string::npos, err.text().find("host_db_filename: File name"));
}
