// Directory listings, temporary names, default ports, stream copies and the
// cross-file-system rename.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "testsupport.h"
#include "zindle.h"

using testsupport::captured_stream;
using testsupport::file_exists;
using testsupport::read_file;
using testsupport::scratch_dir;
using testsupport::write_file;

namespace {

// Lists `dir` with get_file_list() and returns the names sorted, checking the
// count and the terminating null pointer on the way.
std::vector<std::string> listing(const std::string &dir, const char *pattern, bool by_prefix = false) {
  char **list = nullptr;
  int count = -1;
  // by_prefix picks get_pre_file_list(), which the tests below show matching names that begin with
  // the pattern, while get_file_list() matches names that end with it.
  const status_t rc = by_prefix ? get_pre_file_list(dir.c_str(), &list, pattern, &count)
                                : get_file_list(dir.c_str(), &list, pattern, &count);
  EXPECT_EQ(A_OK, rc);
  std::vector<std::string> names;
  // On failure the list is neither read nor freed, since nothing shows it was filled.
  if (rc != A_OK) return names;
  // The caller owns each returned name and the pointer array: every name is freed on its own, then
  // the array itself.
  for (int i = 0; i < count; ++i) {
    names.emplace_back(list[i]);
    std::free(list[i]);
  }
  // The array holds count names followed by a null pointer, so list[count] must be null.
  EXPECT_EQ(nullptr, list[count]);
  std::free(list);
  // Sorting makes the result independent of the order in which the directory is read.
  std::sort(names.begin(), names.end());
  return names;
}

std::string joined(const std::vector<std::string> &names) {
  std::string out;
  // Commas go only between names: {"a", "b"} gives "a,b", and an empty vector gives an empty
  // string.
  for (const std::string &n : names) out += (out.empty() ? "" : ",") + n;
  return out;
}

// Records a non-fatal test failure when the file cannot be opened, and still returns the null
// pointer to the caller.
FILE *open_or_die(const std::string &path, const char *mode) {
  FILE *fp = std::fopen(path.c_str(), mode);
  if (!fp) ADD_FAILURE() << "cannot open " << path;
  return fp;
}

}  // namespace

TEST(FileList, SuffixIsMatchedBackwards) {
  scratch_dir dir;
  // Names ending in the suffix are taken; so are final parts of the suffix
  // shorter by two or more characters, but not the one shorter by one.
  for (const char *name : {"a.excerpt", "b.excerpt", ".excerpt", "excerpt", "xcerpt", "t", "a.update", "excerpts"})
    write_file(dir.file(name), "");
  // "excerpts", which has a character after the suffix, is left out, and so is "a.update".
  EXPECT_EQ(".excerpt,a.excerpt,b.excerpt,t,xcerpt", joined(listing(dir.path(), ".excerpt")));
  // A null pattern lists every entry, "." and ".." included.
  EXPECT_EQ(".,..,.excerpt,a.excerpt,a.update,b.excerpt,excerpt,excerpts,t,xcerpt", joined(listing(dir.path(), nullptr)));
  // By prefix, "a." takes both files that begin with it, whatever their suffix.
  EXPECT_EQ("a.excerpt,a.update", joined(listing(dir.path(), "a.", true)));
}

TEST(FileList, GrowsPastOneHundredNames) {
  // Totals just below, at and well above one hundred check that the list keeps every match as it
  // grows.
  for (int total : {98, 99, 100, 250}) {
    SCOPED_TRACE(total);
    scratch_dir dir;
    for (int i = 0; i < total; ++i) write_file(dir.file("f" + std::to_string(i) + ".excerpt"), "");
    // One name that does not match shows that only the .excerpt files are counted.
    write_file(dir.file("other.update"), "");
    EXPECT_EQ(static_cast<std::size_t>(total), listing(dir.path(), ".excerpt").size());
  }
}

TEST(FileList, MissingDirectoryIsReported) {
  // Collects what is written to descriptor 2 so the reports can be compared.
  captured_stream err(2);
  char **list = nullptr;
  int count = 0;
  EXPECT_EQ(ERROR, get_file_list("/nonexistent-dir-for-tests", &list, ".x", &count));
  EXPECT_EQ(ERROR, get_pre_file_list("/nonexistent-dir-for-tests", &list, "x", &count));
  // The list pointer stays null when the directory cannot be opened.
  EXPECT_EQ(nullptr, list);
  // Each function reports once, naming itself, the directory and the system error text.
  EXPECT_EQ(
      "# SYSTEM CALL ERROR: get_file_list: Can't open directory /nonexistent-dir-for-tests: No such file or directory\n"
      "# SYSTEM CALL ERROR: get_pre_file_list: Can't open directory /nonexistent-dir-for-tests: No such file or "
      "directory\n",
      err.text());
}

TEST(TmpFilename, FreshNamesInTheGivenDirectory) {
  scratch_dir dir;
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const char *name = get_tmp_filename(dir.path().c_str());
    ASSERT_NE(nullptr, name);
    const std::string s(name);
    // Each name is the given directory followed by "/ainput_", which is eight characters long, and
    // the file must not exist yet.
    EXPECT_EQ(dir.path() + "/ainput_", s.substr(0, dir.path().size() + 8));
    EXPECT_FALSE(file_exists(s));
    // insert() returning false would mean the same name was handed out twice within the loop.
    EXPECT_TRUE(seen.insert(s).second);
    write_file(s, "");  // taken names are never handed out again
  }
}

TEST(TmpFilename, DefaultIsTmpBelowTheMasterDirectory) {
  scratch_dir dir;
  ASSERT_EQ(0, ::mkdir(dir.file("tmp").c_str(), 0755));
  // Sets the master directory, whose tmp subdirectory made just above is the expected default.
  ASSERT_NE(nullptr, set_master_db_dir(dir.path().c_str()));
  ::setenv("TMPDIR", "/tmp", 1);
  // TMPDIR is set to /tmp, yet both a null and an empty argument give a name under the master
  // directory's tmp, so the variable does not decide the default.
  for (const char *arg : {static_cast<const char *>(nullptr), ""}) {
    const char *name = get_tmp_filename(arg);
    ASSERT_NE(nullptr, name);
    // The compared prefix is the directory plus "/tmp/ainput_", which is twelve characters.
    EXPECT_EQ(dir.file("tmp/ainput_"), std::string(name).substr(0, dir.path().size() + 12));
  }
}

TEST(TmpFilename, MissingDirectoryFails) {
  captured_stream err(2);
  EXPECT_EQ(nullptr, get_tmp_filename("/nonexistent-dir-for-tests"));
  // The report names the directory tmp rather than the directory that was passed.
  EXPECT_EQ("# INTERNAL ERROR: get_tmp_filename: can't allocate temporary filename in directory tmp\n", err.text());
}

TEST(Port, FromAccessStringOrDefault) {
  struct Case {
    const char *acc;
    const char *db;
    status_t rc;
    int port;
  };
  // The table shows anonftp always on 21 whatever the access string. For vidodeza, a leading
  // number is read and leading colons are skipped. A missing, empty, zero or overflowing number
  // falls back to 80. Other databases must supply a number. Database names are matched with case.
  const Case cases[] = {
      {"8080:x", "anonftp", A_OK, 21},     {nullptr, "anonftp", A_OK, 21},
      {"8080:rest", "vidodeza", A_OK, 8080}, {"8080", "vidodeza", A_OK, 8080},
      {"::8081:x", "vidodeza", A_OK, 8081}, {"http:80", "vidodeza", A_OK, 80},
      {"0:x", "vidodeza", A_OK, 80},        {nullptr, "vidodeza", A_OK, 80},
      {"", "vidodeza", A_OK, 80},           {"99999999999999999999", "vidodeza", A_OK, 80},
      {"70:x", "other", A_OK, 70},          {"x", "other", ERROR, -5},
      {nullptr, "Vidodeza", ERROR, -5},     {"1", nullptr, ERROR, -5},
  };
  captured_stream err(2);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.acc ? c.acc : "(null)") + " " + (c.db ? c.db : "(null)"));
    // The port starts at -5 so the failing cases show that it is left unchanged.
    int port = -5;
    EXPECT_EQ(c.rc, get_port(c.acc, c.db, &port));
    EXPECT_EQ(c.port, port);
  }
  // Only the three failing cases write reports; the successes are silent.
  EXPECT_EQ("# ERROR: get_port: The database other has no default port value\n"
            "# ERROR: get_port: The database Vidodeza has no default port value\n"
            "# ERROR: get_port: Unspecified database name\n",
            err.text());
}

TEST(FpCopy, SizedAndToTheEnd) {
  scratch_dir dir;
  std::string data;
  // The repeating alphabet makes a misplaced or dropped block visible in the compared bytes.
  for (int i = 0; i < 20000; ++i) data += static_cast<char>('a' + i % 26);
  write_file(dir.file("in"), data);
  // Sizes cover zero, either side of 8192 and the whole file; -1 means copy to the end of the
  // input.
  for (int size : {0, 1, 8191, 8192, 8193, 20000, -1}) {
    SCOPED_TRACE(size);
    FILE *in = open_or_die(dir.file("in"), "r");
    FILE *out = open_or_die(dir.file("out"), "w");
    ASSERT_EQ(A_OK, zindle_fpcopy(in, out, size));
    std::fclose(in);
    std::fclose(out);
    EXPECT_EQ(size == -1 ? data : data.substr(0, static_cast<std::size_t>(size)), read_file(dir.file("out")));
  }
}

TEST(FpCopy, ShortInputFailsAfterCopyingWhatThereWas) {
  scratch_dir dir;
  write_file(dir.file("in"), std::string(10000, 'z'));
  FILE *in = open_or_die(dir.file("in"), "r");
  FILE *out = open_or_die(dir.file("out"), "w");
  captured_stream err(2);
  // Twenty thousand bytes are asked for, while only ten thousand exist.
  EXPECT_EQ(ERROR, zindle_fpcopy(in, out, 20000));
  std::fclose(in);
  std::fclose(out);
  // The bytes that could be read are written out before the failure is returned.
  EXPECT_EQ(std::string(10000, 'z'), read_file(dir.file("out")));
  // find() == 0 checks that the report starts the captured text; the errno number varies, so only
  // the prefix is compared.
  EXPECT_EQ(0u, err.text().find("# ERROR: zindle_fpcopy: Problem reading from input file, errno = "));
}

TEST(FpCopy, WriteFailureIsReported) {
  scratch_dir dir;
  write_file(dir.file("in"), "some bytes");
  FILE *in = open_or_die(dir.file("in"), "r");
  FILE *out = open_or_die(dir.file("in"), "r");  // not writable
  captured_stream err(2);
  EXPECT_EQ(ERROR, zindle_fpcopy(in, out, -1));
  std::fclose(in);
  std::fclose(out);
  // A failed write gives its own report, distinct from the read one.
  EXPECT_EQ(0u, err.text().find("# ERROR: zindle_fpcopy: Problem writing to output file, errno = "));
}

TEST(Rename, WithinOneFileSystem) {
  scratch_dir dir;
  write_file(dir.file("a"), "contents");
  ASSERT_EQ(0, zindle_rename(dir.file("a").c_str(), dir.file("b").c_str()));
  EXPECT_FALSE(file_exists(dir.file("a")));
  EXPECT_EQ("contents", read_file(dir.file("b")));
  // A rename within one file system leaves no temp_COPY_file behind in the destination directory.
  EXPECT_FALSE(file_exists(dir.file("temp_COPY_file")));
  // The source is already gone, so this rename fails with -1; an empty source and a null
  // destination fail the same way.
  EXPECT_EQ(-1, zindle_rename(dir.file("a").c_str(), dir.file("c").c_str()));
  EXPECT_EQ(-1, zindle_rename("", dir.file("c").c_str()));
  EXPECT_EQ(-1, zindle_rename(dir.file("b").c_str(), nullptr));
}

TEST(Rename, AcrossFileSystems) {
  struct stat shm, build;
  // The test only means something when /dev/shm and the build directory have different st_dev
  // values; otherwise no cross-device case arises.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(PAGESIFT_BINARY_DIR, &build) != 0 || shm.st_dev == build.st_dev)
    GTEST_SKIP() << "/dev/shm and the build directory are not on different file systems";
  scratch_dir dir;
  std::string data;
  // i % 251 fills the data with byte values 0 to 250, NUL included, so a copy that stopped at a
  // zero byte would be caught.
  for (int i = 0; i < 30000; ++i) data += static_cast<char>(i % 251);
  // The process id keeps the name from colliding with another run using /dev/shm at the same time.
  const std::string orig = "/dev/shm/pagesift-rename-" + std::to_string(::getpid());
  write_file(orig, data);
  ASSERT_EQ(0, zindle_rename(orig.c_str(), dir.file("moved").c_str()));
  EXPECT_FALSE(file_exists(orig));
  EXPECT_EQ(data, read_file(dir.file("moved")));
  // The copy across devices leaves neither the original nor a temp_COPY_file behind.
  EXPECT_FALSE(file_exists(dir.file("temp_COPY_file")));

  // A destination directory that does not exist fails the plain rename for
  // another reason than the device: -1 without a report, the original stays.
  write_file(orig, "x");
  captured_stream err(2);
  EXPECT_EQ(-1, zindle_rename(orig.c_str(), dir.file("missing/moved").c_str()));
  EXPECT_TRUE(file_exists(orig));
  EXPECT_EQ("", err.text());
  ::unlink(orig.c_str());
}

TEST(UnlockDb, RemovesTheLockFile) {
  scratch_dir dir;
  write_file(dir.file("lock"), "");
  // unlock_db() deletes the named file and returns A_OK.
  EXPECT_EQ(A_OK, unlock_db(dir.file("lock").c_str()));
  EXPECT_FALSE(file_exists(dir.file("lock")));
  captured_stream err(2);
  // A second call finds no file, fails, and reports the path.
  EXPECT_EQ(ERROR, unlock_db(dir.file("lock").c_str()));
  EXPECT_EQ("# ERROR: unlock_db: Can't remove lock file " + dir.file("lock") + " !!\n", err.text());
}

TEST(FpCopy, ReadErrorAndBadSizeAreNotSuccess) {
  scratch_dir dir;
  write_file(dir.file("in"), "data");
  FILE *unreadable = open_or_die(dir.file("in"), "a");  // reads fail on an append-only stream
  FILE *out = open_or_die(dir.file("out"), "w");
  captured_stream err(2);
  EXPECT_EQ(ERROR, zindle_fpcopy(unreadable, out, -1));
  // -1 means copy to the end, but -2 is refused as an invalid size.
  EXPECT_EQ(ERROR, zindle_fpcopy(unreadable, out, -2));
  std::fclose(unreadable);
  std::fclose(out);
  const std::string text = err.text();
  EXPECT_EQ(0u, text.find("# ERROR: zindle_fpcopy: Problem reading from input file, errno = "));
  // The size report appears later in the text than the read failure's report.
  EXPECT_NE(std::string::npos, text.find("# ERROR: zindle_fpcopy: Invalid copy size -2\n"));
}
