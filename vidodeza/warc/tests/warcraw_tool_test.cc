// The warcraw program's exit status and files for archives that end early or are damaged.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "scratch_home.h"
#include "warc_fixture_util.h"

namespace fs = std::filesystem;
using testsupport::run_tool;
using testsupport::scratch_home;

namespace {

TEST(WarcrawTool, ExitStatusSaysWhetherEveryArchiveWasReadToItsEnd) {
  scratch_home home;
  const std::vector<warc_test::record> recs = {warc_test::page("http://h.example/a.html", "<title>a</title>alpha"),
                                               warc_test::page("http://h.example/b.html", "<title>b</title>beta")};
  const std::string whole = warc_test::archive(recs, warc_test::packing::gzip_per_record);
  testsupport::write_file(home.path("cut.warc.gz"), whole.substr(0, whole.size() - 30));
  std::vector<warc_test::record> damaged = recs;
  damaged[0].content_length = "many";
  testsupport::write_file(home.path("damaged.warc"), warc_test::archive(damaged, warc_test::packing::plain));
  fs::create_directories(home.path("out"));

  // Cut inside its last record: the pages before the cut are written, the status is 1.
  auto r = run_tool("warcraw", {home.path("out"), home.path("cut.warc.gz")}, home.root());
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("cut.warc.gz: record at offset ")) << r.output;
  const std::string site = warc_test::render_raw(home.path("out/h.example_80.raw"));
  EXPECT_NE(std::string::npos, site.find("/a.html New")) << site;
  EXPECT_EQ(std::string::npos, site.find("/b.html")) << site;

  // A damaged record in an archive read to its end: skipped with a warning, status 0.
  r = run_tool("warcraw", {home.path("out"), home.path("damaged.warc")}, home.root());
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("damaged.warc: record at offset 0: bad or missing Content-Length"))
      << r.output;
  EXPECT_NE(std::string::npos, r.output.find("skipped damaged records 1\n")) << r.output;

  // An archive that can't be opened.
  r = run_tool("warcraw", {home.path("out"), home.path("missing.warc")}, home.root());
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("missing.warc: can't open")) << r.output;
  EXPECT_EQ(2, run_tool("warcraw", {"-x", home.path("out"), home.path("damaged.warc")}, home.root()).status);
}

// A missing output directory is made, with the directories above it, and warcraw says so;
// what is in the way of one is a failure.
TEST(WarcrawTool, MissingOutputDirectoryIsMade) {
  scratch_home home;
  warc_test::record decoded = warc_test::page("http://h.example/d.html", "");
  decoded.block = warc_test::html_page("<html>already decoded</html>", "Transfer-Encoding: chunked\r\n");
  testsupport::write_file(home.path("a.warc"), warc_test::archive({warc_test::page("http://h.example/a.html", "<title>a</title>alpha"), decoded},
                                                warc_test::packing::plain));
  testsupport::write_file(home.path("plain-file"), "x");
  const mode_t mask = ::umask(0);
  ::umask(mask);
  auto mode = [](const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? static_cast<int>(st.st_mode & 07777) : -1;
  };
  struct Case {
    std::string outdir;             // as given on the command line (relative to the home)
    std::vector<std::string> made;  // the directories warcraw makes
    bool says_made;                 // "made directory OUTDIR" is printed
  };
  const std::vector<Case> cases = {
      {home.path("new/deeper/out"), {home.path("new"), home.path("new/deeper"), home.path("new/deeper/out")}, true},
      {home.path("new/deeper/out"), {}, false},  // there now: nothing to make or say
      {"relative//out/", {home.path("relative"), home.path("relative/out")}, true},
      {home.path("new/other"), {home.path("new/other")}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.outdir);
    const auto r = run_tool("warcraw", {c.outdir, home.path("a.warc")}, home.root());
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_EQ(c.says_made, r.output.find("made directory " + c.outdir + "\n") == 0) << r.output;
    EXPECT_EQ(c.says_made, r.output.find("made directory") != std::string::npos) << r.output;
    for (const std::string &dir : c.made) EXPECT_EQ(static_cast<int>(0777 & ~mask), mode(dir)) << dir;
    const std::string site = warc_test::render_raw((c.outdir[0] == '/' ? c.outdir : home.path(c.outdir)) + "/h.example_80.raw");
    EXPECT_NE(std::string::npos, site.find("/a.html New")) << site;
    EXPECT_NE(std::string::npos, site.find("/d.html New size=28 file_size=28")) << site;
    EXPECT_NE(std::string::npos, r.output.find("\nbodies marked chunked but not chunked, taken as they stand 1\n")) << r.output;
  }
  // Something else in the way: a file with the directory's name, or above it.
  for (const std::string &outdir : {home.path("plain-file"), home.path("plain-file/out")}) {
    SCOPED_TRACE(outdir);
    const auto r = run_tool("warcraw", {outdir, home.path("a.warc")}, home.root());
    EXPECT_EQ(1, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("warcraw: can't make directory ")) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("made directory")) << r.output;
  }
}

}  // namespace
