// The home directory and the master database directory.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "testsupport.h"
#include "zindle.h"

using testsupport::captured_stream;
using testsupport::scratch_dir;
using testsupport::write_file;

TEST(ZindleHome, UnknownUserGivesTheCurrentDirectory) {
  ::setenv("ZIND_USER", "no-such-user-for-pagesift-tests", 1);
  // There is no passwd entry for this user, so the home falls back to ".".
  EXPECT_STREQ(".", get_zindle_home());
  // Determined once: a later change of the variable does not matter.
  ::setenv("ZIND_USER", "root", 1);
  // get_zindle_home keeps its first non-empty result in a process-wide buffer, so "root" is not
  // looked up here.
  EXPECT_STREQ(".", get_zindle_home());
}

TEST(ZindleHome, KnownUserGivesItsHomeDirectory) {
  // The running user's own passwd entry supplies the name to set and the home directory to expect.
  const passwd *pw = ::getpwuid(::getuid());
  ASSERT_NE(nullptr, pw);
  const std::string name = pw->pw_name;
  const std::string home = pw->pw_dir;
  ::setenv("ZIND_USER", name.c_str(), 1);
  EXPECT_EQ(home, get_zindle_home());
}

TEST(MasterDbDir, DefaultsAndChecks) {
  scratch_dir dir;
  // Working from a fresh directory makes the home "." resolve there, so "./db" does not exist at
  // first.
  ASSERT_EQ(0, ::chdir(dir.path().c_str()));
  ::setenv("ZIND_USER", "no-such-user-for-pagesift-tests", 1);
  EXPECT_STREQ("", get_master_db_dir());

  captured_stream err(2);
  // The default "db" below the home directory does not exist yet.
  EXPECT_EQ(nullptr, set_master_db_dir(""));
  // The failed call still stored the path it built from the home "." plus "/db".
  EXPECT_STREQ("./db", get_master_db_dir());
  ASSERT_EQ(0, ::mkdir("db", 0755));
  char *set = set_master_db_dir("");
  ASSERT_NE(nullptr, set);
  EXPECT_STREQ("./db", set);

  // An empty regular file passes stat but is not a directory, which gives the second report.
  write_file("plain", "");
  EXPECT_EQ(nullptr, set_master_db_dir("plain"));
  EXPECT_STREQ("plain", get_master_db_dir());  // the setting keeps the path

  EXPECT_NE(nullptr, set_master_db_dir(dir.path().c_str()));
  EXPECT_EQ(dir.path(), get_master_db_dir());
  EXPECT_EQ(dir.path() + "/start-db", master_db_filename("start-db"));

  EXPECT_EQ("# SYSTEM CALL ERROR: set_master_db_dir: Can't access directory ./db: No such file or directory\n"
            "# ERROR: set_master_db_dir: plain is not a directory\n",
            err.text());
}

TEST(MasterDbDir, GetterHandsOutACopy) {
  scratch_dir dir;
  ASSERT_NE(nullptr, set_master_db_dir(dir.path().c_str()));
  char *copy = get_master_db_dir();
  // The getter fills a separate buffer, so writing into it must leave the stored setting
  // unchanged.
  copy[0] = 'X';
  EXPECT_EQ(dir.path(), get_master_db_dir());
}

TEST(MasterDbDir, OverlongPathIsRefused) {
  captured_stream err(2);
  const std::string path(300, 'p');
  EXPECT_EQ(nullptr, set_master_db_dir(path.c_str()));
  // The 300-character path is cut to 255 characters and kept, and the too-long case gives the same
  // "Can't access directory" report.
  EXPECT_EQ(255u, std::string(get_master_db_dir()).size());
  EXPECT_NE(std::string::npos, err.text().find("Can't access directory"));
}

TEST(ZindleHostname, FirstWordOfTheHostnameFile) {
  scratch_dir dir;
  ASSERT_EQ(0, ::chdir(dir.path().c_str()));
  ::setenv("ZIND_USER", "no-such-user-for-pagesift-tests", 1);
  char system_name[256] = {0};
  // Passing one less than the size keeps the zero-filled last byte as a terminator even if the
  // name is cut.
  ASSERT_EQ(0, ::gethostname(system_name, sizeof system_name - 1));
  char buf[64];
  // With no etc/zindle.hostname below the home ".", the system's host name is returned.
  EXPECT_STREQ(system_name, get_zindle_hostname(buf, sizeof buf));

  ASSERT_EQ(0, ::mkdir("etc", 0755));
  // Comment lines and blank lines are skipped, text after '#' is dropped, and only the first word
  // of the first remaining line is taken.
  write_file("etc/zindle.hostname", "# the suite's host\n   \n  search.example.org other # note\n");
  EXPECT_STREQ("search.example.org", get_zindle_hostname(buf, sizeof buf));
  EXPECT_STREQ("search.example.org", get_zindle_hostname(nullptr, 0));
  char small[18];
  // "search.example.org" has 18 characters and needs 19 bytes with its terminator; the buffer is
  // cleared before that check, hence the empty string.
  EXPECT_EQ(nullptr, get_zindle_hostname(small, sizeof small));  // 18 characters do not fit
  EXPECT_STREQ("", small);
  write_file("etc/zindle.hostname", "# only a comment\n");
  EXPECT_EQ(nullptr, get_zindle_hostname(buf, sizeof buf));
}
