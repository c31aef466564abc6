// The options-file line PAGE TEXT: runs of pagesift without it, with "all" and with
// "visible" over the bundled pages, and the reports about it.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "content_util.h"
#include "scratch_home.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

const char *const kPrograms = "COMPRESS GZIP /usr/bin/gzip\nUNCOMPRESS GZIP /usr/bin/gunzip\n";

// A raw site file of the bundled pages (the sample site, the HTML pages of testdata/pages and
// the generated documentation pages), one page stored gzip-compressed so that the
// decompressor's options are looked up too. Made once and given to every run, since the pages'
// dates are the modification times of the copies.
std::string bundled_site() {
  scratch_home home;
  const fs::path site = home.path("site");
  fs::copy(testdata_file("site"), site, fs::copy_options::recursive);
  fs::copy(testdata_file("pages-modern"), site / "modern", fs::copy_options::recursive);
  fs::create_directories(site / "pages");
  for (const auto &entry : fs::directory_iterator(testdata_file("pages"))) {
    if (entry.path().extension() == ".html") fs::copy(entry.path(), site / "pages" / entry.path().filename());
  }
  const run_result r = run_tool("siteraw",
                                {"-o", home.work() + "/site.raw", "-s", "host", "-a", "192.0.2.1", "-t",
                                 "20261201000000", "-R", "-z", "/about.html", site.string()},
                                home.root());
  EXPECT_EQ(0, r.status) << r.output;
  return read_file(home.work() + "/site.raw");
}

// The options file: none at all (nullptr), or this text.
void set_options(const scratch_home &home, const char *text) {
  if (text == nullptr) {
    ::unlink(home.path("etc/options.cf").c_str());
  } else {
    home.write_options(text);
  }
}

// A result file without its header's parse time, the one field that differs between runs.
std::string without_parse_time(const std::string &path) {
  std::string bytes = read_file(path);
  const std::size_t at = bytes.find("\nparse_time ");
  if (at != std::string::npos) bytes.erase(at + 1, bytes.find('\n', at + 1) - at);
  return bytes;
}

struct run_outputs {
  run_result run;
  std::string update;
  std::string excerpt;
};

// Parses the raw site file with this options file.
run_outputs parse_site(const std::string &raw, const char *options) {
  scratch_home home;
  run_outputs out;
  home.write_file("work/site.raw", raw);
  set_options(home, options);
  out.run = run_pagesift(home, home.work() + "/site.raw");
  out.update = without_parse_time(only_result(home, ".update"));
  out.excerpt = without_parse_time(only_result(home, ".excerpt"));
  return out;
}

TEST(PagesiftPageText, WithoutVisibleTheResultsStayAsTheyWere) {
  const std::string raw = bundled_site();
  ASSERT_FALSE(raw.empty());
  const run_outputs plain = parse_site(raw, kPrograms);
  ASSERT_EQ(0, plain.run.status) << plain.run.output;
  ASSERT_NE(std::string::npos, plain.update.find("@header_end")) << plain.run.output;
  ASSERT_NE(std::string::npos, plain.excerpt.find("@header_end"));
  struct Case {
    const char *what;
    std::string options;
  };
  const Case cases[] = {
      {"PAGE TEXT all", std::string(kPrograms) + "PAGE TEXT all\n"},
      {"names in any case, value first among two", std::string("page Text ALL\n") + kPrograms + "PAGE TEXT visible\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const run_outputs all = parse_site(raw, c.options.c_str());
    ASSERT_EQ(0, all.run.status) << all.run.output;
    EXPECT_TRUE(plain.update == all.update) << "update files differ";
    EXPECT_TRUE(plain.excerpt == all.excerpt) << "excerpt files differ";
  }
  // The setting changes something on these pages (so the comparison above could fail).
  const run_outputs visible = parse_site(raw, (std::string(kPrograms) + "PAGE TEXT visible\n").c_str());
  ASSERT_EQ(0, visible.run.status) << visible.run.output;
  EXPECT_FALSE(plain.excerpt == visible.excerpt);
  EXPECT_FALSE(plain.update == visible.update);
}

// The page entries of the published files: name, keywords, excerpt title and text.
struct page_result {
  std::set<std::string> keywords;
  std::string title;
  std::string text;
};

page_result result_of(const scratch_home &home, const std::string &page_name) {
  page_result out;
  const std::string excerpts = split_header(read_file(only_result(home, ".excerpt"))).body;
  bool in_page = false;
  for (const record &r : parse_records(split_header(read_file(only_result(home, ".update"))).body)) {
    if (r.flags == 0x8) {
      if (in_page) out.keywords.insert(r.name);
      continue;
    }
    in_page = (r.flags & 0x40) != 0 && r.name == page_name;
    if (in_page && (r.perms + 1u) * 640u <= excerpts.size()) {
      out.title = std::string(excerpts.c_str() + r.perms * 640u);
      out.text = std::string(excerpts.c_str() + r.perms * 640u + 128u);
    }
  }
  return out;
}

// A page of today's generated documentation: inline scripts and a style sheet in the head, a
// navigation bar, an h1 and no title, templates and a script in the body.
TEST(PagesiftPageText, ADocumentationPageGivesWhatAReaderSees) {
  const std::set<std::string> script_words = {
      "localStorage", "getItem",    "setAttribute",  "createElement", "appendChild", "addEventListener",
      "getElementById", "cloneNode", "DOMContentLoaded", "font-family", "searchResultDescription", "var",
      "function",      "crossOrigin", "searchIndex"};
  const std::string doc = read_file(testdata_file("pages-modern/tidegauge/fn.read_level.html"));
  ASSERT_FALSE(doc.empty());
  struct Case {
    const char *options;
    bool visible;
  };
  for (const Case c : {Case{"", false}, Case{"PAGE TEXT visible\n", true}}) {
    SCOPED_TRACE(c.options);
    scratch_home home;
    home.write_options(std::string(kPrograms) + c.options);
    home.write_file("work/site.raw", site_header() + page("/fn.read_level.html", doc));
    const run_result r = run_pagesift(home, home.work() + "/site.raw");
    ASSERT_EQ(0, r.status) << r.output;
    const page_result got = result_of(home, "fn.read_level.html");
    ASSERT_FALSE(got.keywords.empty());
    std::string found;  // the script's words among the keywords
    for (const std::string &k : got.keywords) {
      if (script_words.count(k)) found += " " + k;
    }
    if (c.visible) {
      EXPECT_EQ("Function read_level", got.title);
      EXPECT_EQ(0u, got.text.rfind(" pub fn read_level(gauge: &amp;Gauge, datum: Datum)", 0)) << got.text;
      EXPECT_NE(std::string::npos, got.text.find("Reads the current water level of a tide gauge")) << got.text;
      EXPECT_EQ("", found);
      for (const char *word : {"Function", "read", "level", "gauge", "datum", "tide"}) {
        EXPECT_TRUE(got.keywords.count(word)) << word;
      }
    } else {
      EXPECT_EQ("", got.title);
      EXPECT_EQ(0u, got.text.find(" (function(){var theme=localStorage.getItem(")) << got.text;
      for (const std::string &word : script_words) {
        EXPECT_NE(std::string::npos, (found + " ").find(" " + word + " ")) << word;
      }
    }
  }
}

TEST(PagesiftPageText, ReportsAboutTheSetting) {
  const std::string unknown = "Unknown value everything of PAGE TEXT in the options file";
  struct Case {
    const char *what;
    const char *options;  // nullptr: no options file
    const char *absent;   // not in the run's output
    const char *once;     // exactly once in the run's output, or nullptr
    const char *title;    // of the documentation page's excerpt
  };
  const Case cases[] = {
      {"no options file", nullptr, "Unable to open option file", nullptr, ""},
      {"no PAGE TEXT line", "# no options\n", "PAGE TEXT", nullptr, ""},
      {"an unknown value reads all text", "PAGE TEXT everything\n", "Unable to open option file",
       unknown.c_str(), ""},
      {"the value in any case", "PAGE TEXT Visible\n", "PAGE TEXT", nullptr, "Function read_level"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    scratch_home home;
    set_options(home, c.options);
    home.write_file("work/site.raw",
                    site_header() +
                        page("/a.html", read_file(testdata_file("pages-modern/tidegauge/fn.read_level.html"))) +
                        page("/b.html", "<script>x()</script><p>second page</p>"));
    const run_result r = run_pagesift(home, home.work() + "/site.raw");
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find(c.absent)) << r.output;
    if (c.once != nullptr) {
      const std::size_t first = r.output.find(c.once);
      EXPECT_NE(std::string::npos, first) << r.output;
      EXPECT_EQ(std::string::npos, r.output.find(c.once, first + 1)) << r.output;
    }
    EXPECT_EQ(c.title, result_of(home, "a.html").title);
  }
}

}  // namespace
}  // namespace testsupport
