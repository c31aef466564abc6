// The options file: lookups by name and type, comments, bad lines, a missing file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "testsupport.h"
#include "zindle.h"

using testsupport::captured_stream;
using testsupport::scratch_dir;
using testsupport::write_file;

namespace {

// Makes `dir` the home directory (ZIND_USER names no user: home is ".") and
// writes its options file.
void use_home_with_options(const scratch_dir &dir, const std::string &contents) {
  // Everything after this runs in dir, so the relative etc/options.cf written below is the file
  // the lookups open.
  ASSERT_EQ(0, ::chdir(dir.path().c_str()));
  ::setenv("ZIND_USER", "no-such-user-for-pagesift-tests", 1);
  // The options file is expected at ./etc/options.cf, as the missing-file report in a later test
  // shows.
  ASSERT_EQ(0, ::mkdir("etc", 0755));
  write_file("etc/options.cf", contents);
}

std::string lookup(const char *name, const char *type) {
  // The buffer starts as "untouched" so a failed lookup can be shown to leave it unchanged.
  char path[256] = "untouched";
  if (get_option_path(name, type, path) != A_OK) return "ERROR(" + std::string(path) + ")";
  return path;
}

}  // namespace

TEST(OptionsFile, LookupsIgnoreCaseAndTakeTheFirstLine) {
  scratch_dir dir;
  use_home_with_options(dir,
                        "# comment line with three words\n"
                        "#compress gzip /commented/out\n"
                        "\n"
                        "   \t \n"
                        "compress\tgzip   /bin/gzip\n"
                        "UNCOMPRESS GZIP /bin/gunzip\n"
                        "compress GZIP /second/gzip\n"
                        "compress lz /bin/compress\n"
                        "last line /no/newline");
  // Name and type match without regard to case, and the first matching line wins, so /second/gzip
  // is never returned. Lines starting with '#' are skipped even with no space after the '#', and
  // so are blank and whitespace-only lines.
  EXPECT_EQ("/bin/gzip", lookup("COMPRESS", "GZIP"));
  EXPECT_EQ("/bin/gunzip", lookup("uncompress", "gzip"));
  EXPECT_EQ("/bin/compress", lookup("Compress", "LZ"));
  // A last line without a newline is still read.
  EXPECT_EQ("/no/newline", lookup("last", "line"));
  EXPECT_EQ("ERROR(untouched)", lookup("compress", "bzip2"));
  // get_option_list() counts the three lines named compress, the duplicate gzip one included, and
  // not the UNCOMPRESS line.
  EXPECT_EQ(3, get_option_list("compress"));
}

TEST(OptionsFile, WrongWordCountStopsTheReading) {
  scratch_dir dir;
  use_home_with_options(dir, "compress gzip /bin/gzip\nbroken line\nuncompress gzip /bin/gunzip\n");
  captured_stream err(2);
  EXPECT_EQ("/bin/gzip", lookup("compress", "gzip"));
  // The two-word line ends the reading, so the later uncompress line is never seen.
  EXPECT_EQ("ERROR(untouched)", lookup("uncompress", "gzip"));
  EXPECT_EQ("# ERROR: read_options: Wrong number (2) of items on line: broken line\n", err.text());
}

TEST(OptionsFile, MissingFileIsReportedOnceAndEveryLookupFails) {
  scratch_dir dir;
  ASSERT_EQ(0, ::chdir(dir.path().c_str()));
  ::setenv("ZIND_USER", "no-such-user-for-pagesift-tests", 1);
  captured_stream err(2);
  // Both lookups fail, yet the two reports appear only once.
  EXPECT_EQ("ERROR(untouched)", lookup("compress", "gzip"));
  EXPECT_EQ("ERROR(untouched)", lookup("compress", "gzip"));
  EXPECT_EQ("# SYSTEM CALL ERROR: open_file: Can't open file ./etc/options.cf: No such file or directory\n"
            "# ERROR: open_option_file: Unable to open option file: ./etc/options.cf\n",
            err.text());
}

TEST(OptionsFile, LongLinesAndWordsAreCut) {
  scratch_dir dir;
  const std::string long_name(90, 'n');
  // A line is read 98 characters at a time; the rest is a line of its own.
  use_home_with_options(dir, long_name + " t /p\nshort " + std::string(85, 't') + " /path\n");
  captured_stream err(2);
  file_info_t *f = create_finfo();
  ASSERT_EQ(A_OK, open_option_file(f, "options"));
  option_t *list = nullptr;
  int num = 0, max = 0;
  EXPECT_EQ(A_OK, read_options(f, &list, &num, &max));
  ASSERT_EQ(2, num);
  // The table is allocated ten entries at a time, so two entries give a capacity of ten.
  EXPECT_EQ(10, max);
  // The 90-character name is kept as its first 79 characters, and the 85-character type is cut the
  // same way.
  EXPECT_EQ(std::string(79, 'n'), list[0].name);
  EXPECT_STREQ("t", list[0].type);
  EXPECT_EQ(std::string(79, 't'), list[1].type);
  EXPECT_STREQ("/path", list[1].path);
  EXPECT_EQ(A_OK, close_option_file(f));
  std::free(list);
  destroy_finfo(f);
  // Cutting is silent: nothing is written to standard error.
  EXPECT_EQ("", err.text());
}

TEST(OptionsFile, TableGrowsByTenEntries) {
  scratch_dir dir;
  std::string contents;
  for (int i = 0; i < 25; ++i) contents += "opt" + std::to_string(i) + " type /path/" + std::to_string(i) + "\n";
  use_home_with_options(dir, contents);
  file_info_t *f = create_finfo();
  ASSERT_EQ(A_OK, open_option_file(f, "options"));
  option_t *list = nullptr;
  int num = 0, max = 0;
  EXPECT_EQ(A_OK, read_options(f, &list, &num, &max));
  EXPECT_EQ(25, num);
  // Twenty-five entries need three steps of ten.
  EXPECT_EQ(30, max);
  EXPECT_STREQ("/path/24", list[24].path);
  close_option_file(f);
  std::free(list);
  destroy_finfo(f);
  // get_option_path() still finds the eighteenth entry by its name and type given in upper case.
  EXPECT_EQ("/path/17", lookup("OPT17", "TYPE"));
}
