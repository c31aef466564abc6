// The search page in headless Chromium, as a visitor uses it. sitesearch --serve runs on the
// sample site whose first two titles would run scripts were they not shown as text;
// search_page_browser.py drives the browser through chromedriver (types the words, submits the
// form, follows "More results"), checks what the browser built from each page against the
// results of sitesearch --json, and looks at the page on a phone-sized and a desktop window,
// keeping a screenshot of each in the build's artefacts/.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <iostream>
#include <set>

#include <nlohmann/json.hpp>

#include "search_test_util.h"

namespace {

using namespace search_test;
using nlohmann::json;

// Titles that set a marker which the browser script looks for, should they ever run.
const char kScriptMarkerTitle[] = "<script>window.__pwned='script';alert(1)</script>";
const char kImageMarkerTitle[] = "\"><img src=x onerror=\"window.__pwned='img'\">";

TEST(SearchPageInBrowser, SearchesPagesOnShowsHostileTitlesAsTextAndFitsPhoneAndDesktop) {
  scratch_home home;
  ASSERT_NO_FATAL_FAILURE(load_sample_with_titles(home, {kScriptMarkerTitle, kImageMarkerTitle}));

  // What the browser should show for the words: every result, in order, page after page.
  const std::string words = "harbour";
  const run_result cli = sitesearch(home, {"--json", "-n", "100", words});
  ASSERT_EQ(cli.status, 0) << cli.output;
  json expect = {{"query", words}, {"per_page", 2}, {"results", json::array()},
                 {"hostile_titles", {kScriptMarkerTitle, kImageMarkerTitle}}};
  std::set<std::string> titles;
  for (const json_hit &h : parse_json_hits(cli.output)) {
    expect["results"].push_back({{"url", h.url}, {"title", h.title.empty() ? h.url : h.title}});
    titles.insert(h.title);
  }
  // More than two pages of results, the hostile titles among them.
  ASSERT_GT(expect["results"].size(), 4u) << cli.output;
  for (const char *t : {kScriptMarkerTitle, kImageMarkerTitle})
    ASSERT_TRUE(titles.count(t)) << t << " not in\n" << cli.output;
  home.write_file("work/browser.json", expect.dump(2));

  const search_server server = start_search_server(home);
  const std::string url = server.url;
  ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << "the server did not say where it listens:\n"
                                                   << server.process->output();

  const std::string shots = ARTEFACTS_DIR;
  const std::vector<std::string> shot_names = {"search-page-phone.png", "search-page-desktop.png"};
  for (const std::string &name : shot_names) std::filesystem::remove(shots + "/" + name);
  // Debian's python3, the one that sees Debian's selenium, whatever other python3 PATH finds.
  const run_result browser = testsupport::run_program(
      {"/usr/bin/python3", BROWSER_SCRIPT, "--url", url, "--expect", home.work() + "/browser.json",
       "--artefacts", shots, "--scratch", home.path("browser")});
  std::cout << browser.output;
  EXPECT_EQ(browser.status, 0) << "the browser check failed with status " << browser.status << " (its output is above)";
  for (const std::string &name : shot_names) {
    const std::string png = testsupport::read_file(shots + "/" + name);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << shots << "/" << name << " is no screenshot";
    EXPECT_NE(browser.output.find(shots + "/" + name), std::string::npos) << browser.output;
  }

  server.process->signal(SIGTERM);
  EXPECT_EQ(server.process->wait(), 0) << server.process->output();
}

}  // namespace
