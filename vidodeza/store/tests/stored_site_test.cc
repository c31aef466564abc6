// The stored site reader: a hand-made stored site (the tree of the URLs /, /index.html and
// /docs/a.html on server "host", port 80) read back, its faults found, its URLs rebuilt; the
// records at their offsets, and where opening fails.
#include "stored_site.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "outcome_assertions.h"
#include "stored_entry.h"
#include "testsupport.h"
#include "stridx_handle.h"
#include "zindstridx.h"

namespace {

namespace fs = std::filesystem;
using testsupport::failed_with;
using testsupport::succeeded;
using temp_dir = testsupport::scratch_dir;

// A string index in dir holding names; their starts in *starts.
void make_stridx(const std::string &dir, const std::vector<std::string> &names,
                 std::map<std::string, std::int32_t> *starts) {
  // Each zind call reports success as 1. The start offset of each appended name is kept in
  // *starts, so records can name a string by that offset.
  const unique_stridx h(zindNewStrIdx());
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(zindCreateStrIdx(h.get(), dir.c_str(), STRIDX_CHARS), 1);
  for (const std::string &n : names) {
    unsigned long start = 0;
    // start is narrowed to int32 because the records' name fields (strt_1, read back as a 4-byte
    // std::int32_t) hold it in that width.
    ASSERT_EQ(zindAppendKey(h.get(), n.c_str(), &start), 1);
    (*starts)[n] = static_cast<std::int32_t>(start);
  }
}

// The file is truncated, so each call replaces its whole content. A size of 0 leaves an empty
// file, which the empty-site test relies on.
void write_bytes(const std::string &path, const void *data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
}

// date is 1000 + size, so each entry's date differs. rdate is 5000 only when flags share a bit
// with SITE_ENTRY_PAGE. For pages, perms carries the excerpt number: the read test looks up
// excerpt(perms), and validate reports a wrong perms as a wrong excerpt number.
core_site_entry_t core(std::uint16_t flags, std::uint32_t size, std::uint16_t perms = 0) {
  core_site_entry_t c{};
  c.flags = flags;
  c.size = size;
  c.date = 1000 + size;
  c.perms = perms;
  c.rdate = (flags & SITE_ENTRY_PAGE) ? 5000 : 0;
  return c;
}

// SetUp builds the names, the records in file order and the excerpts, then writes both files. A
// test that changes recs_ or excerpts_ must call write_files again before opening.
class StoredSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // strings_size later reads the size of Stridx.Strings, which these names fill. validate checks
    // record name offsets against that size.
    make_stridx(dir_.path(), {"host", "80", "docs", "index.html", "a.html", "tides", "harbour", "Ebb"}, &s_);
    // Each listing record names the index of the entry that the entries after it belong to: 1
    // names 0 (host), 5 names 2 (port 80) and 9 names 6 (docs). Keyword records follow the page
    // they belong to: 3 and 4 follow 2, and 8 follows 7. Pages 2, 7 and 10 carry excerpt numbers
    // 0, 1 and 2 in file order.
    recs_ = {
        stored_entry_record(core(SITE_ENTRY_DIR, 10), s_["host"]),                 // 0
        stored_listing_record(SITE_ENTRY_SERVER_LIST, s_["host"], 0),              // 1
        stored_entry_record(core(SITE_ENTRY_DIR_PAGE, 20, 0), s_["80"]),           // 2
        stored_keyword_record(SITE_ENTRY_KEYWORD, s_["tides"], 1500000000),       // 3
        stored_keyword_record(SITE_ENTRY_KEYWORD, s_["harbour"], 7),              // 4
        stored_listing_record(SITE_ENTRY_PORT_LIST, s_["80"], 2),                  // 5
        stored_entry_record(core(SITE_ENTRY_DIR, 30), s_["docs"]),                 // 6
        stored_entry_record(core(SITE_ENTRY_PAGE, 40, 1), s_["index.html"]),       // 7
        stored_keyword_record(SITE_ENTRY_KEYWORD, s_["Ebb"], 0x80000000u),        // 8
        stored_listing_record(SITE_ENTRY_DIR_LIST, s_["docs"], 6),                 // 9
        stored_entry_record(core(SITE_ENTRY_PAGE, 50, 2), s_["a.html"]),           // 10
    };
    // Each excerpt is zeroed before its title is written, so the bytes after the title are fixed.
    // Excerpt i gets the title "title i".
    excerpts_.resize(3);
    for (std::size_t i = 0; i < excerpts_.size(); ++i) {
      std::memset(&excerpts_[i], 0, sizeof excerpts_[i]);
      std::snprintf(excerpts_[i].title, sizeof excerpts_[i].title, "title %zu", i);
    }
    // The site file is named address:port. The excerpt file has the same path plus ".excerpt".
    site_path_ = dir_.path() + "/192.0.2.1:80";
    write_files();
  }

  void write_files() {
    write_bytes(site_path_, recs_.data(), recs_.size() * sizeof(full_site_entry_t));
    write_bytes(site_path_ + ".excerpt", excerpts_.data(), excerpts_.size() * sizeof(excerpt_t));
  }

  long strings_size() const { return static_cast<long>(fs::file_size(dir_.path() + "/Stridx.Strings")); }

  temp_dir dir_;
  std::map<std::string, std::int32_t> s_;
  std::vector<full_site_entry_t> recs_;
  std::vector<excerpt_t> excerpts_;
  std::string site_path_;
};

// The expected string traces the fixture: page 2 is "/" with keywords 3 and 4 and excerpt 0; page
// 7 is /index.html with keyword 8; page 10 is /docs/a.html with no keywords and excerpt 2.
TEST_F(StoredSiteTest, ReadsPagesKeywordsAndUrls) {
  stored_site site;
  ASSERT_TRUE(succeeded(site.open(site_path_)));
  ASSERT_TRUE(succeeded(site.validate(strings_size())));
  EXPECT_EQ(site.record_count(), 11u);
  EXPECT_EQ(site.excerpt_count(), 3u);

  stridx_names names;
  ASSERT_TRUE(succeeded(names.open(dir_.path())));
  std::string rendered;
  // url_of rebuilds server, port and path by walking the listing records. A page's keywords are
  // the keyword_count records starting at first_keyword.
  for (const stored_page &p : site.pages()) {
    site_url url;
    ASSERT_TRUE(succeeded(site.url_of(p.recno, names, &url)));
    rendered += url.server + ":" + std::to_string(url.port) + url.path + "[";
    for (std::size_t k = 0; k < p.keyword_count; ++k) {
      std::string kw;
      ASSERT_TRUE(names.name(site.record(p.first_keyword + k).strt_1, &kw));
      rendered += (k ? "," : "") + kw;
    }
    rendered += "]#" + std::string(site.excerpt(p.entry.core.entry.perms).title) + " ";
  }
  EXPECT_EQ(rendered,
            "host:80/[tides,harbour]#title 0 host:80/index.html[Ebb]#title 1 host:80/docs/a.html[]#title 2 ");

  // parent_of follows the listing before each entry: 10 is under listing 9, which names 6; 6 is
  // under 5, which names 2; 2 is under 1, which names 0. Record 0 has no listing before it, so it
  // gives -1.
  EXPECT_EQ(site.parent_of(10), 6);
  EXPECT_EQ(site.parent_of(6), 2);
  EXPECT_EQ(site.parent_of(2), 0);
  EXPECT_EQ(site.parent_of(0), -1);
  // Listing and keyword records are skipped because stored_kind_is_entry is false for them. Every
  // entry must get the same parent from both methods.
  for (std::size_t n = 0; n < site.record_count(); ++n) {
    if (stored_kind_is_entry(site.record(n).flags)) {
      EXPECT_EQ(site.parent_by_reading_back(n), site.parent_of(n)) << "record " << n;
    }
  }
  // find_page matches only page entries. "/" finds 2 because the port entry was built as
  // SITE_ENTRY_DIR_PAGE.
  EXPECT_EQ(site.find_page("/docs/a.html", names), 10);
  EXPECT_EQ(site.find_page("/", names), 2);
  EXPECT_EQ(site.find_page("/docs/", names), -1);  // docs is a directory, not a page
  EXPECT_EQ(site.find_page("/nowhere.html", names), -1);

  // Keyword weights come back as the integers they were made from.
  EXPECT_EQ(stored_weight_to_size(site.record(3).core.kwrd.weight), 1500000000u);
  EXPECT_EQ(stored_weight_to_size(site.record(4).core.kwrd.weight), 7u);
  // 0x80000000 has no finite weight. Record 8 holds +infinity, as stored_weight_from_size gives
  // for that value.
  EXPECT_TRUE(std::isinf(site.record(8).core.kwrd.weight));
}

// Each case spoils a copy of the records or excerpts and writes both files. open must still
// succeed, and validate must name the faulty record.
TEST_F(StoredSiteTest, ValidateFindsEachFault) {
  struct Case {
    const char *what;
    std::function<void(std::vector<full_site_entry_t> &, std::vector<excerpt_t> &)> spoil;
    const char *message;  // part of the reported fault
  };
  // Inserting at 7 puts a keyword right after the docs directory entry, 6. Inserting at 6 puts one
  // right after port listing 5. Setting 9 to name 10 points a listing at a later record. A page
  // with perms 1 at record 10 breaks the 0, 1, 2 order. Popping an excerpt leaves 2 excerpts for 3
  // pages.
  const std::vector<Case> cases = {
      {"keyword after a non-page entry",
       [](auto &r, auto &) { r.insert(r.begin() + 7, stored_keyword_record(SITE_ENTRY_KEYWORD, r[3].strt_1, 1)); },
       "record 7: keyword record without a page entry"},
      {"keyword after a listing start",
       [](auto &r, auto &) { r.insert(r.begin() + 6, stored_keyword_record(SITE_ENTRY_KEYWORD, r[3].strt_1, 1)); },
       "record 6: keyword record without"},
      {"listing start naming a later record", [](auto &r, auto &) { r[9].core.prnt_entry.strt_2 = 10; },
       "record 9: listing start names 10"},
      {"listing start naming a keyword", [](auto &r, auto &) { r[5].core.prnt_entry.strt_2 = 3; },
       "record 5: listing start names 3"},
      {"listing start first", [](auto &r, auto &) { r[0] = stored_listing_record(SITE_ENTRY_SERVER_LIST, 1, 0); },
       "record 0: a listing start before"},
      {"name beyond the strings file", [](auto &r, auto &) { r[7].strt_1 = 1 << 20; }, "record 7: name offset"},
      {"keyword at offset 0", [](auto &r, auto &) { r[4].strt_1 = 0; }, "record 4: keyword offset 0"},
      {"unknown kind", [](auto &r, auto &) { r[6].flags = 0x2; }, "record 6: unknown record kind 2"},
      {"pages out of order", [](auto &r, auto &) { r[10].core.entry.perms = 1; },
       "record 10: page has excerpt number 1, not 2"},
      {"excerpt missing", [](auto &, auto &e) { e.pop_back(); }, "excerpt file holds 2 records for 3 page entries"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<full_site_entry_t> r = recs_;
    std::vector<excerpt_t> e = excerpts_;
    c.spoil(r, e);
    write_bytes(site_path_, r.data(), r.size() * sizeof(full_site_entry_t));
    write_bytes(site_path_ + ".excerpt", e.data(), e.size() * sizeof(excerpt_t));
    stored_site site;
      // open does not check structure, so it succeeds on every spoiled file. Only validate reports
      // the fault.
      ASSERT_TRUE(succeeded(site.open(site_path_)));
    EXPECT_TRUE(failed_with(site.validate(strings_size()), c.message));
  }

  // Cut sizes: a site file that is not whole records, an excerpt file that is not.
  write_files();
  // 11 records of 24 bytes, less 5, is 259 bytes, which is not whole records. The file still maps,
  // and validate reports its size.
  fs::resize_file(site_path_, fs::file_size(site_path_) - 5);
  stored_site site;
  ASSERT_TRUE(succeeded(site.open(site_path_)));
  EXPECT_TRUE(failed_with(site.validate(-1), "not a multiple of 24"));
  write_files();
  // 3 × 640 + 1 is 1921 bytes, one byte past three whole excerpts.
  fs::resize_file(site_path_ + ".excerpt", 3 * 640 + 1);
  ASSERT_TRUE(succeeded(site.open(site_path_)));
  EXPECT_TRUE(failed_with(site.validate(-1), "not a multiple of 640"));
}

// Record 11 is a docs listing that names 0, the server entry, directly. Record 12 is a page below
// it with excerpt number 3.
TEST_F(StoredSiteTest, NoUrlBelowADirectoryWithoutAnEntry) {
  // The parser gives a one-character directory ("/b/c.html") no entry; its listing hangs from
  // the server entry, and c.html's URL cannot be rebuilt.
  recs_.push_back(stored_listing_record(SITE_ENTRY_DIR_LIST, s_["docs"], 0));
  recs_.push_back(stored_entry_record(core(SITE_ENTRY_PAGE, 60, 3), s_["a.html"]));
  // The fourth excerpt keeps the excerpt count equal to the four page entries, so validate passes.
  excerpts_.push_back(excerpts_[0]);
  write_files();
  stored_site site;
  ASSERT_TRUE(succeeded(site.open(site_path_)));
  ASSERT_TRUE(succeeded(site.validate(strings_size())));
  stridx_names names;
  ASSERT_TRUE(succeeded(names.open(dir_.path())));
  site_url url;
  // The chain of 12 reaches the server without a port entry, so no URL can be built. Page 10 still
  // resolves, and find_page still gives 10, not 12.
  EXPECT_TRUE(failed_with(site.url_of(12, names, &url), "record 12: not below a server and a port"));
  EXPECT_TRUE(succeeded(site.url_of(10, names, &url)));
  EXPECT_EQ(site.find_page("/docs/a.html", names), 10);
}

TEST_F(StoredSiteTest, MissingAndEmptyFiles) {
  stored_site site;
  bool missing = false;
  EXPECT_TRUE(failed_with(site.open(dir_.path() + "/192.0.2.9:80", &missing), "No such file"));
  EXPECT_TRUE(missing);
  // A site file without its excerpt file does not open, and is not "missing".
  fs::remove(site_path_ + ".excerpt");
  // The site file opens first, so the failure names the excerpt path, and missing stays false.
  // missing is set only when the site file itself is absent.
  EXPECT_TRUE(failed_with(site.open(site_path_, &missing), ".excerpt: No such file"));
  EXPECT_FALSE(missing);
  // Empty files are an empty, valid site.
  write_bytes(site_path_, "", 0);
  write_bytes(site_path_ + ".excerpt", "", 0);
  ASSERT_TRUE(succeeded(site.open(site_path_)));
  EXPECT_TRUE(succeeded(site.validate(strings_size())));
  EXPECT_EQ(site.record_count(), 0u);
  EXPECT_TRUE(site.pages().empty());
}

}  // namespace

namespace {

// Records of the stored site file are 24 bytes at n x 24 and excerpts 640 bytes at n x 640,
// as the file format has them; a torn last record or excerpt is not read.
TEST(StoredSiteFileTest, RecordsAndExcerptsAreReadAtTheirOffsets) {
  temp_dir dir;
  full_site_entry_t page{};
  page.flags = SITE_ENTRY_PAGE;
  page.strt_1 = 17;
  page.core.entry.size = 1234;
  page.core.entry.date = 1700000000;
  page.core.entry.perms = 3;
  page.core.entry.rdate = 1700000500;
  full_site_entry_t kw{};
  kw.flags = SITE_ENTRY_KEYWORD;
  kw.strt_1 = 42;
  kw.core.kwrd.weight = 0.375;
  // 3 × 24 + 5 is 77 bytes. The 5 trailing bytes are a partial fourth record, so record_count is 3
  // and try_record(3) fails.
  std::vector<char> file(3 * sizeof(full_site_entry_t) + 5);  // a torn last record
  std::memcpy(file.data(), &page, sizeof page);
  std::memcpy(file.data() + 24, &kw, sizeof kw);
  std::memcpy(file.data() + 48, &kw, sizeof kw);
  // Byte positions as stored: host order on the reference platform (little-endian).
  std::uint16_t flags = 0;
  std::int32_t strt = 0;
  double weight = 0;
  std::uint16_t perms = 0;
  // Within a 24-byte record, flags is at 0, strt_1 at 4, the weight at 8 and perms at 16. These
  // reads take the second record (at 24) for the first three fields and the first record for
  // perms.
  std::memcpy(&flags, file.data() + 24, 2);
  std::memcpy(&strt, file.data() + 28, 4);
  std::memcpy(&weight, file.data() + 32, 8);
  std::memcpy(&perms, file.data() + 16, 2);
  EXPECT_EQ(SITE_ENTRY_KEYWORD, flags);
  EXPECT_EQ(42, strt);
  EXPECT_EQ(0.375, weight);
  EXPECT_EQ(3, perms);

  std::string excerpts;
  for (int i = 0; i < 3; ++i) {
    excerpt_t rec{};
    std::snprintf(rec.title, sizeof rec.title, "title %d", i);
    std::snprintf(rec.text, sizeof rec.text, "text %d", i);
    excerpts.append(reinterpret_cast<const char *>(&rec), sizeof rec);
  }
  // 3 × 640 + 100 bytes, so excerpt_count is 3 and try_excerpt(3) fails.
  excerpts.append(100, 'x');  // a torn last excerpt
  const std::string path = dir.path() + "/192.0.2.1:80";
  write_bytes(path, file.data(), file.size());
  write_bytes(path + ".excerpt", excerpts.data(), excerpts.size());

  stored_site site;
  ASSERT_TRUE(succeeded(site.open(path)));
  EXPECT_EQ(3u, site.record_count());
  full_site_entry_t got{};
  // try_record copies a record by index. It returns false for any index past the last whole
  // record.
  ASSERT_TRUE(site.try_record(0, &got));
  EXPECT_EQ(1234u, got.core.entry.size);
  EXPECT_EQ(1700000500u, got.core.entry.rdate);
  ASSERT_TRUE(site.try_record(2, &got));
  EXPECT_EQ(0.375, got.core.kwrd.weight);
  EXPECT_FALSE(site.try_record(3, &got));

  EXPECT_EQ(3u, site.excerpt_count());
  excerpt_t ex{};
  ASSERT_TRUE(site.try_excerpt(2, &ex));
  EXPECT_STREQ("title 2", ex.title);
  EXPECT_STREQ("text 2", ex.text);
  ASSERT_TRUE(site.try_excerpt(0, &ex));
  EXPECT_STREQ("text 0", ex.text);
  EXPECT_FALSE(site.try_excerpt(3, &ex));
}

// Where opening fails, as a reader that reports the cases apart sees it.
TEST(StoredSiteFileTest, OpenTellsWhereItFailed) {
  temp_dir dir;
  const std::string file = dir.path() + "/192.0.2.1:80";
  write_bytes(file, "", 0);
  ::mkdir((dir.path() + "/a-directory").c_str(), 0755);
  // at is the step that failed and error is its errno value. missing() is true only for ENOENT.
  struct Case {
    std::string path;
    map_failure::step at;
    int error;
    const char *message;
  } cases[] = {
      {dir.path() + "/192.0.2.9:80", map_failure::step::open, ENOENT, "No such file"},
      {file + "/below-a-file", map_failure::step::open, ENOTDIR, "Not a directory"},
      {dir.path() + "/a-directory", map_failure::step::map, ENODEV, "not a regular file"},
      {file, map_failure::step::none, 0, ""},  // empty: mapped, without records
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    stored_site site;
    map_failure failure;
    // open_site opens only the site file. A path below a regular file fails at open with ENOTDIR.
    // A directory opens but fails at map with ENODEV.
    const outcome o = site.open_site(c.path, &failure);
    EXPECT_EQ(c.at, failure.at);
    EXPECT_EQ(c.error, failure.error);
    EXPECT_EQ(c.error == ENOENT, failure.missing());
    if (c.at == map_failure::step::none) {
      EXPECT_TRUE(succeeded(o));
      EXPECT_EQ(0u, site.record_count());
    } else {
      // The message starts with the path, then ": ", then the reason.
      EXPECT_TRUE(failed_with(o, c.path + ": " + c.message));
    }
    // The excerpt file on its own, under the same name.
    excerpt_t ex{};
    // open_excerpts is given the same path, so it fails at the same step as the site file.
    // try_excerpt(0) is false in every case: nothing was opened, or the empty file holds no
    // excerpts.
    EXPECT_EQ(site.open_excerpts(c.path, &failure).ok(), c.at == map_failure::step::none);
    EXPECT_EQ(c.at, failure.at);
    EXPECT_FALSE(site.try_excerpt(0, &ex));
  }
}

}  // namespace

namespace {

// Each flag value is at most one of listing, keyword or entry. 0x2 and PAGE|KEYWORD are none of
// them and are named "other".
TEST(StoredKindTest, EveryKindIsOneOfListingKeywordOrEntry) {
  struct Case {
    std::uint16_t flags;
    bool listing, keyword, entry;
    const char *name;
  } cases[] = {
      {SITE_ENTRY_LEAF, false, false, true, "leaf"},
      {SITE_ENTRY_DIR, false, false, true, "dir"},
      {SITE_ENTRY_DIR_LIST, true, false, false, "dir-list"},
      {SITE_ENTRY_KEYWORD, false, true, false, "keyword"},
      {SITE_ENTRY_PORT_LIST, true, false, false, "port-list"},
      {SITE_ENTRY_SERVER_LIST, true, false, false, "server-list"},
      {SITE_ENTRY_PAGE, false, false, true, "page"},
      {SITE_ENTRY_DIR_PAGE, false, false, true, "dir+page"},
      {0x2, false, false, false, "other"},
      {SITE_ENTRY_PAGE | SITE_ENTRY_KEYWORD, false, false, false, "other"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(c.listing, stored_kind_is_listing(c.flags));
    EXPECT_EQ(c.keyword, stored_kind_is_keyword(c.flags));
    EXPECT_EQ(c.entry, stored_kind_is_entry(c.flags));
    EXPECT_STREQ(c.name, stored_kind_name(c.flags));
  }
}

}  // namespace
