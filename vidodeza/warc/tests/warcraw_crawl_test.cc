// Real input: a local web server serving the sample site is mirrored by wget into a web
// archive, warcraw converts the archive, pagesift parses the result, and every page's
// keywords and excerpt equal those of the same page in a raw file made by siteraw from the
// served directory.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "parse_result_util.h"
#include "scratch_home.h"

namespace fs = std::filesystem;
using testsupport::run_tool;
using testsupport::scratch_home;

namespace {

const std::string kSite = std::string(PAGESIFT_TESTDATA_DIR) + "/site";

int free_port() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
    close(s);
    return -1;
  }
  close(s);
  return ntohs(a.sin_port);
}

bool accepts(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// Runs a program from PATH to its end; its exit status.
int run(const std::vector<std::string> &words) { return testsupport::run_program(words).status; }

// The count of a summary line of warcraw's output.
long count(const std::string &summary, const std::string &what) {
  std::istringstream in(summary);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, what.size() + 1, what + " ") == 0) return std::stol(line.substr(what.size() + 1));
  }
  return -1;
}

TEST(WarcrawCrawl, MirroredSiteParsesLikeItsDirectory) {
  if (run({"wget", "--version"}) != 0 || run({"python3", "--version"}) != 0) GTEST_SKIP() << "wget or python3 missing";
  scratch_home crawl_home, dir_home;
  const std::string work = crawl_home.path("crawl");
  fs::create_directories(work);
  const int port = free_port();
  ASSERT_GT(port, 0);
  std::map<std::string, std::string> by_archive;
  {
    testsupport::background_process server({"python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory", kSite,
                          std::to_string(port)});
    for (int i = 0; i < 300 && !accepts(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(accepts(port)) << "the server did not start";
    const std::string root = "http://127.0.0.1:" + std::to_string(port) + "/";
    // wget reports the 404 of the style sheet in its exit status; the archive is what counts.
    run({"wget", "--no-config", "--no-proxy", "-q", "--recursive", "--level=inf", "--no-parent", "-e", "robots=off",
         "--warc-file=" + work + "/first", "-P", work + "/mirror", root});
    // A second crawl with timestamping (wget writes a full archive again, with no revisits).
    run({"wget", "--no-config", "--no-proxy", "-q", "-N", "--recursive", "--level=inf", "--no-parent", "-e",
         "robots=off", "--warc-file=" + work + "/second", "-P", work + "/mirror", root});
  }
  ASSERT_TRUE(testsupport::file_exists(work + "/first.warc.gz"));
  ASSERT_TRUE(testsupport::file_exists(work + "/second.warc.gz"));

  const std::string site_name = "127.0.0.1_" + std::to_string(port) + ".raw";
  fs::create_directories(work + "/raw");
  const auto first = run_tool("warcraw", {work + "/raw", work + "/first.warc.gz"}, work);
  ASSERT_EQ(0, first.status) << first.output;
  const long pages = count(first.output, "pages written");
  EXPECT_GE(pages, 5) << first.output;
  EXPECT_EQ(1, count(first.output, "sites written")) << first.output;
  EXPECT_GE(count(first.output, "skipped request records"), pages) << first.output;
  ASSERT_TRUE(testsupport::file_exists(work + "/raw/" + site_name)) << first.output;

  // Both archives at once, into an output directory that warcraw makes: the second crawl's
  // records win, and the pages are the same.
  const auto both = run_tool("warcraw", {work + "/both", work + "/first.warc.gz", work + "/second.warc.gz"}, work);
  ASSERT_EQ(0, both.status) << both.output;
  EXPECT_EQ(0u, both.output.find("made directory " + work + "/both\n")) << both.output;
  EXPECT_EQ(pages, count(both.output, "pages written")) << both.output;
  EXPECT_EQ(pages, count(both.output, "skipped pages replaced by a later record")) << both.output;
  EXPECT_TRUE(testsupport::file_exists(work + "/both/" + site_name)) << both.output;

  fs::copy_file(work + "/raw/" + site_name, crawl_home.work() + "/site.raw");
  const auto parsed = testsupport::run_pagesift(crawl_home, crawl_home.work() + "/site.raw");
  ASSERT_EQ(0, parsed.status) << parsed.output;
  by_archive = pages_of(crawl_home);

  const auto made = run_tool("siteraw", {"-o", dir_home.work() + "/site.raw", "-s", "127.0.0.1", "-a", "127.0.0.1",
                                         "-p", std::to_string(port), "-R", kSite},
                             dir_home.root());
  ASSERT_EQ(0, made.status) << made.output;
  const auto parsed_dir = testsupport::run_pagesift(dir_home, dir_home.work() + "/site.raw");
  ASSERT_EQ(0, parsed_dir.status) << parsed_dir.output;
  const std::map<std::string, std::string> by_dir = pages_of(dir_home);

  EXPECT_EQ(static_cast<size_t>(pages), by_archive.size());
  for (const auto &[url, text] : by_archive) {
    SCOPED_TRACE(url);
    ASSERT_EQ(1u, by_dir.count(url));
    EXPECT_NE(std::string::npos, text.find(':')) << "no keywords";
    EXPECT_EQ(by_dir.at(url), text);
  }
}

}  // namespace
