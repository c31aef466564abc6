// Page bytes on their way to extraction: compressed pages and their programs, unchanged
// pages copied from the stored site, header variants.
#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "excerpt.h"
#include "scratch_home.h"
#include "site_entry.h"
#include "stridx_handle.h"
#include "zindstridx.h"

namespace testsupport {
namespace {

// A page with a title and indexable words, so it gets both an excerpt title and keyword records;
// the compression tests check that both come through whichever way the page was packed.
const char *const kTidePage =
    "<html><head><title>Tide tables</title></head>\n<body><p>Harbour tides for the estuary, "
    "harbour charts and tide clocks.</p></body></html>\n";
const char *const kChartPage =
    "<html><head><title>Charts</title></head>\n<body><p>Nautical charts of the coast, soundings "
    "and beacons.</p></body></html>\n";

// Writes the two pages into home/site and makes work/site.raw with siteraw and its options.
void make_site(const scratch_home &home, const std::vector<std::string> &siteraw_options) {
  home.write_file("site/tides.html", kTidePage);
  home.write_file("site/charts.html", kChartPage);
  // The host, address and time match what site_header writes for hand-built input; the caller's
  // options go before the site directory, which is the last argument.
  std::vector<std::string> args{"-o", home.work() + "/site.raw", "-s", "host", "-a", "192.0.2.1",
                                "-t", "20261201000000"};
  args.insert(args.end(), siteraw_options.begin(), siteraw_options.end());
  args.push_back(home.path("site"));
  const run_result r = run_tool("siteraw", args, home.root());
  // ASSERT in a void helper only returns from make_site; the calling test goes on and fails later
  // on the missing pages.
  ASSERT_EQ(0, r.status) << r.output;
}

// One page entry of the update file, with a count of the keyword records that follow it.
struct page_summary {
  std::string name;
  int keywords = 0;
  std::string title;  // of its excerpt record
};

// The page entries of the published update file, with their keyword counts and the titles
// of the excerpt records their excerpt numbers point at.
std::vector<page_summary> summarize(const scratch_home &home) {
  std::vector<page_summary> pages;
  // only_result gives "" for no match and for several matches, so either case yields no pages and
  // the size checks fail.
  const std::string update = only_result(home, ".update");
  const std::string excerpts = only_result(home, ".excerpt");
  if (update.empty() || excerpts.empty()) return pages;
  const std::string ex = split_header(read_file(excerpts)).body;
  for (const record &r : parse_records(split_header(read_file(update)).body)) {
    // A keyword record (flags exactly 0x8) counts toward the latest page entry; any that come
    // before the first page are dropped.
    if (r.flags == 0x8 && !pages.empty()) ++pages.back().keywords;
    // Only entries with bit 0x40 are pages; host, port and directory records are skipped, though
    // their keywords still reach the count above.
    if (!(r.flags & 0x40)) continue;
    page_summary p;
    p.name = r.name;
    // perms holds the page's excerpt number and excerpt records are 640 bytes, with the title read
    // as a C string from the start of the record; perms 1 needs at least 1280 bytes and reads from
    // offset 640, and an out-of-range number leaves the title empty.
    if ((r.perms + 1u) * 640u <= ex.size()) p.title = std::string(ex.c_str() + r.perms * 640u);
    pages.push_back(p);
  }
  return pages;
}

// Every run must leave nothing behind in db/tmp, whether decompression worked or not.
bool temp_dir_is_empty(const scratch_home &home) {
  return std::filesystem::is_empty(home.path("db/tmp"));
}

// The options decide which pages siteraw compresses and how; every case must come out as the same
// two parsed pages.
TEST(PagesiftPages, CompressedPagesAreDecompressed) {
  struct compress_case {
    const char *what;
    std::vector<std::string> options;
  };
  const compress_case cases[] = {
      {"plain pages", {}},
      {"gzip pages through the options file", {"-z", "all"}},
      {"compress pages through /usr/bin/uncompress", {"-Z", "all"}},
      {"one gzip page, one compress page", {"-z", "/tides.html", "-Z", "/charts.html"}},
      {"header and sub-header lines ending in CR LF", {"-c", "-z", "/tides.html"}},
  };
  for (const compress_case &c : cases) {
    SCOPED_TRACE(c.what);
    scratch_home home;
    make_site(home, c.options);
    const run_result r = run_pagesift(home, home.work() + "/site.raw");
    ASSERT_EQ(0, r.status) << r.output;
    const std::vector<page_summary> pages = summarize(home);
    ASSERT_EQ(2u, pages.size()) << r.output;
    // Pages come out in name order, so charts.html comes before tides.html although it was written
    // second.
    EXPECT_EQ("charts.html", pages[0].name);
    EXPECT_EQ("Charts", pages[0].title);
    EXPECT_GT(pages[0].keywords, 0);
    EXPECT_EQ("tides.html", pages[1].name);
    EXPECT_EQ("Tide tables", pages[1].title);
    EXPECT_GT(pages[1].keywords, 0);
    EXPECT_TRUE(temp_dir_is_empty(home));
  }
}

// Only tides.html is compressed, so each broken decompressor setup must spoil that page alone and
// still let the run exit 0.
TEST(PagesiftPages, DecompressionFailuresSpoilOnlyTheirPage) {
  struct program_case {
    const char *what;
    const char *options_file;
    const char *message;
  };
  const program_case cases[] = {
      {"a decompressor that fails", "COMPRESS GZIP /usr/bin/gzip\nUNCOMPRESS GZIP /bin/false\n",
       "Uncompress program /bin/false failed"},
      {"a decompressor that does not exist", "COMPRESS GZIP /usr/bin/gzip\nUNCOMPRESS GZIP /nonexistent/gunzip\n",
       "Cannot run uncompress program /nonexistent/gunzip"},
      {"no decompressor in the options file", "# nothing here\n",
       "Unable to find UNCOMPRESS GZIP in the options file"},
      {"no options file at all", nullptr, "Unable to find UNCOMPRESS GZIP in the options file"},
  };
  for (const program_case &c : cases) {
    SCOPED_TRACE(c.what);
    scratch_home home;
    if (c.options_file != nullptr) {
      // This overwrites the working options file that scratch_home writes; the else branch removes
      // it altogether.
      home.write_options(c.options_file);
    } else {
      ::unlink(home.path("etc/options.cf").c_str());
    }
    make_site(home, {"-z", "/tides.html"});
    const run_result r = run_pagesift(home, home.work() + "/site.raw");
    ASSERT_EQ(0, r.status) << r.output;
    // r.output also holds the run's log, where the report may appear.
    EXPECT_NE(std::string::npos, r.output.find(c.message)) << r.output;
    const std::vector<page_summary> pages = summarize(home);
    ASSERT_EQ(2u, pages.size());
    EXPECT_EQ("Charts", pages[0].title);
    EXPECT_GT(pages[0].keywords, 0);
    // The failed page keeps its entry, with no keywords and an empty excerpt in its place.
    EXPECT_EQ("tides.html", pages[1].name);
    EXPECT_EQ(0, pages[1].keywords);
    EXPECT_EQ("", pages[1].title);
    EXPECT_TRUE(temp_dir_is_empty(home));
  }
}

TEST(PagesiftPages, CorruptCompressedBytes) {
  scratch_home home;
  // The string opens with the two gzip magic bytes but is not a valid stream, so the page is taken
  // for gzip and its decompression fails.
  const std::string junk = "\x1f\x8b this is not a gzip stream at all";
  // The format line is passed in extra, so page() adds no "format raw" of its own.
  const std::string raw = site_header() +
                          page("/bad.html", junk, "New", "host", 80, "format compress_gzip\n") +
                          page("/good.html", kTidePage);
  home.write_file("work/site.raw", raw);
  const run_result r = run_pagesift(home, home.work() + "/site.raw");
  ASSERT_EQ(0, r.status) << r.output;
  const std::vector<page_summary> pages = summarize(home);
  ASSERT_EQ(2u, pages.size());
  // bad.html sorts first, so pages[0] is the corrupt page: it keeps its entry but gets no
  // keywords.
  EXPECT_EQ(0, pages[0].keywords);
  EXPECT_EQ("Tide tables", pages[1].title);
  EXPECT_TRUE(temp_dir_is_empty(home));
}

// A stored site for 192.0.2.1 port 80 in the web-index directory: a string index with the
// keys, the stored site file and its excerpt file.
class stored_site_fixture {
 public:
  // Creates a string index in the web-index directory and appends five keys, keeping each key's
  // start offset; the record builders take a key number from 0 to 4 into starts_.
  explicit stored_site_fixture(const scratch_home &home) : home_(home) {
    const unique_stridx handle(zindNewStrIdx());
    zind_stridx_handle *h = handle.get();
    EXPECT_NE(nullptr, h);
    EXPECT_EQ(1, zindCreateStrIdx(h, home.wfiles_dir().c_str(), 1));
    // Key numbers follow this order: 0 old.html, 1 tide, 2 harbour, 3 old2.html, 4 flat.html.
    for (const char *key : {"old.html", "tide", "harbour", "old2.html", "flat.html"}) {
      unsigned long start = 0;
      EXPECT_EQ(1, zindAppendKey(h, key, &start));
      starts_.push_back(static_cast<int32_t>(start));
    }
  }

  // Date and rdate are derived from size so a copied record can be recognised: size 777 gives date
  // 1700000777 and rdate 1750000777; perms is the excerpt number.
  full_site_entry_t name_record(int key, uint16_t flags, uint32_t size, uint16_t perms) const {
    full_site_entry_t r;
    std::memset(&r, 0, sizeof r);
    r.flags = flags;
    r.strt_1 = starts_[key];
    r.core.entry.size = size;
    r.core.entry.date = 1700000000u + size;
    r.core.entry.perms = perms;
    r.core.entry.rdate = 1750000000u + size;
    return r;
  }
  // The weight goes into the keyword union; the copy checked below carries it as a size scaled by
  // 2147483647.
  full_site_entry_t keyword_record(int key, double weight) const {
    full_site_entry_t r;
    std::memset(&r, 0, sizeof r);
    r.flags = 0x8;
    r.strt_1 = starts_[key];
    r.core.kwrd.weight = weight;
    return r;
  }

  // Records are laid end to end as raw bytes in the file named by address and port; each title
  // becomes one excerpt_t in order, so a title's position is its excerpt number.
  void write(const std::vector<full_site_entry_t> &records, const std::vector<std::string> &titles) const {
    std::string site(records.size() * sizeof(full_site_entry_t), '\0');
    std::memcpy(site.data(), records.data(), site.size());
    std::string ex;
    for (const std::string &title : titles) {
      excerpt_t e;
      std::memset(&e, 0, sizeof e);
      // The struct was zeroed and at most size-1 bytes are copied, so the title always ends in a
      // NUL.
      std::strncpy(e.title, title.c_str(), sizeof e.title - 1);
      ex.append(reinterpret_cast<const char *>(&e), sizeof e);
    }
    home_.write_file("db/vidodeza_db/192.0.2.1:80", site);
    home_.write_file("db/vidodeza_db/192.0.2.1:80.excerpt", ex);
  }

 private:
  // A reference: the fixture must not outlive the scratch_home it was built from.
  const scratch_home &home_;
  std::vector<int32_t> starts_;
};

TEST(PagesiftPages, UnchangedPagesComeFromTheStoredSite) {
  scratch_home home;
  stored_site_fixture stored(home);
  stored.write(
      {
          stored.name_record(0, 0x40, 777, 1),  // 0 old.html, excerpt 1
          stored.keyword_record(1, 0.5),        // 1 tide
          stored.keyword_record(2, 0.25),       // 2 harbour
          stored.name_record(3, 0x40, 555, 0),  // 3 old2.html, excerpt 0, no keywords
          stored.name_record(4, 0x0, 333, 0),   // 4 flat.html: a page without an excerpt
          stored.keyword_record(1, 2.0),        // 5 a weight too large for a record
      },
      {"stored zero", "stored one"});
  // Unchanged pages ("Old") carry no bytes, only recno, the stored record to copy: 0 and 3 are
  // page entries, 99 lies past the stored records, and 4 is flat.html, which lacks 0x40.
  const std::string raw = site_header() + page("/new.html", kWordless) + page("/old.html", "", "Old", "host", 80, "recno 0\n") +
                          page("/old2.html", "", "Old", "host", 80, "recno 3\n") +
                          page("/old3.html", "", "Old", "host", 80, "recno 99\n") +
                          page("/old4.html", "", "Old", "host", 80, "recno 4\n");
  home.write_file("work/site.raw", raw);
  const run_result r = run_pagesift(home, home.work() + "/site.raw");
  ASSERT_EQ(0, r.status) << r.output;

  const std::vector<record> recs = parse_records(split_header(read_file(only_result(home, ".update"))).body);
  // Each copied page is followed by the stored keyword records after its recno: tide and harbour
  // after old.html, and stored record 5 under old4.html even though flat.html had no excerpt.
  EXPECT_EQ("host:1:-1 host:20:0 80:1:0 80:10:2 new.html:40:2 old.html:40:2 tide:8:0 harbour:8:0 "
            "old2.html:40:2 old3.html:40:2 old4.html:40:2 tide:8:0",
            render_tree(recs, false));
  // Record 5: host, host list, 80, port list and new.html come first.
  const record &old = recs[5];
  EXPECT_EQ(777u, old.size);
  EXPECT_EQ(1700000777u, old.date);
  EXPECT_EQ(1750000777u, old.rdate);
  EXPECT_EQ(1073741823u, recs[6].size);  // 0.5 × 2147483647, truncated
  // 0.25 × 2147483647 = 536870911.75, truncated.
  EXPECT_EQ(536870911u, recs[7].size);
  // The 2.0 weight of stored record 5 comes out as this fixed size.
  EXPECT_EQ(0x80000000u, recs[11].size);

  const std::vector<page_summary> pages = summarize(home);
  ASSERT_EQ(5u, pages.size());
  EXPECT_EQ("", pages[0].title);           // wordless new page: an excerpt with no title
  EXPECT_EQ("stored one", pages[1].title);  // copied from stored excerpt 1
  EXPECT_EQ("stored zero", pages[2].title);
  EXPECT_EQ("", pages[3].title);           // recno beyond the stored site: an empty record
  EXPECT_EQ("", pages[4].title);           // stored page without excerpt: an empty record
  EXPECT_NE(std::string::npos, r.output.find("No site ... "));
  // Five page entries mean five 640-byte excerpt records, even where the title is empty.
  EXPECT_EQ(5u * 640u, split_header(read_file(only_result(home, ".excerpt"))).body.size());
}

// What a damaged part of the stored files costs the copy of an unchanged page: a stored site
// file that cannot be mapped (an empty one cannot) counts as none; without its excerpt file the
// page gets neither excerpt nor keywords; an excerpt file that cannot be read loses only the
// excerpt.
TEST(PagesiftPages, UnchangedPagesFromDamagedStoredFiles) {
  namespace fs = std::filesystem;
  // Each case damages the stored files before the run, then states the report, keyword count and
  // title expected for old.html.
  struct Case {
    const char *what;
    void (*damage)(const std::string &site);
    const char *message;  // in the run's output
    int keywords;         // keyword records copied
    const char *title;    // of the page's excerpt
  } cases[] = {
      {"sound files", [](const std::string &) {}, "", 2, "stored one"},
      {"empty stored site file", [](const std::string &site) { fs::resize_file(site, 0); },
       "Cannot mmap site", 0, ""},
      {"stored site file is a directory",
       [](const std::string &site) {
         // A directory now stands where the site file was, under the same name.
         fs::remove(site);
         fs::create_directory(site);
       },
       "Cannot mmap site", 0, ""},
      {"no excerpt file", [](const std::string &site) { fs::remove(site + ".excerpt"); }, "No excerpt site ... ", 0,
       ""},
      {"excerpt file is a directory",
       [](const std::string &site) {
         fs::remove(site + ".excerpt");
         fs::create_directory(site + ".excerpt");
       },
       "Can't read stored excerpt 1", 2, ""},
      {"excerpt file cut short", [](const std::string &site) { fs::resize_file(site + ".excerpt", 640 + 100); },
       "Can't read stored excerpt 1", 2, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    scratch_home home;
    stored_site_fixture stored(home);
    stored.write({stored.name_record(0, 0x40, 777, 1), stored.keyword_record(1, 0.5), stored.keyword_record(2, 0.25)},
                 {"stored zero", "stored one"});
    // The excerpt file is this path plus ".excerpt", which is how the damage lambdas reach it.
    c.damage(home.wfiles_dir() + "/192.0.2.1:80");
    home.write_file("work/site.raw", site_header() + page("/old.html", "", "Old", "host", 80, "recno 0\n"));
    const run_result r = run_pagesift(home, home.work() + "/site.raw");
    ASSERT_EQ(0, r.status) << r.output;
    // For sound files the message is "", which find matches at offset 0, so this check always
    // passes there.
    EXPECT_NE(std::string::npos, r.output.find(c.message)) << r.output;
    const std::vector<page_summary> pages = summarize(home);
    ASSERT_EQ(1u, pages.size());
    EXPECT_EQ("old.html", pages[0].name);
    EXPECT_EQ(c.keywords, pages[0].keywords);
    EXPECT_EQ(c.title, pages[0].title);
  }
}

// With no stored files at all, the unchanged page still gets an entry, but with no keywords and an
// empty excerpt, and the new page is parsed as usual.
TEST(PagesiftPages, UnchangedPagesWithoutStoredFiles) {
  scratch_home home;
  const std::string raw = site_header() + page("/old.html", "", "Old", "host", 80, "recno 0\n") +
                          page("/new.html", kTidePage);
  home.write_file("work/site.raw", raw);
  const run_result r = run_pagesift(home, home.work() + "/site.raw");
  ASSERT_EQ(0, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("The Site is not present"));
  const std::vector<page_summary> pages = summarize(home);
  ASSERT_EQ(2u, pages.size());
  // new.html sorts before old.html, whatever their order in the input.
  EXPECT_EQ("new.html", pages[0].name);
  EXPECT_EQ("Tide tables", pages[0].title);
  EXPECT_EQ("old.html", pages[1].name);
  EXPECT_EQ(0, pages[1].keywords);
  EXPECT_EQ("", pages[1].title);
}

}  // namespace
}  // namespace testsupport
