// sitesearch end to end: sites made into raw files, parsed by the parser and loaded by the
// loader, then searched; rankings are checked against a reference computed straight from the
// stored files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "keyword_index.h"
#include "search_state.h"
#include "search_test_util.h"
#include "site_entry.h"
#include "site_search.h"
#include "web_index.h"

namespace {

namespace fs = std::filesystem;
using namespace search_test;

// Titles hold none of the words the tests search for.
const site_spec kGuide = {
    "192.0.2.2",
    "guide.example",
    8080,
    {{"/guide/tides.html", "<html><head><title>Guide</title></head><body>Tides tide guide harbour harbour</body></html>"},
     {"/guide/ferry.html", "<html><body>ferry ferry quay</body></html>"}}};
const site_spec kQuay = {
    "192.0.2.3",
    "www.quay.example",
    80,
    {{"/index.html", "<html><head><title>Quay side</title></head><body>quay harbour Tide moon</body></html>"},
     {"/caf.html", "<html><body>caf&eacute; quay</body></html>"}}};

std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool same_ignoring_case(const std::string &w, const std::string &k) { return lower(w) == lower(k); }
bool same_bytes(const std::string &w, const std::string &k) { return w == k; }
bool holds_ignoring_case(const std::string &w, const std::string &k) { return lower(k).find(lower(w)) != std::string::npos; }

std::vector<std::string> urls(const std::vector<json_hit> &hits) {
  std::vector<std::string> out;
  for (const json_hit &h : hits) out.push_back(h.url);
  return out;
}

// Every test runs twice: once scanning the stored site files (the database's keyword index
// removed), once through the keyword index, which siteload keeps and --index writes anew.
class SitesearchTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // The string index is built after the second site: the third site's keys stay in the
    // unindexed tail, so searches go through both.
    ASSERT_NO_FATAL_FAILURE(parse_and_load(home_, kHarbour, false));
    ASSERT_NO_FATAL_FAILURE(parse_and_load(home_, kGuide, true));
    ASSERT_NO_FATAL_FAILURE(parse_and_load(home_, kQuay, false));
    ASSERT_TRUE(fs::exists(home_.wfiles_dir() + "/Keywords/map")) << "siteload wrote no keyword index";
    if (GetParam()) {
      const run_result r = sitesearch(home_, {"--index"});
      ASSERT_EQ(r.status, 0) << r.output;
      EXPECT_NE(r.output.find("indexed the keywords of 3 more stored sites"), std::string::npos) << r.output;
    } else {
      drop_keyword_index();
    }
  }

  // Takes the keyword index out of the current generation: searches read the stored files.
  void drop_keyword_index() { fs::remove_all(home_.wfiles_dir() + "/Keywords"); }

  // Runs a --json search and compares it, URL by URL and score by score, with the reference.
  void expect_reference(const std::vector<std::string> &options, const std::vector<std::string> &words, bool any,
                        const std::function<bool(const std::string &, const std::string &)> &matches) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"--json", "-n", "1000"});
    if (any) args.push_back("-o");
    args.push_back("--");
    args.insert(args.end(), words.begin(), words.end());
    const run_result r = sitesearch(home_, args);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<json_hit> got = parse_json_hits(r.output);
    const std::vector<expected_hit> want = reference_ranking(home_, words, any, matches);
    ASSERT_FALSE(want.empty()) << "the reference finds nothing: a test that shows nothing";
    ASSERT_EQ(got.size(), want.size()) << r.output;
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].url, want[i].url) << "result " << i + 1;
      EXPECT_EQ(got[i].infinite, want[i].infinite) << got[i].url;
      EXPECT_DOUBLE_EQ(got[i].score, want[i].score) << got[i].url;
      EXPECT_EQ(got[i].number, static_cast<long>(i + 1));
    }
    if (!got.empty()) {
      EXPECT_EQ(got.back().next, "") << "the last result has nothing after it";
    }
  }

  scratch_home home_;
};

TEST_P(SitesearchTest, RanksLikeTheStoredWeightsForEachKindAndMode) {
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> words;
    bool any;
    bool (*matches)(const std::string &, const std::string &);
  } cases[] = {
      {{}, {"tide"}, false, same_ignoring_case},
      {{"-c", "3"}, {"tide"}, false, same_bytes},
      {{"-c", "3"}, {"Tide"}, false, same_bytes},
      {{}, {"harbour", "tide"}, false, same_ignoring_case},
      {{}, {"ferry", "moon"}, true, same_ignoring_case},
      {{}, {"ferry", "moon"}, false, same_ignoring_case},  // no page holds both
      {{"-s"}, {"tide"}, false, holds_ignoring_case},
      {{"-s"}, {"IDE", "arb"}, false, holds_ignoring_case},
      {{"-s"}, {"tid", "quay"}, true, holds_ignoring_case},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options) + " " + ::testing::PrintToString(c.words));
    if (!c.any && c.words == std::vector<std::string>{"ferry", "moon"}) {
      const run_result r = sitesearch(home_, {"--json", "ferry", "moon"});
      EXPECT_EQ(r.status, 0);
      EXPECT_TRUE(parse_json_hits(r.output).empty()) << r.output;
      continue;
    }
    expect_reference(c.options, c.words, c.any, c.matches);
  }
}

TEST_P(SitesearchTest, RegularExpressionsMatchWholeKeysByteForByte) {
  // The anchors hold at the ends of each key, and matching ignores -c.
  expect_reference({"-r"}, {"^harb.*r$"}, false, [](const std::string &, const std::string &k) { return k == "harbour"; });
  expect_reference({"-r", "-c", "0"}, {"^t.*s$"}, false, [](const std::string &, const std::string &k) {
    return k.size() > 1 && k.front() == 't' && k.back() == 's';
  });
  const run_result none = sitesearch(home_, {"-r", "^arbour"});
  EXPECT_EQ(none.status, 0);
  EXPECT_NE(none.output.find("no results"), std::string::npos) << none.output;
}

TEST_P(SitesearchTest, ShowsUrlsOfRootDirectoryAndOtherPortPagesWithExcerpts) {
  const run_result r = sitesearch(home_, {"--json", "-n", "100", "-s", "-o", "tide", "documents"});
  ASSERT_EQ(r.status, 0) << r.output;
  const std::vector<json_hit> hits = parse_json_hits(r.output);
  const std::vector<std::string> got = urls(hits);
  for (const char *want : {"http://www.harbour.example:80/", "http://www.harbour.example:80/docs/index.html",
                           "http://www.harbour.example:80/docs/tables.html", "http://guide.example:8080/guide/tides.html",
                           "http://www.quay.example:80/index.html"})
    EXPECT_NE(std::find(got.begin(), got.end(), want), got.end()) << want << " missing in\n" << r.output;
  // The root page holds "tide" three times in five words; it leads, before the same bytes
  // as /index.html, which ties with it and comes later in the stored site.
  const std::vector<json_hit> tide = parse_json_hits(sitesearch(home_, {"--json", "tide"}).output);
  ASSERT_GE(tide.size(), 2u);
  EXPECT_EQ(tide[0].url, "http://www.harbour.example:80/");
  EXPECT_EQ(tide[1].url, "http://www.harbour.example:80/index.html");
  EXPECT_EQ(tide[0].score, tide[1].score);
  for (const json_hit &h : hits) {
    if (h.url == "http://guide.example:8080/guide/tides.html") {
      EXPECT_EQ(h.title, "Guide");
      EXPECT_NE(h.text.find("Tides tide guide"), std::string::npos) << h.text;
      std::vector<std::string> kw = h.keywords;
      std::sort(kw.begin(), kw.end());
      EXPECT_EQ(kw, (std::vector<std::string>{"Tides", "tide"}));
    }
  }
  // The text form shows the same URLs, with the score and the title.
  const run_result text = sitesearch(home_, {"guide"});
  ASSERT_EQ(text.status, 0);
  const std::vector<json_hit> guide = parse_json_hits(sitesearch(home_, {"--json", "guide"}).output);
  ASSERT_EQ(guide.size(), 1u);
  char score[32];
  std::snprintf(score, sizeof score, "%.4f", guide[0].score);
  EXPECT_EQ(text.output.rfind("1. http://guide.example:8080/guide/tides.html  score " + std::string(score) + "  [" +
                                  guide[0].keywords.at(0) + "]\n"
                                  "   Guide\n"
                              "   Tides tide guide harbour harbour\n",
                              0),
            0u)
      << text.output;
  EXPECT_NE(text.output.find("no more results"), std::string::npos) << text.output;
}

TEST_P(SitesearchTest, AccentModesDecideWhetherAnAccentedKeywordMatches) {
  const auto found = [&](const std::string &mode) {
    const run_result r = sitesearch(home_, {"--json", "-c", mode, "cafe"});
    EXPECT_EQ(r.status, 0) << r.output;
    return urls(parse_json_hits(r.output));
  };
  const std::vector<std::string> caf = {"http://www.quay.example:80/caf.html"};
  EXPECT_EQ(found("0"), caf);
  EXPECT_EQ(found("2"), caf);
  EXPECT_TRUE(found("1").empty());
  EXPECT_TRUE(found("3").empty());
}

TEST_P(SitesearchTest, ContinuationInLaterProcessesGivesExactlyTheNextResults) {
  for (const std::vector<std::string> &query :
       {std::vector<std::string>{"-s", "-o", "e"}, std::vector<std::string>{"-o", "harbour", "quay", "ferry"}}) {
    SCOPED_TRACE(::testing::PrintToString(query));
    std::vector<std::string> all_args = {"--json", "-n", "1000"};
    all_args.insert(all_args.end(), query.begin(), query.end());
    const run_result whole = sitesearch(home_, all_args);
    ASSERT_EQ(whole.status, 0) << whole.output;
    const std::vector<json_hit> all = parse_json_hits(whole.output);
    ASSERT_GT(all.size(), 4u);

    // Two at a time, each page in a new process from the last result's continuation.
    std::vector<json_hit> paged;
    std::vector<std::string> args = {"--json", "-n", "2"};
    args.insert(args.end(), query.begin(), query.end());
    for (int round = 0; round < 100; ++round) {
      const run_result r = sitesearch(home_, args);
      ASSERT_EQ(r.status, 0) << r.output;
      const std::vector<json_hit> page = parse_json_hits(r.output);
      ASSERT_FALSE(page.empty()) << r.output;
      paged.insert(paged.end(), page.begin(), page.end());
      if (page.back().next.empty()) break;
      args = {"--json", "-n", "2", "-C", page.back().next};
    }
    ASSERT_EQ(paged.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
      EXPECT_EQ(paged[i].url, all[i].url);
      EXPECT_EQ(paged[i].number, all[i].number);
      EXPECT_DOUBLE_EQ(paged[i].score, all[i].score);
    }
    // Any result's continuation goes on right after it.
    const run_result mid = sitesearch(home_, {"--json", "-n", "1", "-C", all[2].next});
    ASSERT_EQ(mid.status, 0) << mid.output;
    ASSERT_EQ(parse_json_hits(mid.output).size(), 1u);
    EXPECT_EQ(parse_json_hits(mid.output)[0].url, all[3].url);

    // At the last number a result may have, the search shows nothing more and prints no
    // continuation that it would refuse.
    const std::string head = all[0].next.substr(0, 6);  // 1.KCM.
    const std::string rest_fields = all[0].next.substr(all[0].next.find('.', head.size()));
    for (const char *shown : {"999999999999", "1000000000000"}) {
      SCOPED_TRACE(shown);
      const run_result last = sitesearch(home_, {"--json", "-n", "5", "-C", head + shown + rest_fields});
      ASSERT_EQ(last.status, 0) << last.output;
      const std::vector<json_hit> hits = parse_json_hits(last.output);
      ASSERT_EQ(hits.size(), shown == std::string("1000000000000") ? 0u : 1u) << last.output;
      for (const json_hit &h : hits) {
        EXPECT_EQ(h.number, 1000000000000L);
        EXPECT_EQ(h.next, "") << "a continuation past the last number";
      }
    }
  }

  // The text form prints the command that continues, and says when nothing more comes.
  const run_result first = sitesearch(home_, {"-n", "3", "-s", "e"});
  ASSERT_EQ(first.status, 0);
  const std::size_t at = first.output.find(" -C ");
  ASSERT_NE(at, std::string::npos) << first.output;
  const std::string state = first.output.substr(at + 4, first.output.find('\n', at) - at - 4);
  const run_result rest = sitesearch(home_, {"-n", "1000", "-C", state});
  ASSERT_EQ(rest.status, 0) << rest.output;
  EXPECT_EQ(rest.output.rfind("4. http://", 0), 0u) << rest.output;
  EXPECT_NE(rest.output.find("no more results"), std::string::npos);
}

// Scanning skips a damaged stored site file with a warning; the keyword index ranks from what
// the last commit wrote and reads the damaged file only within its bounds.
TEST_P(SitesearchTest, DamagedStoredSiteFileLeavesTheOtherSitesFound) {
  const std::string path = stored_path(home_, kGuide);
  const std::string good = testsupport::read_file(path);
  ASSERT_EQ(good.size() % sizeof(full_site_entry_t), 0u);
  ASSERT_GT(good.size(), 4 * sizeof(full_site_entry_t));
  auto set_u16 = [](std::string bytes, std::size_t at, std::uint16_t v) {
    std::memcpy(bytes.data() + at, &v, sizeof v);
    return bytes;
  };
  auto set_i32 = [](std::string bytes, std::size_t at, std::int32_t v) {
    std::memcpy(bytes.data() + at, &v, sizeof v);
    return bytes;
  };
  struct Case {
    const char *what;
    std::string bytes;
    const char *message;
  } cases[] = {
      {"size not a multiple of 24", good.substr(0, good.size() - 5), "not a multiple of 24"},
      {"start outside the strings file", set_i32(good, sizeof(full_site_entry_t) * 3 + 4, 0x7ffffff0),
       "outside the strings file"},
      {"keyword before any page", set_u16(good, 0, SITE_ENTRY_KEYWORD), "keyword record without a page"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    const run_result r = sitesearch(home_, {"--json", "-n", "100", "harbour"});
    EXPECT_EQ(r.status, 0) << r.output;
    const std::vector<std::string> got = urls(parse_json_hits(r.output));
    EXPECT_NE(std::find(got.begin(), got.end(), "http://www.quay.example:80/index.html"), got.end()) << r.output;
    if (GetParam()) continue;  // the keyword index ranks from what the last commit wrote
    EXPECT_NE(r.output.find("warning: damaged stored site file " + fs::canonical(path).string()), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    for (const std::string &u : got) EXPECT_EQ(u.find("guide.example"), std::string::npos) << u;
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << good;
  const run_result healed = sitesearch(home_, {"harbour"});
  EXPECT_EQ(healed.output.find("warning"), std::string::npos) << healed.output;
  EXPECT_NE(healed.output.find("guide.example:8080"), std::string::npos) << healed.output;
}

TEST_P(SitesearchTest, BadInputGetsOneMessageAndStatusTwo) {
  const run_result ok = sitesearch(home_, {"--json", "-n", "1", "-s", "e"});
  const std::vector<json_hit> hits = parse_json_hits(ok.output);
  ASSERT_EQ(hits.size(), 1u);
  // The same continuation with its word's state string replaced.
  const std::string head = hits[0].next.substr(0, hits[0].next.rfind('.') + 1);
  const std::string not_at_start = head + base64url_encode("5 0 S 1 e");
  const std::string with_blank = head + base64url_encode("0 0 S 1 a b");
  std::string other_kind = hits[0].next;
  other_kind[2] = 'E';  // the words' own states say substring
  struct Case {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{"-s", ""}, "empty search word"},
      {{"tide", ""}, "empty search word"},
      {{"-r", "\\(ab"}, "bad regular expression `\\(ab': \\( \\) imbalance"},
      {{"-r", "a\\{300\\}"}, "range endpoint too large"},
      {{"-r", "[ab"}, "[] imbalance"},
      {{"tide\nquay"}, "newline"},
      {{"-c", "4", "tide"}, "-c takes a mode"},
      {{"-n", "0", "tide"}, "-n takes a number"},
      {{"-C", "garbage"}, "bad continuation string"},
      {{"-C", ""}, "bad continuation string"},
      {{"-C", not_at_start}, "bad continuation string"},
      {{"-C", with_blank}, "bad continuation string"},
      {{"-C", other_kind}, "bad continuation string"},
      {{"-C", hits[0].next + ".."}, "bad continuation string"},
      {{"-C", hits[0].next, "tide"}, "-C takes no words"},
      {{"-o", "-C", hits[0].next}, "-C takes no words"},
      {{"--bogus", "tide"}, "unknown option"},
      {{"-s", "-o", std::string(990, '\x01'), "harbour", "quay"}, "more than 1000 bytes together"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const run_result r = sitesearch(home_, c.args);
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("http://"), std::string::npos) << r.output;
  }

  const run_result bare = testsupport::run_tool("sitesearch", {}, home_.root());
  EXPECT_EQ(bare.status, 2);
  EXPECT_NE(bare.output.find("usage: sitesearch"), std::string::npos) << bare.output;
  const run_result help = testsupport::run_tool("sitesearch", {"--help"}, home_.root());
  EXPECT_NE(help.output.find("usage: sitesearch"), std::string::npos) << help.output;

  const std::string empty = home_.path("empty-master");
  fs::create_directories(empty);
  const run_result none = testsupport::run_tool("sitesearch", {"-M", empty, "tide"}, home_.root());
  EXPECT_EQ(none.status, 1) << none.output;
  EXPECT_NE(none.output.find("no web-index database in " + empty), std::string::npos) << none.output;
}

// A reloaded site is searched in its new state: its old postings are hidden at once.
TEST_P(SitesearchTest, ReloadedSiteIsSearchedInItsNewState) {
  site_spec changed = kQuay;
  changed.pages["/index.html"] = "<html><head><title>Quay side</title></head><body>zebra crossing</body></html>";
  ASSERT_NO_FATAL_FAILURE(parse_and_load(home_, changed, false));
  if (!GetParam()) drop_keyword_index();
  const run_result zebra = sitesearch(home_, {"--json", "zebra"});
  ASSERT_EQ(zebra.status, 0) << zebra.output;
  EXPECT_EQ(urls(parse_json_hits(zebra.output)), std::vector<std::string>{"http://www.quay.example:80/index.html"});
  expect_reference({}, {"quay"}, false, same_ignoring_case);
  const run_result moon = sitesearch(home_, {"--json", "moon"});
  for (const std::string &u : urls(parse_json_hits(moon.output))) EXPECT_EQ(u.find("quay"), std::string::npos) << u;
}

// Through a run of reloads, removals and new sites (more loads than segments may stay, so
// that the loader merges them), every search ranks like the stored files say. In the scanning
// run the first of these loads writes the whole index anew (the database had none).
TEST_P(SitesearchTest, RanksLikeTheStoredFilesThroughReloadsRemovalsAndMerges) {
  const std::string db = home_.root() + "/db";
  bool merged = false;
  for (int round = 0; round < 16; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    if (round == 11) {
      const run_result r = testsupport::run_tool("siteload", {"-M", db, "-d", kQuay.address + ":80"}, home_.root());
      ASSERT_EQ(r.status, 0) << r.output;
    } else if (round % 3 == 0 || round == 2 || round == 5) {
      // A reload with a page changed: other words, other weights.
      site_spec site = round % 3 == 0 ? kGuide : kQuay;
      site.pages.begin()->second = "<html><body>harbour " + std::string(static_cast<std::size_t>(round % 4), 'q') +
                                   "uay tide tide round" + std::to_string(round) + "</body></html>";
      ASSERT_NO_FATAL_FAILURE(parse_and_load(home_, site, false));
    } else {
      const site_spec site = {"192.0.2." + std::to_string(20 + round), "new" + std::to_string(round) + ".example", 80,
                              {{"/a.html", "<html><body>harbour quay round" + std::to_string(round) + "</body></html>"}}};
      ASSERT_NO_FATAL_FAILURE(parse_and_load(home_, site, false));
    }
    const run_result check = testsupport::run_tool("siteload", {"-M", db, "--check"}, home_.root());
    EXPECT_EQ(check.status, 0) << check.output;
    expect_reference({}, {"harbour"}, false, same_ignoring_case);
    expect_reference({}, {"harbour", "tide"}, true, same_ignoring_case);
    expect_reference({"-s"}, {"uay", "arb"}, false, holds_ignoring_case);
    keyword_index index;
    ASSERT_TRUE(index.open(home_.wfiles_dir()).ok());
    EXPECT_LE(index.segments().size(), kMaxKeywordSegments);
    // Only a merge leaves a single segment once a reload has added one.
    merged = merged || (round > 0 && index.segments().size() == 1);
  }
  EXPECT_TRUE(merged);
}

INSTANTIATE_TEST_SUITE_P(ScanOrIndex, SitesearchTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Indexed" : "Scanned"; });

TEST(SitesearchInfiniteTest, InfiniteWeightsRankFirst) {
  // Ten sites first, so that the parser weighs by how rare a keyword is: a keyword that no
  // loaded site holds gets an infinite weight on the eleventh.
  scratch_home home;
  for (int i = 0; i < 10; ++i) {
    const site_spec filler = {"192.0.2." + std::to_string(10 + i), "site" + std::to_string(i) + ".example", 80,
                              {{"/a.html", "<html><body>harbour harbour harbour filler" + std::to_string(i) +
                                               " common words here</body></html>"}}};
    ASSERT_NO_FATAL_FAILURE(parse_and_load(home, filler, i == 9));
  }
  const site_spec rare = {"192.0.2.99", "rare.example", 80,
                          {{"/z.html", "<html><body>zeppelin harbour common words here again more</body></html>"}}};
  ASSERT_NO_FATAL_FAILURE(parse_and_load(home, rare, false));
  const run_result r = sitesearch(home, {"--json", "-n", "100", "-o", "filler3", "zeppelin"});
  ASSERT_EQ(r.status, 0) << r.output;
  const std::vector<json_hit> hits = parse_json_hits(r.output);
  ASSERT_EQ(hits.size(), 2u) << r.output;
  EXPECT_EQ(hits[0].url, "http://rare.example:80/z.html");
  EXPECT_EQ(hits[0].infinite, 1);
  EXPECT_EQ(hits[1].url, "http://site3.example:80/a.html");
  EXPECT_EQ(hits[1].infinite, 0);
  EXPECT_GT(hits[1].score, hits[0].score) << "the finite part alone would rank the other page first";
  const run_result text = sitesearch(home, {"zeppelin"});
  EXPECT_NE(text.output.find("score inf"), std::string::npos) << text.output;
}

// A site of `pages` pages that all hold "harbour" or "Harbour", once or more among up to five
// times "tide", some "harbours" too: pages named in their order, a tier of thirty pages holding as many
// "tide" as the next, so that the largest weight differs from block to block of the keywords'
// postings, and weights repeat across pages and sites (`seed` varies the counts).
site_spec common_word_site(const std::string &address, const std::string &server, int pages, int seed) {
  site_spec s{address, server, 80, {}};
  for (int i = 0; i < pages; ++i) {
    std::string body = (i + seed) % 7 == 0 ? "harbour harbour " : "harbour ";
    if (i % 5 == 1) body = "Harbour ";                     // the other keyword only
    if (i % 5 == 2) body += i % 3 == 0 ? "harbours harbours harbours " : "harbours ";
    for (int n = (i / 30 + seed) % 6; n > 0; --n) body += "tide ";
    char name[32];
    std::snprintf(name, sizeof name, "/p%03d.html", i);
    s.pages[name] = "<html><body>" + body + "</body></html>";
  }
  return s;
}

// Every page of a search, `limit` at a time, each step from the last one's continuation:
// what each step shows, its total and whether it says more follow.
std::vector<std::string> paged_search(web_index &db, const search_query &q, std::size_t limit) {
  std::vector<std::string> steps;
  search_cursor cursor;
  bool from = false;
  for (int step = 0; step < 1000; ++step) {
    search_outcome out;
    const outcome o = run_search(db, q, from ? &cursor : nullptr, limit, &out);
    EXPECT_TRUE(o.ok()) << o.message();
    std::string line = "total " + std::to_string(out.total) + (out.more ? " more:" : ":");
    for (const search_hit &h : out.hits)
      line += " " + std::to_string(h.number) + "=" + std::to_string(h.rank.site) + "/" + std::to_string(h.rank.recno) +
              "/" + std::to_string(h.rank.infinite) + "/" + std::to_string(h.rank.finite) + "/" + h.url;
    steps.push_back(line);
    if (!o.ok() || out.hits.empty() || !out.more) break;
    EXPECT_TRUE(decode_search_state(out.hits.back().state, &cursor).ok());
    from = true;
  }
  return steps;
}

// The best pages of a keyword that many pages of several segments hold, taken from the
// blocks of its postings with the largest weights, are the pages a scan of the stored files
// ranks first, with the same count, continuation after continuation; a reloaded site's
// postings in its old segment count for nothing.
TEST(SitesearchIndexTest, CommonKeywordRanksAndCountsLikeAScanOfTheStoredFiles) {
  scratch_home home;
  ASSERT_NO_FATAL_FAILURE(parse_and_load(home, common_word_site("192.0.2.31", "a.example", 150, 0), true));
  ASSERT_NO_FATAL_FAILURE(parse_and_load(home, common_word_site("192.0.2.32", "b.example", 100, 1), false));
  ASSERT_NO_FATAL_FAILURE(parse_and_load(home, common_word_site("192.0.2.33", "c.example", 40, 2), false));
  // A site whose first and last pages hold "harbour" and "harbours", thousands of records
  // apart: the pages of both keywords are counted without a bitmap over that span.
  site_spec far{"192.0.2.34", "d.example", 80, {}};
  for (int i = 0; i < 600; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/p%03d.html", i);
    far.pages[name] = "<html><body>" + std::string(i == 0 ? "harbour " : i == 599 ? "harbours " : "") +
                      "alpha bravo charlie delta echo foxtrot golf hotel india juliet</body></html>";
  }
  ASSERT_NO_FATAL_FAILURE(parse_and_load(home, far, false));
  const run_result indexed_anew = sitesearch(home, {"--index"});
  ASSERT_EQ(indexed_anew.status, 0) << indexed_anew.output;
  ASSERT_NO_FATAL_FAILURE(parse_and_load(home, common_word_site("192.0.2.32", "b.example", 90, 3), false));

  search_query one;  // "harbour" and "Harbour", a page ranked by the better of the two
  one.words = {"harbour"};
  search_query exact = one;  // "harbour" alone
  exact.case_mode = 3;
  search_query both = one;  // two words that the same keywords match
  both.words.push_back("HARBOUR");
  both.case_mode = 0;
  search_query part = one;  // and "harbours", on the same pages as "harbour"
  part.kind = search_kind::substring;
  const std::vector<std::pair<std::string, search_query>> queries = {
      {"one word", one}, {"case", exact}, {"two words", both}, {"substring", part}};
  std::map<std::string, std::vector<std::string>> indexed;
  {
    web_index db;
    ASSERT_TRUE(db.open(home.root() + "/db").ok());
    ASSERT_NE(db.keywords(), nullptr);
    // One segment holds a, c and the first b, whose postings are dead; the other the new b.
    ASSERT_EQ(db.keywords()->segments().size(), 2u);
    // Some blocks of a keyword's postings cannot hold its best page.
    const keyword_index::segment &seg = db.keywords()->segments().front();
    bool varied = false;
    for (std::uint64_t k = 0; k < seg.key_count; ++k) {
      const keyword_segment_key_t key = seg.key(k);
      double best = 0;
      double least = 1e300;
      for (std::uint64_t j = key.first_posting / kKeywordBlockPostings + 1;
           (j + 1) * kKeywordBlockPostings < key.first_posting + key.posting_count; ++j) {
        best = std::max(best, seg.block_max(j));
        least = std::min(least, seg.block_max(j));
      }
      varied = varied || least < best;
    }
    ASSERT_TRUE(varied);
    for (const auto &[name, q] : queries)
      for (std::size_t limit : {1, 7, 100, 1000})
        indexed[name + " " + std::to_string(limit)] = paged_search(db, q, limit);
  }
  fs::rename(home.wfiles_dir() + "/Keywords", home.root() + "/Keywords.aside");
  web_index db;
  ASSERT_TRUE(db.open(home.root() + "/db").ok());
  ASSERT_EQ(db.keywords(), nullptr);
  for (const auto &[name, q] : queries) {
    for (std::size_t limit : {1, 7, 100, 1000}) {
      SCOPED_TRACE(name + " " + std::to_string(limit));
      const std::vector<std::string> scanned = paged_search(db, q, limit);
      ASSERT_FALSE(scanned.empty());
      const std::map<std::string, std::string> totals = {
          {"one word", "total 281"}, {"case", "total 225"}, {"two words", "total 281"}, {"substring", "total 282"}};
      EXPECT_EQ(scanned.front().rfind(totals.at(name), 0), 0u) << scanned.front();
      EXPECT_EQ(indexed[name + " " + std::to_string(limit)], scanned);
    }
  }
}

// Back-references cost a search steps from one budget for the whole search, however large the
// string index: a pattern that needs more is bad input, and a cheap one still answers.
TEST(SitesearchBudgetTest, BackReferencesBeyondTheSearchBudgetAreBadInput) {
  scratch_home home;
  ASSERT_NO_FATAL_FAILURE(parse_and_load(home, kLongWords, false));
  const std::string heavy = "\\(.*\\)\\(.*\\)\\(.*\\)\\(.*\\)\\(.*\\)\\(.*\\)\\1\\2\\3\\4\\5\\6Q";
  const run_result r = sitesearch(home, {"-r", heavy});
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("steps a search may take"), std::string::npos) << r.output;
  const run_result cheap = sitesearch(home, {"-r", "\\(b\\)\\1x"});
  EXPECT_EQ(cheap.status, 0) << cheap.output;
  EXPECT_NE(cheap.output.find("long.example"), std::string::npos) << cheap.output;
}

}  // namespace
