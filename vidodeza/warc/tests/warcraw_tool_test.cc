// The warcraw program's exit status and files for archives that end early or are damaged.
#include <gtest/gtest.h>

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

}  // namespace
