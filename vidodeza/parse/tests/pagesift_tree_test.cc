// The site tree that pagesift writes into the update file, seen from outside: the program
// is run on raw site files and its update file is read back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "scratch_home.h"

namespace testsupport {
namespace {

// The bytes of one parser record as the update file must hold them.
std::string record_bytes(uint32_t size, uint32_t date, int32_t parent, uint16_t perms, uint16_t flags,
                         uint32_t rdate, const std::string &name) {
  // Zero-filled, so bytes 26-27 of the head stay zero; child is always 0 here.
  char fixed[28] = {};
  const int32_t child = 0;
  const uint16_t slen = static_cast<uint16_t>(name.size());
  std::memcpy(fixed, &size, 4);
  std::memcpy(fixed + 4, &date, 4);
  std::memcpy(fixed + 8, &parent, 4);
  std::memcpy(fixed + 12, &child, 4);
  std::memcpy(fixed + 16, &perms, 2);
  std::memcpy(fixed + 18, &flags, 2);
  std::memcpy(fixed + 20, &rdate, 4);
  std::memcpy(fixed + 24, &slen, 2);
  std::string out(fixed, sizeof fixed);
  out += name;
  // Spaces pad to a multiple of four: "host" gives 32 bytes with no padding, and "80" gives 30
  // plus 2 spaces.
  out.append((4 - (28 + name.size()) % 4) % 4, ' ');
  return out;
}

// The date line page() writes and the retrieve_time in site_header(), as seconds.
constexpr uint32_t kPageDate = 1794744000;     // 2026-11-15 12:00:00 UTC
constexpr uint32_t kRetrieveTime = 1796083200; // 2026-12-01 00:00:00 UTC

// EXPECT rather than ASSERT, so the helper can return an empty vector on failure; callers check
// for it.
std::vector<record> run_and_read(scratch_home &home, const std::string &raw, run_result *out = nullptr) {
  home.write_file("work/site.raw", raw);
  const run_result r = run_pagesift(home, home.work() + "/site.raw");
  if (out != nullptr) *out = r;
  EXPECT_EQ(0, r.status) << r.output;
  const std::string update = only_result(home, ".update");
  EXPECT_NE("", update) << r.output;
  if (update.empty()) return {};
  return parse_records(split_header(read_file(update)).body);
}

TEST(PagesiftTree, ExampleSiteByteForByte) {
  scratch_home home;
  // Pages without words, so no keyword records come between the tree records.
  const std::string page_bytes = kWordless;
  const std::string raw = site_header() + page("/", page_bytes) + page("/index.html", page_bytes) +
                          page("/docs/a.html", page_bytes);
  home.write_file("work/site.raw", raw);
  const run_result r = run_pagesift(home, home.work() + "/site.raw");
  ASSERT_EQ(0, r.status) << r.output;
  const std::string update = only_result(home, ".update");
  ASSERT_NE("", update);
  const result_file f = split_header(read_file(update));

  const uint32_t n = static_cast<uint32_t>(page_bytes.size());
  std::string want;
  // Parent is a record index: the port-80 record (index 2) holds the root page with excerpt 0,
  // index.html and a.html get excerpts 1 and 2, and a.html hangs under the docs list at index 4.
  want += record_bytes(n, kPageDate, -1, 0, 0x1, 0, "host");
  want += record_bytes(0, 0, 0, 0, 0x20, 0, "host");
  want += record_bytes(n, kPageDate, 0, 0, 0x41, kRetrieveTime, "80");
  want += record_bytes(0, 0, 2, 0, 0x10, 0, "80");
  want += record_bytes(n, kPageDate, 2, 0, 0x1, 0, "docs");
  want += record_bytes(n, kPageDate, 2, 1, 0x40, kRetrieveTime, "index.html");
  want += record_bytes(0, 0, 4, 0, 0x4, 0, "docs");
  want += record_bytes(n, kPageDate, 4, 2, 0x40, kRetrieveTime, "a.html");
  EXPECT_EQ(want, f.body);
  // no_recs counts the eight records above.
  EXPECT_EQ("8", header_field(f.header, "no_recs"));
  EXPECT_EQ("parser", header_field(f.header, "generated_by"));
  EXPECT_EQ("succeed", header_field(f.header, "update_status"));

  // One excerpt record per page entry, in the same order.
  const result_file ex = split_header(read_file(only_result(home, ".excerpt")));
  EXPECT_EQ(3u * 640u, ex.body.size());
  // The input raw file is gone after the run.
  EXPECT_FALSE(file_exists(home.work() + "/site.raw"));
}

TEST(PagesiftTree, KeywordRecordsFollowTheirPage) {
  scratch_home home;
  const std::string text =
      "<html><head><title>Tide tables</title></head><body><p>Harbour tides, harbour charts "
      "and tide clocks.</p></body></html>\n";
  const auto recs = run_and_read(home, site_header() + page("/", text) + page("/b.html", kWordless));
  ASSERT_FALSE(recs.empty());
  // host, host-list, 80 (root page) + keywords, 80 port list, b.html.
  EXPECT_EQ("host:1:-1 host:20:0 80:41:0 80:10:2 b.html:40:2", render_tree(recs));
  // Keyword records start at index 3, right after the port-80 entry that holds the root page.
  size_t i = 3;
  for (; i < recs.size() && recs[i].flags == 0x8; ++i) {
    EXPECT_EQ(0, recs[i].parent);
    EXPECT_EQ(0u, recs[i].date);
    EXPECT_EQ(0u, recs[i].rdate);
  }
  // The loop stops at the first record that is not a keyword, which must be the port list.
  EXPECT_GT(i, 3u) << "the root page has words, so keyword records follow its entry";
  EXPECT_EQ("80", recs[i].name);
  EXPECT_EQ(0x10, recs[i].flags);
}

// want is written as name:hex flags:parent index per record.
struct tree_case {
  const char *what;
  std::vector<std::string> urls;  // page URLs on server host port 80, state New
  const char *want;               // render_tree of the result
};

TEST(PagesiftTree, TreeShapes) {
  const tree_case cases[] = {
      {"a single root page", {"/"}, "host:1:-1 host:20:0 80:41:0"},
      {"a one-character file is neither recorded nor parsed",
       {"/", "/x", "/ab.html"},
       "host:1:-1 host:20:0 80:41:0 80:10:2 ab.html:40:2"},
      {"a one-character directory gets its listing under the nearest recorded entry",
       {"/", "/d/page.html"},
       "host:1:-1 host:20:0 80:41:0 80:10:2 d:4:0 page.html:40:0"},
      {"a directory URL opening its call is a page",
       {"/docs/", "/docs/a.html"},
       "host:1:-1 host:20:0 80:1:0 80:10:2 docs:40:2 docs:4:4 a.html:40:4"},
      {"a directory URL after another one is a directory page",
       {"/about.html", "/docs/", "/docs/a.html"},
       "host:1:-1 host:20:0 80:1:0 80:10:2 about.html:40:2 docs:41:2 docs:4:5 a.html:40:5"},
      {"a deep path",
       {"/one/two/three/p.html"},
       "host:1:-1 host:20:0 80:1:0 80:10:2 one:1:2 one:4:4 two:1:4 two:4:6 three:1:6 three:4:8 p.html:40:8"},
  };
  for (const tree_case &c : cases) {
    SCOPED_TRACE(c.what);
    scratch_home home;
    std::string raw = site_header();
    // Pages without words, so the rendering shows only the tree's shape.
    for (const std::string &url : c.urls) raw += page(url, kWordless);
    EXPECT_EQ(c.want, render_tree(run_and_read(home, raw)));
  }
}

TEST(PagesiftTree, KeysThatDifferInCaseBothStay) {
  scratch_home home;
  const std::string tree =
      render_tree(run_and_read(home, site_header() + page("/A.html", kWordless) + page("/a.html", kWordless)));
  // Their order is that of a case-insensitive sort, which does not order them.
  EXPECT_TRUE(tree == "host:1:-1 host:20:0 80:1:0 80:10:2 A.html:40:2 a.html:40:2" ||
              tree == "host:1:-1 host:20:0 80:1:0 80:10:2 a.html:40:2 A.html:40:2")
      << tree;
}

// The duplicate a.html yields one entry and a report, the Deleted page an entry with flags 0, and
// the extern page none; mirror:8080 builds its own tree under record 1.
TEST(PagesiftTree, ServersPortsStatesAndDuplicates) {
  scratch_home home;
  const std::string raw = site_header() + page("/a.html", kWordless) + page("/a.html", kWordless) +
                          page("/b.html", kWordless, "New", "mirror", 8080) +
                          page("/gone.html", "", "Deleted") + page("/elsewhere.html", "", "extern") +
                          page("/c.html", kWordless);
  run_result r;
  const auto recs = run_and_read(home, raw, &r);
  EXPECT_EQ(
      "host:1:-1 mirror:1:-1 host:20:0 80:1:0 80:10:3 a.html:40:3 c.html:40:3 gone.html:0:3 "
      "mirror:20:1 8080:1:1 8080:10:9 b.html:40:9",
      render_tree(recs));
  EXPECT_NE(std::string::npos, r.output.find("Found duplicate urls in the parse file"));
  // Three pages to index: excerpt numbers 0, 1, 2 in record order, three excerpt records.
  std::vector<int> perms;
  for (const record &rec : recs) {
    if (rec.flags & 0x40) perms.push_back(rec.perms);
  }
  // Excerpt numbers go to the page entries in record order: a.html, c.html, then b.html.
  EXPECT_EQ((std::vector<int>{0, 1, 2}), perms);
  EXPECT_EQ(3u * 640u, split_header(read_file(only_result(home, ".excerpt"))).body.size());
}

}  // namespace
}  // namespace testsupport
