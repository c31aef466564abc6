// The start database directory: its default inside the database's directory
// below the master directory, the setter's checks and the file names built on it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "start_db_dir.h"
#include "testsupport.h"
#include "zindle.h"

namespace {

// A scratch directory.
class StartDbDir : public ::testing::Test {
 protected:
  // Each test works in its own fresh scratch directory, taken as the master directory where a test
  // sets one.
  void SetUp() override { dir_ = scratch_.path(); }

  testsupport::scratch_dir scratch_;
  std::string dir_;
};

}  // namespace

TEST_F(StartDbDir, DefaultIsStartDbInsideTheDatabaseDirectory) {
  ASSERT_NE(nullptr, set_master_db_dir(dir_.c_str()));
  ASSERT_TRUE(std::filesystem::create_directories(dir_ + "/vidodeza_db/start_db"));
  // An empty directory argument gives the default <master>/<name>_db/./start_db, which must
  // already exist. get_start_db_dir returns a copy that the caller frees, and start_db_filename
  // joins the directory and the name with "/".
  const char *set = set_start_db_dir("", "vidodeza");
  ASSERT_NE(nullptr, set);
  EXPECT_EQ(dir_ + "/vidodeza_db/./start_db", set);
  char *copy = get_start_db_dir();
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(dir_ + "/vidodeza_db/./start_db", copy);
  std::free(copy);
  EXPECT_EQ(dir_ + "/vidodeza_db/./start_db/./start-table", start_db_filename("./start-table"));
}

TEST_F(StartDbDir, SetterChecksButKeepsThePath) {
  const std::string plain = dir_ + "/plain";
  std::fclose(std::fopen(plain.c_str(), "w"));
  testing::internal::CaptureStderr();
  // A plain file and a missing path each get an error message and a null result.
  EXPECT_EQ(nullptr, set_start_db_dir(plain.c_str(), "vidodeza"));
  EXPECT_EQ(nullptr, set_start_db_dir((dir_ + "/missing").c_str(), "vidodeza"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ("# ERROR: set_start_db_dir: " + plain + " is not a directory\n" +
                "# SYSTEM CALL ERROR: set_start_db_dir: Can't access host database directory " + dir_ +
                "/missing: No such file or directory\n",
            err);
  char *copy = get_start_db_dir();
  // Even after the refusal, the last path given is kept and file names are built on it.
  EXPECT_EQ(dir_ + "/missing", copy);
  std::free(copy);
  EXPECT_EQ(dir_ + "/missing/start-db", start_db_filename("start-db"));
}
