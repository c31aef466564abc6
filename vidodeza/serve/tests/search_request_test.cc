// The search server's requests answered without a network: JSON against sitesearch --json,
// a hostile page shown as text, bad input refused with a message, the time budget.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "search_request.h"
#include "search_test_util.h"
#include "web_index.h"

namespace {

using namespace search_test;
using nlohmann::json;

// Builds a GET request as the server would receive it, with no network involved. url_size counts
// the path, then each pair's key and value plus two bytes for the '=' and the '?' or '&' before
// it. For example, /search with q=tide gives 7 + 1 + 4 + 2 = 14.
http_request get(const std::string &path, const string_pairs &params) {
  http_request r;
  r.method = "GET";
  r.path = path;
  r.params = params;
  r.url_size = path.size();
  for (const auto &[k, v] : params) r.url_size += k.size() + v.size() + 2;
  return r;
}

// Compares header names case-sensitively and returns the first match. An absent header yields an
// empty string, so any later find on it fails.
std::string header(const http_response &r, const std::string &name) {
  for (const auto &[k, v] : r.headers)
    if (k == name) return v;
  return "";
}

// A database loaded by the built programs and opened in this process, searched as the
// server does.
class LoadedDatabase : public ::testing::Test {
 protected:
  // Each site goes through parse_and_load into home_, and the loop stops at the first fatal
  // failure. The database is opened only after every site has loaded.
  void load(const std::vector<const site_spec *> &sites) {
    for (const site_spec *s : sites) ASSERT_NO_FATAL_FAILURE(parse_and_load(home_, *s, true));
    open();
  }
  // The backend closures capture this, so the fixture must outlive every answer_request that uses
  // backend_. deadline_ is read at each search rather than copied here, so a test may move it
  // after open.
  void open() {
    ASSERT_TRUE(db_.open(home_.root() + "/db").ok());
    backend_.search = [this](const search_query &q, const search_cursor *from, std::size_t limit, search_outcome *out) {
      return run_search(db_, q, from, limit, out, deadline_);
    };
    // The health answer carries this value as its database field.
    backend_.database = [this] { return db_.wfiles_dir(); };
  }

  // The result objects of sitesearch --json with args.
  std::vector<json> cli_hits(const std::vector<std::string> &args) {
    // --json always comes first, followed by the caller's arguments.
    std::vector<std::string> all = {"--json"};
    all.insert(all.end(), args.begin(), args.end());
    const run_result r = sitesearch(home_, all);
    EXPECT_EQ(r.status, 0) << r.output;
    std::vector<json> out;
    std::size_t start = 0;
    while (start < r.output.size()) {
      std::size_t end = r.output.find('\n', start);
      if (end == std::string::npos) end = r.output.size();
      // Only lines opening with '{' are parsed as JSON. An empty line is skipped because start
      // then lands on its newline, and a last line with no newline ends at the output's size.
      if (r.output[start] == '{') out.push_back(json::parse(r.output.substr(start, end - start)));
      start = end + 1;
    }
    return out;
  }

  scratch_home home_;
  web_index db_;
  serve_backend backend_;
  // With max as the default, searches never run out of time unless a test moves the deadline.
  search_clock::time_point deadline_ = search_clock::time_point::max();
};

TEST_F(LoadedDatabase, SearchAnswersTheObjectsOfJsonOutputAndContinuesLikeIt) {
  ASSERT_NO_FATAL_FAILURE(load({&kHarbour}));
  // Each case pairs request parameters with the sitesearch arguments that should give the same
  // hits: n with -n, or=1 with -o, case with -c, kind=substring with -s and kind=regex with -r.
  struct query_case {
    string_pairs params;
    std::vector<std::string> cli;
  };
  const std::vector<query_case> cases = {
      {{{"q", "tide"}, {"n", "2"}}, {"-n", "2", "tide"}},
      {{{"q", "tide harbour"}, {"or", "1"}}, {"-o", "tide", "harbour"}},
      {{{"q", "Tide"}, {"case", "3"}}, {"-c", "3", "Tide"}},
      {{{"q", "ar"}, {"kind", "substring"}, {"n", "3"}}, {"-s", "-n", "3", "ar"}},
      {{{"q", "t.d"}, {"kind", "regex"}}, {"-r", "t.d"}},
  };
  for (const query_case &c : cases) {
    // Labels failures with the search words, the last CLI argument.
    SCOPED_TRACE(c.cli.back());
    const http_response r = answer_request(backend_, get("/search", c.params));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.content_type, "application/json");
    const json answer = json::parse(r.body);
    const std::vector<json> expected = cli_hits(c.cli);
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(answer["results"].size(), expected.size()) << r.body;
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(answer["results"][i], expected[i]) << i;
    // more must be true exactly when the CLI's last hit carries a non-null continue. Cases without
    // more stop here.
    EXPECT_EQ(answer["more"], !expected.back()["continue"].is_null());
    if (!answer["more"].get<bool>()) continue;
    // The next answer through the continuation string, against sitesearch -C.
    const std::string state = answer["continue"].get<std::string>();
    EXPECT_EQ(state, expected.back()["continue"].get<std::string>());
    // The follow-up carries no q, so the continuation string alone must restore the query. Its
    // second page must match sitesearch -C, and total must stay the same across pages.
    const http_response next = answer_request(backend_, get("/search", {{"continue", state}, {"n", "2"}}));
    ASSERT_EQ(next.status, 200) << next.body;
    const std::vector<json> cli_next = cli_hits({"-n", "2", "-C", state});
    ASSERT_FALSE(cli_next.empty());
    const json next_answer = json::parse(next.body);
    ASSERT_EQ(next_answer["results"].size(), cli_next.size());
    for (std::size_t i = 0; i < cli_next.size(); ++i) EXPECT_EQ(next_answer["results"][i], cli_next[i]);
    EXPECT_EQ(next_answer["total"], answer["total"]);
  }
}

TEST_F(LoadedDatabase, HostileTitlesAndTextsShowAsText) {
  // load_sample_with_titles does the loading itself, so only open follows.
  ASSERT_NO_FATAL_FAILURE(load_sample_with_titles(home_, {kScriptTitle, kAttributeTitle}));
  open();
  // JSON carries the titles as they are (so the fixture really holds them), in JSON strings.
  const http_response j = answer_request(backend_, get("/search", {{"q", "harbour"}, {"n", "100"}}));
  ASSERT_EQ(j.status, 200) << j.body;
  std::vector<std::string> titles;
  const json answer = json::parse(j.body);
  for (const json &h : answer["results"]) titles.push_back(h["title"].get<std::string>());
  for (const char *t : {kScriptTitle, kAttributeTitle})
    ASSERT_NE(std::find(titles.begin(), titles.end(), t), titles.end()) << t << " not in " << j.body;

  const http_response page = answer_request(backend_, get("/", {{"q", "harbour"}, {"n", "100"}}));
  ASSERT_EQ(page.status, 200) << page.body;
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  // No raw markup from either title may reach the page.
  for (const char *raw : {"<script", "<img", "onerror=alert(1)>"})
    EXPECT_EQ(page.body.find(raw), std::string::npos) << raw << " in\n" << page.body;
  // Each title must appear escaped as link text, ending at </a>.
  for (const char *shown : {">&lt;script&gt;alert(1)&lt;/script&gt;</a>", ">&quot;&gt;&lt;img src=x onerror=alert(1)&gt;</a>"})
    EXPECT_NE(page.body.find(shown), std::string::npos) << shown << " not in\n" << page.body;
  // The policy must block everything by default and must not allow scripts back in through a
  // script-src directive.
  const std::string csp = header(page, "Content-Security-Policy");
  EXPECT_NE(csp.find("default-src 'none'"), std::string::npos) << csp;
  EXPECT_EQ(csp.find("script-src"), std::string::npos) << csp;

  // The words typed come back into the form and the title escaped too.
  const http_response typed = answer_request(backend_, get("/", {{"q", "\"><script>x</script>"}}));
  EXPECT_EQ(typed.body.find("<script>x"), std::string::npos) << typed.body;
  EXPECT_NE(typed.body.find("value=\"&quot;&gt;&lt;script&gt;x&lt;/script&gt;\""), std::string::npos) << typed.body;
}

TEST_F(LoadedDatabase, PageLinksTheNextResultsThroughTheContinuationString) {
  ASSERT_NO_FATAL_FAILURE(load({&kHarbour}));
  const http_response first = answer_request(backend_, get("/", {{"q", "tide"}, {"n", "1"}}));
  ASSERT_EQ(first.status, 200) << first.body;
  // In HTML the link's separators are written &amp;. The state therefore runs from just after the
  // 14 characters of "&amp;continue=" up to the closing quote.
  const std::size_t at = first.body.find("&amp;continue=");
  ASSERT_NE(at, std::string::npos) << first.body;
  const std::size_t end = first.body.find('"', at);
  const std::string state = first.body.substr(at + 14, end - at - 14);
  const http_response json_first = answer_request(backend_, get("/search", {{"q", "tide"}, {"n", "1"}}));
  // The HTML link and the JSON answer for the same query must carry the same continuation string.
  EXPECT_EQ(state, json::parse(json_first.body)["continue"].get<std::string>());
  const http_response second = answer_request(backend_, get("/", {{"q", "tide"}, {"n", "1"}, {"continue", state}}));
  ASSERT_EQ(second.status, 200) << second.body;
  // With n=1 the second page's list numbering starts at 2.
  EXPECT_NE(second.body.find("<ol start=\"2\">"), std::string::npos) << second.body;
  // The form asks for as many results as the page was asked for, and says nothing when n was
  // not given.
  for (const http_response *page : {&first, &second})
    EXPECT_NE(page->body.find("<input type=\"hidden\" name=\"n\" value=\"1\">"), std::string::npos) << page->body;
  // Without n, the form must carry no hidden n field.
  const http_response plain = answer_request(backend_, get("/", {{"q", "tide"}}));
  EXPECT_EQ(plain.body.find("name=\"n\""), std::string::npos) << plain.body;
}

TEST_F(LoadedDatabase, SearchPastTheTimeBudgetIsBadInput) {
  ASSERT_NO_FATAL_FAILURE(load({&kHarbour}));
  // A deadline of now has already passed when the search runs. Both the JSON and the HTML paths
  // must answer 400 with the reason.
  deadline_ = search_clock::now();
  for (const char *path : {"/search", "/"}) {
    const http_response r = answer_request(backend_, get(path, {{"q", "tide"}}));
    EXPECT_EQ(r.status, 400) << path;
    EXPECT_NE(r.body.find("more time than a request may take"), std::string::npos) << r.body;
  }
}

// Requests refused before any search, each with the status and a message that says why.
TEST(SearchRequest, BadInputIsRefusedWithAMessage) {
  // The fake search always succeeds and counts its calls. Any call would mean a bad request got
  // past the checks.
  int searches = 0;
  serve_backend backend;
  backend.search = [&](const search_query &, const search_cursor *, std::size_t, search_outcome *) {
    ++searches;
    return outcome::success();
  };
  backend.database = [] { return std::string("gen/1"); };
  struct bad_case {
    std::string path;
    string_pairs params;
    int status;
    std::string message;
  };
  // 33 words, one over the limit: w0 to w9 take 3 bytes each and w10 to w32 take 4 bytes each, 122
  // bytes in all. That is far below the 1000-byte limit, so only the word count trips.
  const std::string words33 = [] {
    std::string s;
    for (int i = 0; i < 33; ++i) s += "w" + std::to_string(i) + " ";
    return s;
  }();
  // 99999999999999999999 is beyond 64-bit range and must still get the range message. The
  // 1001-byte q is one byte over the limit. For "/", a bad case answers through the HTML page.
  const std::vector<bad_case> cases = {
      {"/search", {}, 400, "q (the search words) or continue is needed"},
      {"/search", {{"q", " \t "}}, 400, "q (the search words) or continue is needed"},
      {"/search", {{"q", "tide"}, {"kind", "fuzzy"}}, 400, "kind is exact, substring or regex"},
      {"/search", {{"q", "tide"}, {"case", "4"}}, 400, "case takes a number from 0 to 3"},
      {"/search", {{"q", "tide"}, {"n", "0"}}, 400, "n takes a number from 1 to 100"},
      {"/search", {{"q", "tide"}, {"n", "101"}}, 400, "n takes a number from 1 to 100"},
      {"/search", {{"q", "tide"}, {"n", "99999999999999999999"}}, 400, "n takes a number from 1 to 100"},
      {"/search", {{"q", "tide"}, {"or", "yes"}}, 400, "or is 0 or 1"},
      {"/search", {{"q", "tide"}, {"q", "moon"}}, 400, "parameter q is given more than once"},
      {"/search", {{"q", std::string(1001, 'a')}}, 400, "q holds more than 1000 bytes"},
      {"/search", {{"q", words33}}, 400, "at most 32 search words"},
      {"/search", {{"q", std::string("ti\0de", 5)}}, 400, "may not hold a newline or a zero byte"},
      {"/search", {{"q", "\\(a"}, {"kind", "regex"}}, 400, "bad regular expression"},
      {"/search", {{"continue", "1.EXA.1"}}, 400, "bad continuation string"},
      {"/", {{"case", "x"}}, 400, "case takes a number from 0 to 3"},
      {"/nothing", {}, 404, "no such page"},
  };
  for (const bad_case &c : cases) {
    // Parameter values are cut to 20 bytes so the 1001-byte q does not flood the trace.
    SCOPED_TRACE(c.path + " " + (c.params.empty() ? "" : c.params[0].first + "=" + c.params[0].second.substr(0, 20)));
    const http_response r = answer_request(backend, get(c.path, c.params));
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_NE(r.body.find(c.message), std::string::npos) << r.body;
    // Every path other than "/", /nothing included, must answer JSON whose error field holds the
    // message.
    if (c.path != "/") {
      EXPECT_NE(json::parse(r.body)["error"].get<std::string>().find(c.message), std::string::npos) << r.body;
    }
  }
  // Both requests carry a valid q, so only the method or the URL length can cause the 405 and the
  // 414. 16385 is the size used to trigger the 414.
  http_request post = get("/search", {{"q", "tide"}});
  post.method = "POST";
  EXPECT_EQ(answer_request(backend, post).status, 405);
  http_request longer = get("/search", {{"q", "tide"}});
  longer.url_size = 16385;
  EXPECT_EQ(answer_request(backend, longer).status, 414);
  EXPECT_EQ(searches, 0);
  // The page without words is the empty form.
  const http_response empty = answer_request(backend, get("/", {}));
  EXPECT_EQ(empty.status, 200);
  EXPECT_NE(empty.body.find("<form"), std::string::npos);
  EXPECT_EQ(searches, 0);
}

TEST(SearchRequest, FailuresOfTheDatabaseAnswer503AndHealthSaysSo) {
  serve_backend backend;
  std::string generation;
  // Every search fails, and its message must come back as the JSON error with status 503.
  backend.search = [](const search_query &, const search_cursor *, std::size_t, search_outcome *) {
    return outcome::failure("no web-index database in /x");
  };
  // generation is captured by reference. Health answers 503 while it is empty and 200 once it is
  // set further down.
  backend.database = [&] { return generation; };
  const http_response r = answer_request(backend, get("/search", {{"q", "tide"}}));
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(json::parse(r.body)["error"], "no web-index database in /x");
  EXPECT_EQ(answer_request(backend, get("/health", {})).status, 503);
  generation = "/db/vidodeza_db.gen/3";
  const http_response h = answer_request(backend, get("/health", {}));
  EXPECT_EQ(h.status, 200);
  // The health body must hold exactly these two fields.
  EXPECT_EQ(json::parse(h.body), (json{{"status", "ok"}, {"database", generation}}));
}

}  // namespace
