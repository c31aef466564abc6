// The stored site reader: a hand-made stored site (the tree of the URLs /, /index.html and
// /docs/a.html on server "host", port 80) read back, its faults found, its URLs rebuilt; and
// the weight conversion that lets a copied page get its integers back.
#include "stored_site.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "stored_entry.h"
#include "zindstridx.h"

namespace {

namespace fs = std::filesystem;

// Makes a fresh directory under /tmp whose name is unique per fixture, and removes it recursively,
// with everything the test wrote into it, when the fixture is destroyed.
class temp_dir {
 public:
  temp_dir() {
    char tmpl[] = "/tmp/load-test-XXXXXX";
    // mkdtemp fills in the XXXXXX of tmpl in place and returns that same buffer, so path_ takes a
    // copy before tmpl goes out of scope.
    path_ = ::mkdtemp(tmpl);
  }
  ~temp_dir() { fs::remove_all(path_); }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

// A string index in dir holding names; their starts in *starts.
void make_stridx(const std::string &dir, const std::vector<std::string> &names,
                 std::map<std::string, std::int32_t> *starts) {
  // Each name is appended in the order given, and its returned start offset is what the records
  // below store as strt_1.
  zind_stridx_handle *h = zindNewStrIdx();
  ASSERT_NE(h, nullptr);
  // The string index calls report success as 1, and the ASSERTs hold them to that.
  ASSERT_EQ(zindCreateStrIdx(h, dir.c_str(), STRIDX_CHARS), 1);
  for (const std::string &n : names) {
    unsigned long start = 0;
    ASSERT_EQ(zindAppendKey(h, n.c_str(), &start), 1);
    (*starts)[n] = static_cast<std::int32_t>(start);
  }
  // The index is closed before its handle is freed.
  zindCloseStrIdx(h);
  zindFreeStrIdx(&h);
}

void write_bytes(const std::string &path, const void *data, std::size_t size) {
  // Truncating matters because the fault cases rewrite the files with fewer excerpts or records
  // than before, and an old tail would otherwise stay behind.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
}

// Builds the fixed part of an entry record; date is derived from size so entries differ, and for
// pages perms carries the excerpt number, which must count up 0, 1, 2 in record order.
core_site_entry_t core(std::uint16_t flags, std::uint32_t size, std::uint16_t perms = 0) {
  core_site_entry_t c{};
  c.flags = flags;
  c.size = size;
  c.date = 1000 + size;
  c.perms = perms;
  // rdate is filled only when the flags carry the page bit.
  c.rdate = (flags & SITE_ENTRY_PAGE) ? 5000 : 0;
  return c;
}

class StoredSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The names hold the server "host", the port "80", the path parts and three keywords.
    make_stridx(dir_.path(), {"host", "80", "docs", "index.html", "a.html", "tides", "harbour", "Ebb"}, &s_);
    // A listing start names its parent by record number, and the entries after it hang below that
    // parent: 0 is the server, 2 the port (also the page "/"), 6 the directory docs below the
    // port, and 7 and 10 the pages. Keywords follow their page.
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
    // One excerpt per page entry (records 2, 7, 10), zeroed so the unused bytes written to disk
    // are all zero, titled "title 0" to "title 2".
    excerpts_.resize(3);
    for (std::size_t i = 0; i < excerpts_.size(); ++i) {
      std::memset(&excerpts_[i], 0, sizeof excerpts_[i]);
      std::snprintf(excerpts_[i].title, sizeof excerpts_[i].title, "title %zu", i);
    }
    // The site file is named after address and port; its excerpt file is the same path with
    // ".excerpt" added.
    site_path_ = dir_.path() + "/192.0.2.1:80";
    write_files();
  }

  void write_files() {
    // Records are written as raw structs, so the site file is a whole number of 24-byte records
    // and the excerpt file of 640-byte ones.
    write_bytes(site_path_, recs_.data(), recs_.size() * sizeof(full_site_entry_t));
    write_bytes(site_path_ + ".excerpt", excerpts_.data(), excerpts_.size() * sizeof(excerpt_t));
  }

  // validate checks every name offset against this size.
  long strings_size() const { return static_cast<long>(fs::file_size(dir_.path() + "/Stridx.Strings")); }

  temp_dir dir_;
  std::map<std::string, std::int32_t> s_;
  std::vector<full_site_entry_t> recs_;
  std::vector<excerpt_t> excerpts_;
  std::string site_path_;
};

TEST_F(StoredSiteTest, ReadsPagesKeywordsAndUrls) {
  stored_site site;
  std::string err;
  // The site is validated before anything is read from it.
  ASSERT_TRUE(site.open(site_path_, &err)) << err;
  ASSERT_TRUE(site.validate(strings_size(), &err)) << err;
  EXPECT_EQ(site.record_count(), 11u);
  EXPECT_EQ(site.excerpt_count(), 3u);

  stridx_names names;
  ASSERT_TRUE(names.open(dir_.path(), &err)) << err;
  std::string rendered;
  // Each page brings its record number and the run of keyword records after it; the excerpt is
  // picked by the page's perms field.
  for (const stored_page &p : site.pages()) {
    site_url url;
    ASSERT_TRUE(site.url_of(p.recno, names, &url, &err)) << err;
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

  EXPECT_EQ(site.parent_of(10), 6);
  EXPECT_EQ(site.parent_of(6), 2);
  EXPECT_EQ(site.parent_of(2), 0);
  EXPECT_EQ(site.parent_of(0), -1);
  // For every entry record, the parent found by reading back through the listing starts must agree
  // with parent_of; keywords and listing starts are skipped.
  for (std::size_t n = 0; n < site.record_count(); ++n) {
    if (stored_kind_is_entry(site.record(n).flags)) {
      EXPECT_EQ(site.parent_by_reading_back(n), site.parent_of(n)) << "record " << n;
    }
  }
  EXPECT_EQ(site.find_page("/docs/a.html", names), 10);
  // "/" resolves to the port entry, which is itself a page.
  EXPECT_EQ(site.find_page("/", names), 2);
  EXPECT_EQ(site.find_page("/docs/", names), -1);  // docs is a directory, not a page
  EXPECT_EQ(site.find_page("/nowhere.html", names), -1);

  // Keyword weights come back as the integers they were made from.
  EXPECT_EQ(stored_weight_to_size(site.record(3).core.kwrd.weight), 1500000000u);
  EXPECT_EQ(stored_weight_to_size(site.record(4).core.kwrd.weight), 7u);
  // 0x80000000 has no finite weight and is stored as infinity.
  EXPECT_TRUE(std::isinf(site.record(8).core.kwrd.weight));
}

// Each case spoils a copy of the good records or excerpts and names text that the reported fault
// must contain; the fixture's vectors stay whole.
TEST_F(StoredSiteTest, ValidateFindsEachFault) {
  struct Case {
    const char *what;
    std::function<void(std::vector<full_site_entry_t> &, std::vector<excerpt_t> &)> spoil;
    const char *message;  // part of the reported fault
  };
  // Inserting at 7 puts a keyword after the directory docs; inserting at 6 puts one right after
  // the port listing start. strt_2 = 10 names a record after the listing start itself.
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
    // Only the copies r and e are changed, so each case starts from the good site.
    c.spoil(r, e);
    write_bytes(site_path_, r.data(), r.size() * sizeof(full_site_entry_t));
    write_bytes(site_path_ + ".excerpt", e.data(), e.size() * sizeof(excerpt_t));
    stored_site site;
    std::string err;
    ASSERT_TRUE(site.open(site_path_, &err)) << err;
    EXPECT_FALSE(site.validate(strings_size(), &err));
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }

  // Cut sizes: a site file that is not whole records, an excerpt file that is not.
  write_files();
  // Cutting 5 bytes leaves a final part record.
  fs::resize_file(site_path_, fs::file_size(site_path_) - 5);
  stored_site site;
  std::string err;
  ASSERT_TRUE(site.open(site_path_, &err)) << err;
  EXPECT_FALSE(site.validate(-1, &err));
  EXPECT_NE(err.find("not a multiple of 24"), std::string::npos) << err;
  write_files();
  // Three whole excerpts plus one byte.
  fs::resize_file(site_path_ + ".excerpt", 3 * 640 + 1);
  // The same stored_site object is opened again on the changed files.
  ASSERT_TRUE(site.open(site_path_, &err)) << err;
  EXPECT_FALSE(site.validate(-1, &err));
  EXPECT_NE(err.find("not a multiple of 640"), std::string::npos) << err;
}

// Record 11 starts a listing under the server entry 0, and page 12 below it has no port above it;
// its excerpt 3 keeps the pages in order and the counts equal.
TEST_F(StoredSiteTest, NoUrlBelowADirectoryWithoutAnEntry) {
  // The parser gives a one-character directory ("/b/c.html") no entry; its listing hangs from
  // the server entry, and c.html's URL cannot be rebuilt.
  recs_.push_back(stored_listing_record(SITE_ENTRY_DIR_LIST, s_["docs"], 0));
  recs_.push_back(stored_entry_record(core(SITE_ENTRY_PAGE, 60, 3), s_["a.html"]));
  excerpts_.push_back(excerpts_[0]);
  write_files();
  stored_site site;
  std::string err;
  ASSERT_TRUE(site.open(site_path_, &err)) << err;
  ASSERT_TRUE(site.validate(strings_size(), &err)) << err;
  stridx_names names;
  ASSERT_TRUE(names.open(dir_.path(), &err)) << err;
  site_url url;
  EXPECT_FALSE(site.url_of(12, names, &url, &err));
  EXPECT_NE(err.find("record 12: not below a server and a port"), std::string::npos) << err;
  // The broken branch leaves the good page 10 and its lookup by path untouched.
  EXPECT_TRUE(site.url_of(10, names, &url, &err)) << err;
  EXPECT_EQ(site.find_page("/docs/a.html", names), 10);
}

TEST_F(StoredSiteTest, MissingAndEmptyFiles) {
  stored_site site;
  std::string err;
  bool missing = false;
  // missing is set when the site file itself does not exist.
  EXPECT_FALSE(site.open(dir_.path() + "/192.0.2.9:80", &err, &missing));
  EXPECT_TRUE(missing);
  // A site file without its excerpt file does not open, and is not "missing".
  fs::remove(site_path_ + ".excerpt");
  EXPECT_FALSE(site.open(site_path_, &err, &missing));
  EXPECT_FALSE(missing);
  // Empty files are an empty, valid site.
  write_bytes(site_path_, "", 0);
  write_bytes(site_path_ + ".excerpt", "", 0);
  ASSERT_TRUE(site.open(site_path_, &err)) << err;
  EXPECT_TRUE(site.validate(strings_size(), &err)) << err;
  EXPECT_EQ(site.record_count(), 0u);
  EXPECT_TRUE(site.pages().empty());
}

// A weight is the 32 bits read as a signed integer over 2147483647, so 0x7fffffff gives 1.0 and
// 0xffffffff gives -1/2147483647; conversion back must be exact.
TEST(StoredWeightTest, IntegersSurviveTheDouble) {
  std::vector<std::uint32_t> values = {0, 1, 2, 3, 0x7fffffffu, 0x80000001u, 0xffffffffu, 1073741824u, 858993459u};
  // A fixed seed keeps the random sample the same on every run.
  std::mt19937 rng(20261215);
  for (int i = 0; i < 200000; ++i) values.push_back(static_cast<std::uint32_t>(rng()));
  for (std::uint32_t v : values) {
    // 0x80000000 is the signed minimum, which maps to +infinity rather than to a quotient, so it
    // is checked apart.
    if (v == 0x80000000u) continue;
    const double d = stored_weight_from_size(v);
    ASSERT_EQ(stored_weight_to_size(d), v) << "value " << v;
    ASSERT_NEAR(d, static_cast<std::int32_t>(v) / 2147483647.0, 1e-15) << "value " << v;
  }
  EXPECT_TRUE(std::isinf(stored_weight_from_size(0x80000000u)));
  EXPECT_GT(stored_weight_from_size(0x80000000u), 0);
  // Infinity and NaN both convert back to 0x80000000.
  EXPECT_EQ(stored_weight_to_size(HUGE_VAL), 0x80000000u);
  EXPECT_EQ(stored_weight_to_size(NAN), 0x80000000u);
}

}  // namespace
