// The keyword index of a stored site: an index serves only the file version it was made
// from, and a malformed one is refused or answers nothing, never reads outside itself.
#include "site_keyword_index.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "testsupport.h"

namespace {

namespace fs = std::filesystem;

class SiteKeywordIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.path();
    site_ = dir_ + "/192.0.2.1:80";
    write(site_, std::string(48, 'x'));
    ASSERT_TRUE(identity_of(site_, &id_));
  }

  static bool identity_of(const std::string &path, stored_file_identity *out) {
    mapped_file m;
    if (!m.open(path).ok()) return false;
    *out = stored_file_identity_of(m);
    return true;
  }
  static void write(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  // An index of one key whose postings lie at `first`, `count`, with one posting and one entry.
  std::string index_bytes(std::uint32_t first, std::uint32_t count) const {
    search_index_header_t h = search_index_header_for(id_);
    h.key_count = 1;
    h.posting_count = 1;
    h.entry_count = 1;
    const search_index_key_t k{100, first, count};
    const search_index_posting_t p{1, 0, 0.5};
    const search_index_entry_t e{1, -1};
    std::string out(reinterpret_cast<const char *>(&h), sizeof h);
    out.append(reinterpret_cast<const char *>(&k), sizeof k);
    out.append(reinterpret_cast<const char *>(&p), sizeof p);
    out.append(reinterpret_cast<const char *>(&e), sizeof e);
    return out;
  }

  testsupport::scratch_dir scratch_;
  std::string dir_;
  std::string site_;
  stored_file_identity id_;
};

TEST_F(SiteKeywordIndexTest, ServesOnlyTheVersionItDescribes) {
  write(site_ + SEARCH_INDEX_SUFFIX, index_bytes(0, 1));
  site_keyword_index idx;
  const outcome opened = idx.open(site_, id_);
  ASSERT_TRUE(opened.ok()) << opened.message();
  const site_keyword_index::postings p = idx.find(100);
  ASSERT_EQ(p.count, 1u);
  EXPECT_EQ(p.at(0).page, 1u);
  EXPECT_EQ(p.at(0).weight, 0.5);
  EXPECT_EQ(idx.find(99).count, 0u);
  std::int32_t parent = 0;
  ASSERT_TRUE(idx.parent_of(1, &parent));
  EXPECT_EQ(parent, -1);
  EXPECT_FALSE(idx.parent_of(2, &parent));

  // The same bytes rewritten (a new version: another modification time or inode) and a
  // change at the file's end are other versions.
  // Each part of the identity alone tells the versions apart.
  for (const auto change : {+[](stored_file_identity *o) { o->size += 1; }, +[](stored_file_identity *o) { o->mtime_ns += 1; },
                            +[](stored_file_identity *o) { o->ino += 1; }, +[](stored_file_identity *o) { o->dev += 1; },
                            +[](stored_file_identity *o) { o->edge_hash += 1; }}) {
    stored_file_identity other = id_;
    change(&other);
    site_keyword_index stale;
    const outcome refused = stale.open(site_, other);
    EXPECT_FALSE(refused.ok());
    EXPECT_NE(refused.message().find("another version"), std::string::npos) << refused.message();
  }
  write(site_, std::string(47, 'x') + "y");
  stored_file_identity changed;
  ASSERT_TRUE(identity_of(site_, &changed));
  EXPECT_NE(changed.edge_hash, id_.edge_hash);
}

TEST_F(SiteKeywordIndexTest, MalformedIndexesAreRefusedOrAnswerNothing) {
  struct Case {
    const char *what;
    std::string bytes;
    bool opens;
  } cases[] = {
      {"empty", "", false},
      {"short header", index_bytes(0, 1).substr(0, 40), false},
      {"bad magic", "X" + index_bytes(0, 1).substr(1), false},
      {"one byte missing", index_bytes(0, 1).substr(0, 64 + 12 + 16 + 7), false},
      {"one byte too many", index_bytes(0, 1) + "z", false},
      {"postings beyond the end", index_bytes(1, 1), true},
      {"count beyond the end", index_bytes(0, 0xffffffffu), true},
      {"first far beyond", index_bytes(0xfffffff0u, 0x20), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    write(site_ + SEARCH_INDEX_SUFFIX, c.bytes);
    site_keyword_index idx;
    const outcome opened = idx.open(site_, id_);
    ASSERT_EQ(opened.ok(), c.opens) << opened.message();
    if (c.opens) {
      EXPECT_EQ(idx.find(100).count, 0u);
    }
  }
}

TEST(SearchWeight, DamagedWeightsCountNothingAndSumsStayComparable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double stored;
    double counts;
  };
  for (const Case &c : {Case{0.25, 0.25}, Case{0, 0}, Case{inf, inf}, Case{nan, 0}, Case{-inf, 0}, Case{-0.5, 0},
                        Case{-1e308, 0}, Case{1e308, 1e308}}) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(search_weight(c.stored), c.counts);
  }
  // Two huge weights of one sign and one of the other would sum to NaN.
  const double sum = search_weight(1e308) + search_weight(1e308) + search_weight(-1e308) + search_weight(-1e308);
  EXPECT_FALSE(std::isnan(sum));
}

}  // namespace
