// Damaged and hostile raw site files: every one ends with a clear log line, the documented
// exit status, no crash, and the input still in place unless the run succeeded.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "scratch_home.h"

namespace testsupport {
namespace {

// One damaged raw site file with what a run on it must give; a null message or tree skips that
// check, while an empty tree string demands that the update file's records render to nothing at
// all.
struct bad_case {
  const char *what;
  std::string raw;
  int status;           // expected exit status
  const char *message;  // expected in the log, or null
  const char *tree;     // expected render_tree of the update file, or null
};

// Drops the last n bytes of s: cutting 20 bytes from a page leaves a sub-header whose file_size
// promises bytes the file no longer holds.
std::string cut(const std::string &s, size_t n) { return s.substr(0, s.size() - n); }

TEST(PagesiftBadInput, DamagedFilesEndCleanly) {
  const std::string body = "<html><body><p>Harbour tides and charts.</p></body></html>\n";
  // One intact page, reused by several cases so that damage placed after it must not cost its
  // records.
  const std::string good = page("/a.html", body);
  const bad_case cases[] = {
      {"page bytes cut short at the end of the file", site_header() + cut(page("/a.html", body), 20), 0,
       "Error copying data", "host:1:-1 host:20:0 80:1:0 80:10:2 a.html:40:2"},
      {"a file_size beyond the end of the file",
       site_header() + page("/b.html", body) +
           "@sub_header_begin\nlocal_url /big.html\nstate New\nserver host\nport 80\nsize 10\n"
           "file_size 99999999\n@sub_header_end\nshort",
       0, "Error copying data", "host:1:-1 host:20:0 80:1:0 80:10:2 b.html:40:2 big.html:40:2"},
      {"a sub-header cut off by the end of the file", site_header() + good + "@sub_header_begin\nlocal_url /c.html\n",
       0, nullptr, "host:1:-1 host:20:0 80:1:0 80:10:2 a.html:40:2"},
      {"garbage lines between sub-headers",
       site_header() + good + "%%%% junk line\n\x01\x02\x03 more junk\n\n" + page("/b.html", body), 0, nullptr,
       "host:1:-1 host:20:0 80:1:0 80:10:2 a.html:40:2 b.html:40:2"},
      {"an end line without a begin line stops the reading",
       site_header() + good + "@sub_header_end\n" + page("/b.html", body), 0, "found but no",
       "host:1:-1 host:20:0 80:1:0 80:10:2 a.html:40:2"},
      {"a negative file_size",
       site_header() + "@sub_header_begin\nlocal_url /neg.html\nstate New\nserver host\nport 80\nsize 5\n"
                       "file_size -5\n@sub_header_end\n" + good,
       0, "not parsed", "host:1:-1 host:20:0 80:1:0 80:10:2 neg.html:40:2"},
      {"an over-long URL line", site_header() + page("/" + std::string(1000, 'u') + ".html", body) + good, 0,
       nullptr, nullptr},
      {"a key longer than 255 bytes is skipped", site_header() + page("/a.html", body, "New", std::string(250, 's')) + good,
       0, "longer than 255 bytes; skipped", "host:1:-1 host:20:0 80:1:0 80:10:2 a.html:40:2"},
      {"server names holding slashes and dots",
       site_header() + page("/a.html", body, "New", "../../evil") + page("/b.html", body, "New", ".."), 0, nullptr,
       "..:1:-1 ..:20:0 ..:1:0 80:1:0 ..:10:2 evil:1:2 evil:4:5 80:1:5 80:4:7 a.html:40:7 80:10:3 b.html:40:3"},
      {"nothing but garbage after the header", site_header() + std::string(5000, '\xff'), 0,
       "There is no data to be parsed", ""},
      {"a header that never ends", "@header_begin\nformat raw\n" + std::string(3000, 'x'), 1,
       "Error reading header of input file", nullptr},
      {"zero bytes in the header",
       std::string("@header_begin\n") + std::string(3, '\0') + "\nformat raw\n@header_end\n" + good, 0,
       nullptr, "host:1:-1 host:20:0 80:1:0 80:10:2 a.html:40:2"},
  };
  // Each case gets a fresh scratch_home, so that files left behind by one case cannot make another
  // pass or fail.
  for (const bad_case &c : cases) {
    SCOPED_TRACE(c.what);
    scratch_home home;
    home.write_file("work/site.raw", c.raw);
    const run_result r = run_pagesift(home, home.work() + "/site.raw");
    EXPECT_EQ(c.status, r.status) << r.output;
    if (c.message != nullptr) {
      EXPECT_NE(std::string::npos, r.output.find(c.message)) << r.output;
    }
    // A refused run must leave the input byte for byte as written and publish no update file;
    // continue skips the checks that only a successful run can meet.
    if (r.status != 0) {
      EXPECT_EQ(c.raw, read_file(home.work() + "/site.raw"));
      EXPECT_EQ("", only_result(home, ".update"));
      continue;
    }
    const std::string update = only_result(home, ".update");
    ASSERT_NE("", update);
    // A successful run consumes its input, so a site.raw still present means the run kept it.
    EXPECT_FALSE(file_exists(home.work() + "/site.raw"));
    if (c.tree != nullptr) {
      // The update file's header is split off first, so the tree is rendered from its records
      // alone.
      EXPECT_EQ(c.tree, render_tree(parse_records(split_header(read_file(update)).body)));
    }
    // Nothing strayed out of the temporary directory, and nothing stayed in it.
    EXPECT_TRUE(std::filesystem::is_empty(home.path("db/tmp")));
    int entries = 0;
    // A directory counts 1 and any other entry 100, so the expected 3 means exactly three
    // subdirectories and not a single file lying loose in db.
    for (const auto &e : std::filesystem::directory_iterator(home.path("db"))) entries += e.is_directory() ? 1 : 100;
    EXPECT_EQ(3, entries);
  }
}

}  // namespace
}  // namespace testsupport
