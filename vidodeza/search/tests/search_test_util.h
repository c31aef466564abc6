// Helpers of the search tests: small sites parsed by the parser and loaded by the loader into
// a scratch installation, sitesearch runs on it, and a reference ranking computed straight
// from the stored files.
#ifndef SEARCH_TESTS_SEARCH_TEST_UTIL_H
#define SEARCH_TESTS_SEARCH_TEST_UTIL_H

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "scratch_home.h"

namespace search_test {

using testsupport::run_result;
using testsupport::scratch_home;

// A site: address, server name, port, and pages (URL path -> HTML). "/" is the root page
// and "/x/" a directory page, both written as index.html of their directory.
struct site_spec {
  std::string address;
  std::string server;
  int port = 80;
  std::map<std::string, std::string> pages;
};

// A harbour site of four pages, titles holding none of the words the tests search for.
extern const site_spec kHarbour;

// A site of one page whose eight keywords are 35 bytes long ("aaa...axyzzyqa" and so on, and
// "harbour"): regular expressions with several back-references need many steps on each.
extern const site_spec kLongWords;

// Makes a raw file of the site with siteraw, parses it with pagesift and loads the result
// with siteload (with -b: the string index is built afterwards). Expects every step to
// succeed.
void parse_and_load(const scratch_home &home, const site_spec &site, bool build_index);

// Titles that a page could use to run a script where they are shown unescaped.
inline constexpr char kScriptTitle[] = "<script>alert(1)</script>";
inline constexpr char kAttributeTitle[] = "\"><img src=x onerror=alert(1)>";

// Loads the sample parser output of testdata/load (the seven pages of www.example.org, most
// of them about harbours) with the titles of its first pages replaced in the excerpt file by
// titles (the parser itself keeps no '<' in a title). Expects siteload to succeed.
void load_sample_with_titles(const scratch_home &home, const std::vector<std::string> &titles);

// Runs sitesearch with args inside the home (-M HOME/db first).
run_result sitesearch(const scratch_home &home, const std::vector<std::string> &args);

// sitesearch --serve on 127.0.0.1 and any free port over the database of `home`, with `extra`
// options: the running program, and where it said it listens once it did.
struct search_server {
  std::unique_ptr<testsupport::background_process> process;
  std::string url;  // http://127.0.0.1:PORT/, "" when the server never said it listens
  int port = 0;
};
// Starts it and waits up to half a minute for its "serving http://ADDRESS:PORT/" line.
search_server start_search_server(const scratch_home &home, const std::vector<std::string> &extra = {});

// The path of the stored site file of a site.
std::string stored_path(const scratch_home &home, const site_spec &site);

// One result line of sitesearch --json, with the fields the tests look at.
struct json_hit {
  long number = 0;
  std::string url;
  double score = 0;
  int infinite = 0;
  std::vector<std::string> keywords;
  std::string title;
  std::string text;
  std::string next;  // "continue": "" for null
};
// The result lines of a --json output (lines that begin with '{').
std::vector<json_hit> parse_json_hits(const std::string &output);

// A result the reference ranking expects.
struct expected_hit {
  std::string url;
  int infinite = 0;
  double score = 0;
};
// Reads every stored site of the home and ranks its pages the way the search should: for
// each word, the keywords for which matches(word, keyword) holds; a page's best weight per
// word; all words (or, with any, one); then by infinite count, score, site index, record.
std::vector<expected_hit> reference_ranking(
    const scratch_home &home, const std::vector<std::string> &words, bool any,
    const std::function<bool(const std::string &word, const std::string &keyword)> &matches);

}  // namespace search_test

#endif
