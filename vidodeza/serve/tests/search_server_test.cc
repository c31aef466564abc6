// sitesearch --serve end to end: a server on 127.0.0.1 over a loaded scratch database, asked
// with curl, seeing a load that finishes while it runs, stopped with SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "search_test_util.h"

namespace {

using namespace search_test;
using nlohmann::json;

const site_spec kTwoPageHarbour = {
    "192.0.2.1",
    "www.harbour.example",
    80,
    {{"/", "<html><head><title>Welcome</title></head><body>Tide tide harbour quay</body></html>"},
     {"/news.html", "<html><body>ferry timetable winter harbour</body></html>"}}};
const site_spec kCape = {
    "192.0.2.5",
    "cape.example",
    80,
    {{"/light.html", "<html><head><title>Lighthouse</title></head><body>lighthouse keeper harbour</body></html>"}}};

struct http_answer {
  int status = 0;
  std::string body;
};

// GET http://127.0.0.1:PORT/TARGET with curl.
http_answer get(int port, const std::string &target) {
  const run_result r = testsupport::run_program(
      {"curl", "-s", "--max-time", "20", "-o", "-", "-w", "\n%{http_code}",
       "http://127.0.0.1:" + std::to_string(port) + target});
  http_answer a;
  const std::size_t nl = r.output.rfind('\n');
  if (r.status != 0 || nl == std::string::npos) return a;
  a.status = std::atoi(r.output.c_str() + nl + 1);
  a.body = r.output.substr(0, nl);
  return a;
}

std::vector<std::string> result_urls(const http_answer &a) {
  std::vector<std::string> urls;
  const json answer = json::parse(a.body);
  for (const json &h : answer["results"]) urls.push_back(h["url"].get<std::string>());
  return urls;
}

TEST(SearchServer, AnswersOverHttpSeesANewLoadAndStopsAtSigterm) {
  scratch_home home;
  ASSERT_NO_FATAL_FAILURE(parse_and_load(home, kTwoPageHarbour, true));
  const std::string log = home.path("logs/access.log");
  const search_server server = start_search_server(home, {"--access-log", log, "--threads", "3", "--parallel", "2"});
  const int port = server.port;
  ASSERT_GT(port, 0) << "the server did not come up: " << server.process->output();
  const http_answer health = get(port, "/health");
  ASSERT_EQ(health.status, 200) << "the server did not come up";
  const std::string first_generation = json::parse(health.body)["database"].get<std::string>();

  const http_answer ferry = get(port, "/search?q=ferry");
  ASSERT_EQ(ferry.status, 200) << ferry.body;
  EXPECT_EQ(result_urls(ferry), std::vector<std::string>{"http://www.harbour.example:80/news.html"});
  const http_answer page = get(port, "/?q=harbour&kind=substring&case=0");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<a href=\"http://www.harbour.example:80/news.html\">"), std::string::npos) << page.body;
  EXPECT_EQ(get(port, "/search?q=lighthouse").body.find("lighthouse.example"), std::string::npos);
  EXPECT_EQ(get(port, "/search?q=ferry&n=0").status, 400);

  // Searches run on, three at a time (on two copies of the database), while another site
  // loads; each sees the database before or after the load, whole: "harbour" finds both pages
  // of the first site and the new one only with all the new site's files.
  std::atomic<bool> loading = true;
  std::atomic<int> asked = 0;
  std::mutex odd_m;
  std::vector<std::string> odd;
  std::vector<std::thread> searchers;
  for (int t = 0; t < 3; ++t) {
    searchers.emplace_back([&] {
      while (loading) {
        const http_answer a = get(port, "/search?q=harbour&n=10");
        ++asked;
        const std::size_t n = a.status == 200 ? result_urls(a).size() : 0;
        if (a.status != 200 || (n != 3 && n != 4)) {
          std::lock_guard lock(odd_m);
          odd.push_back(std::to_string(a.status) + " " + a.body);
        }
      }
    });
  }
  parse_and_load(home, kCape, true);
  loading = false;
  for (std::thread &t : searchers) t.join();
  EXPECT_TRUE(odd.empty()) << odd.size() << " odd answers of " << asked << ", the first: " << odd.front();

  const http_answer light = get(port, "/search?q=lighthouse");
  ASSERT_EQ(light.status, 200) << light.body;
  ASSERT_FALSE(light.body.empty());
  EXPECT_EQ(result_urls(light), std::vector<std::string>{"http://cape.example:80/light.html"}) << light.body;
  const http_answer harbour = get(port, "/search?q=harbour");
  EXPECT_EQ(result_urls(harbour).size(), 4u) << harbour.body;
  const http_answer later = get(port, "/health");
  EXPECT_NE(json::parse(later.body)["database"].get<std::string>(), first_generation);

  server.process->signal(SIGTERM);
  EXPECT_EQ(server.process->wait(), 0);
  const std::string lines = testsupport::read_file(log);
  EXPECT_NE(lines.find("127.0.0.1 "), std::string::npos) << lines;
  EXPECT_NE(lines.find("\"GET /search?q=ferry\" 200 "), std::string::npos) << lines;
  EXPECT_NE(lines.find("\"GET /search?q=ferry&n=0\" 400 "), std::string::npos) << lines;
}

// A request whose back-references need more than a search may take is answered 400 with the
// reason; while it holds the database, a request that cannot get its turn within the time
// limit is answered 503 at once, and the server answers normally afterwards.
TEST(SearchServer, CostlyRegexIs400AndAWaitPastTheTimeLimitIs503) {
  scratch_home home;
  ASSERT_NO_FATAL_FAILURE(parse_and_load(home, kLongWords, true));
  // One search at a time: a light request waits for the costly one.
  const search_server server = start_search_server(home, {"--threads", "4", "--parallel", "1", "--time-limit", "20"});
  const int port = server.port;
  ASSERT_GT(port, 0) << "the server did not come up: " << server.process->output();
  // \(.*\) six times, then \1 to \6 and Q, percent-encoded.
  std::string heavy = "/search?kind=regex&q=";
  for (int i = 0; i < 6; ++i) heavy += "%5C(.*%5C)";
  for (int i = 1; i <= 6; ++i) heavy += "%5C" + std::to_string(i);
  heavy += "Q";
  int busy = 0;
  for (int round = 0; round < 20 && busy == 0; ++round) {
    http_answer costly;
    std::thread first([&] { costly = get(port, heavy); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const http_answer light = get(port, "/search?q=harbour");
    first.join();
    EXPECT_EQ(costly.status, 400) << costly.body;
    EXPECT_NE(costly.body.find("steps a search may take"), std::string::npos) << costly.body;
    EXPECT_TRUE(light.status == 200 || light.status == 503) << light.status << " " << light.body;
    if (light.status == 503) {
      ++busy;
      EXPECT_NE(light.body.find("busy"), std::string::npos) << light.body;
    }
  }
  EXPECT_EQ(busy, 1) << "no request ever waited for a costly one";
  const http_answer after = get(port, "/search?q=harbour");
  EXPECT_EQ(after.status, 200) << after.body;
  EXPECT_EQ(result_urls(after), std::vector<std::string>{"http://long.example:80/a.html"});
  server.process->signal(SIGTERM);
  EXPECT_EQ(server.process->wait(), 0);
}

TEST(SearchServer, RefusesBadServeOptions) {
  scratch_home home;
  const std::vector<std::vector<std::string>> cases = {
      {"--serve", "example.org:80"}, {"--serve", "127.0.0.1:65536"}, {"--serve", "[::1]8080"},
      {"--serve", "0", "--threads", "0"}, {"--serve", "0", "--time-limit", "x"}, {"--access-log", "x", "tide"},
      {"--serve", "0", "tide"},
  };
  for (const std::vector<std::string> &args : cases) {
    const run_result r = sitesearch(home, args);
    EXPECT_EQ(r.status, 2) << args[1] << ": " << r.output;
    EXPECT_EQ(r.output.rfind("sitesearch: ", 0), 0u) << r.output;
  }
}

}  // namespace
