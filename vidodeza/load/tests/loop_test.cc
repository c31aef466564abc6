// The whole loop on a database of twelve sites: parse and load each, parse a site again with
// every page unchanged (its keywords and excerpts copied from the stored files), parse it with
// one page changed and see the start database follow, and check one weight by hand.
#include <gtest/gtest.h>

#include <filesystem>

#include "load_test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace load_test;
using testsupport::parse_records;
using testsupport::record;
using testsupport::split_header;

constexpr int kSites = 12;

// Site i: "common" on every site, "rare" on sites 0 to 2 (on page a.html only), "uniqI" on
// site i alone.
site_spec make_site(int i) {
  const std::string n = std::to_string(i);
  site_spec s;
  s.address = "192.0.2." + std::to_string(100 + i);
  s.server = "site" + n + ".example";
  s.pages["/"] = "<html><head><title>Site " + n + "</title></head><body>common welcome uniq" + n + "</body></html>";
  s.pages["/a.html"] = "<html><body>common anchor" + std::string(i < 3 ? " rare rare" : "") + " uniq" + n +
                       "</body></html>";
  s.pages["/bb/c.html"] = "<html><head><title>Deep " + n + "</title></head><body>common depth cellar</body></html>";
  return s;
}

// Every field of every record. A directory-like entry (0x1) takes its size and date from the
// sub-header of the first URL below it, and an unchanged page's sub-header carries none, so
// those two fields are left out for such entries.
std::string render(const std::vector<record> &recs) {
  std::string out;
  for (const record &r : recs) {
    const bool from_sub_header = r.flags == 0x1;
    out += r.name + ":" + std::to_string(r.flags) + ":" + std::to_string(r.parent) + ":" +
           (from_sub_header ? "-" : std::to_string(r.size)) + ":" + (from_sub_header ? "-" : std::to_string(r.date)) +
           ":" + std::to_string(r.perms) + ":" + std::to_string(r.rdate) + " ";
  }
  return out;
}

class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < kSites; ++i) {
      const parse_result p = parse_site(home_, make_site(i), "site" + std::to_string(i));
      ASSERT_EQ(p.run.status, 0) << p.run.output;
      ASSERT_FALSE(p.update.empty());
      first_update_.push_back(testsupport::read_file(p.update));
      first_excerpt_.push_back(testsupport::read_file(p.excerpt));
      // The last site also builds the string index, so later reads go through the trie.
      std::vector<std::string> args = {p.update};
      if (i == kSites - 1) args.insert(args.begin(), "-b");
      const run_result r = siteload(home_, args);
      ASSERT_EQ(r.status, 0) << r.output;
    }
  }

  scratch_home home_;
  std::vector<std::string> first_update_;
  std::vector<std::string> first_excerpt_;
};

TEST_F(LoopTest, UnchangedPagesAreCopiedAndChangesFollow) {
  EXPECT_EQ(sites_holding(home_, "common"), kSites);
  EXPECT_EQ(sites_holding(home_, "rare"), 3);
  EXPECT_EQ(sites_holding(home_, "uniq5"), 1);
  run_result r = siteload(home_, {"--check"});
  ASSERT_EQ(r.status, 0) << r.output;

  // Site 1 again, every page unchanged: the records and excerpts of the first parse.
  const site_spec s1 = make_site(1);
  const std::map<std::string, int> pages = stored_pages(home_, s1.address);
  ASSERT_EQ(pages.size(), 4u);  // "/", "/index.html", "/a.html", "/bb/c.html"
  parse_result again = parse_site(home_, s1, "again", pages, true);
  ASSERT_EQ(again.run.status, 0) << again.run.output;
  const auto first = parse_records(split_header(first_update_[1]).body);
  const auto copied = parse_records(split_header(testsupport::read_file(again.update)).body);
  ASSERT_GT(first.size(), 10u);
  EXPECT_EQ(render(copied), render(first));
  EXPECT_EQ(split_header(testsupport::read_file(again.excerpt)).body, split_header(first_excerpt_[1]).body);
  r = siteload(home_, {again.update});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(sites_holding(home_, "rare"), 3);
  EXPECT_EQ(sites_holding(home_, "uniq1"), 1);

  // Site 1 with a.html changed: "rare" leaves it, "novel" arrives; the rest is copied.
  site_spec changed = s1;
  changed.pages["/a.html"] = "<html><body>common anchor novel uniq1</body></html>";
  std::map<std::string, int> old = pages;
  old.erase("/a.html");
  const parse_result p = parse_site(home_, changed, "changed", old);
  ASSERT_EQ(p.run.status, 0) << p.run.output;
  r = siteload(home_, {p.update});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(sites_holding(home_, "rare"), 2);
  EXPECT_EQ(sites_holding(home_, "novel"), 1);
  EXPECT_EQ(sites_holding(home_, "common"), kSites);
  EXPECT_EQ(sites_holding(home_, "uniq1"), 1);
  EXPECT_EQ(sites_holding(home_, "welcome"), kSites);
  r = siteload(home_, {"--check"});
  EXPECT_EQ(r.status, 0) << r.output;

  // Taking a site out lowers the counts of what it held.
  r = siteload(home_, {"-d", make_site(0).address + ":80"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(sites_holding(home_, "rare"), 1);
  EXPECT_EQ(sites_holding(home_, "common"), kSites - 1);
  EXPECT_EQ(siteload(home_, {"--check"}).status, 0);
}

TEST_F(LoopTest, WeightWithTwelveSitesByHand) {
  // A thirteenth site with one page "rare common common hapax": four occurrences. "rare" is
  // held by 3 of the 12 stored sites, so its weight is 1/4 * log10(12 / 3) = 0.1505149978...,
  // in the record 0.1505149978... * 2147483647 = 323228496 after truncation. "common" is held
  // by all 12: 2/4 * log10(12 / 12) = 0. "hapax", held by no site, is infinitely rare:
  // 0x80000000.
  site_spec s;
  s.address = "192.0.2.200";
  s.server = "weights.example";
  s.pages["/w.html"] = "<html><body>rare common common hapax</body></html>";
  const parse_result p = parse_site(home_, s, "weights");
  ASSERT_EQ(p.run.status, 0) << p.run.output;
  std::map<std::string, std::uint32_t> weight;
  for (const record &r : parse_records(split_header(testsupport::read_file(p.update)).body))
    if (r.flags == 0x8) weight[r.name] = r.size;
  ASSERT_EQ(weight.size(), 3u);
  EXPECT_EQ(weight["rare"], 323228496u);
  EXPECT_EQ(weight["common"], 0u);
  EXPECT_EQ(weight["hapax"], 0x80000000u);
}

}  // namespace
