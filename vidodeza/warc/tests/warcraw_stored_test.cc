// Unchanged pages of a crawl: with the web-index database named, revisit records and 304
// responses of a stored site become unchanged pages that pagesift copies from the stored
// files, so their keywords and excerpts are those of the parse that was loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "parse_result_util.h"
#include "scratch_home.h"
#include "warc_fixture_util.h"

namespace fs = std::filesystem;
using testsupport::run_tool;
using testsupport::scratch_home;

namespace {

const std::string kSite = std::string(PAGESIFT_TESTDATA_DIR) + "/site";

warc_test::record revisit(const std::string &path) {
  warc_test::record r;
  r.type = "revisit";
  r.uri = "http://h.example" + path;
  r.extra = "WARC-Profile: http://netpreserve.org/warc/1.1/revisit/server-not-modified\r\n";
  r.block = warc_test::http(304, "Date: Tue, 01 Dec 2026 10:00:00 GMT\r\n", "");
  return r;
}

TEST(WarcrawStored, UnchangedPagesAreCopiedFromTheStoredSite) {
  scratch_home home;
  // The first retrieval, parsed and loaded.
  auto r = run_tool("siteraw", {"-o", home.work() + "/first.raw", "-s", "h.example", "-a", "192.0.2.7", "-p", "80",
                                "-R", kSite},
                    home.root());
  ASSERT_EQ(0, r.status) << r.output;
  r = testsupport::run_pagesift(home, home.work() + "/first.raw");
  ASSERT_EQ(0, r.status) << r.output;
  const std::map<std::string, std::string> first = pages_of(home);
  const std::string update = testsupport::only_result(home, ".update");
  r = run_tool("siteload", {update}, home.root());
  ASSERT_EQ(0, r.status) << r.output;
  for (const std::string &name : home.work_files()) fs::remove(home.work() + "/" + name);

  // The crawl: three unchanged pages (two revisits, one 304 response), one revisit of a page
  // the stored site does not hold, and one page fetched anew with new text.
  warc_test::record not_modified;
  not_modified.uri = "http://h.example/news/archive.html";
  not_modified.block = warc_test::http(304, "", "");
  const std::string fresh = "<html><title>About us now</title><body>quay bollard winch</body></html>";
  const std::vector<warc_test::record> recs = {revisit("/index.html"), revisit("/docs/usage.html"), not_modified,
                                               revisit("/not-stored.html"),
                                               warc_test::page("http://h.example/about.html", fresh)};
  const std::string warc = home.path("crawl.warc");
  {
    std::ofstream out(warc, std::ios::binary);
    out << warc_test::archive(recs, warc_test::packing::gzip_per_record);
  }
  fs::create_directories(home.path("raw"));
  r = run_tool("warcraw", {"-M", home.path("db"), home.path("raw"), warc}, home.root());
  ASSERT_EQ(0, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("unchanged pages written 3\n")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("pages written 1\n")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("skipped unchanged pages without a stored copy 1\n")) << r.output;

  // Without the database the unchanged pages are left out.
  fs::create_directories(home.path("raw-alone"));
  const auto alone = run_tool("warcraw", {home.path("raw-alone"), warc}, home.root());
  ASSERT_EQ(0, alone.status) << alone.output;
  EXPECT_NE(std::string::npos, alone.output.find("skipped unchanged pages without a stored copy 4\n")) << alone.output;

  fs::copy_file(home.path("raw/h.example_80.raw"), home.work() + "/second.raw");
  r = testsupport::run_pagesift(home, home.work() + "/second.raw");
  ASSERT_EQ(0, r.status) << r.output;
  const std::map<std::string, std::string> second = pages_of(home);
  ASSERT_EQ(4u, second.size());
  for (const char *url : {"/index.html", "/docs/usage.html", "/news/archive.html"}) {
    SCOPED_TRACE(url);
    ASSERT_EQ(1u, first.count(url));
    ASSERT_EQ(1u, second.count(url));
    EXPECT_NE(std::string::npos, second.at(url).find(':'));
    EXPECT_EQ(first.at(url), second.at(url));
  }
  EXPECT_NE(std::string::npos, second.at("/about.html").find("bollard:")) << second.at("/about.html");
  EXPECT_NE(first.at("/about.html"), second.at("/about.html"));
}

}  // namespace
