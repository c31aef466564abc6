// Expansion of domain order lines through the domain database: plain names,
// groups, groups of groups, the runaway guard and the list bound.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "dbm_handle.h"
#include "domain_groups.h"
#include "testsupport.h"

namespace {

class DomainGroups : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.path();
    db_.offset = -1;
    std::snprintf(db_.filename, sizeof db_.filename, "%s/domain-db", dir_.c_str());
    db_.fp_or_dbm.dbm = hostdb::dbm_open_path(db_.filename, O_RDWR | O_CREAT, 0664);
    ASSERT_NE(db_.fp_or_dbm.dbm, nullptr);
    list_ = std::make_unique<domain_t[]>(kDomainListMax + 8);
  }
  void TearDown() override {
    hostdb::dbm_close_handle(db_.fp_or_dbm.dbm);
  }

  void put_group(const std::string &name, const std::string &def) {
    domain_struct rec{};
    std::snprintf(rec.domain_name, sizeof rec.domain_name, "%s", name.c_str());
    std::snprintf(rec.domain_def, sizeof rec.domain_def, "%s", def.c_str());
    put_raw(name, &rec, sizeof rec);
  }
  void put_raw(const std::string &name, const void *bytes, std::size_t size) {
    ASSERT_EQ(put_dbm_entry(name.c_str(), static_cast<int>(name.size()) + 1, bytes, static_cast<int>(size), &db_, 1),
              A_OK);
  }

  // Compiles the line; the names joined by "|", or "ERROR".
  std::string compile(const std::string &line) {
    count_ = -1;
    if (compile_domains(line.c_str(), list_.get(), &db_, &count_) != A_OK) return "ERROR";
    std::string out;
    for (int i = 0; i < count_; ++i) out += (i ? "|" : "") + std::string(list_[static_cast<std::size_t>(i)]);
    return out;
  }

  testsupport::scratch_dir scratch_;
  std::string dir_;
  file_info_t db_{};
  std::unique_ptr<domain_t[]> list_;
  int count_ = 0;
};

TEST_F(DomainGroups, LinesAndGroups) {
  put_group("nordic", "se:no dk\tfi");
  put_group("europe", "nordic fr");
  put_group("world", "europe:com:org");
  put_group("gappy", ":: a.org  b.org\t\t");  // doubled and leading separators name nobody
  put_group("empty", "");

  struct Case {
    const char *line;
    const char *want;
  };
  // The names are sorted by their endings, compared from the last character
  // backwards (strrcmp()).
  const Case cases[] = {
      {"*", "*"},
      {"b.org:a.com", "b.org|a.com"},
      {"::a.com::b.org:", "b.org|a.com"},
      {"nordic", "se|fi|dk|no"},
      {"europe", "se|fi|dk|no|fr"},
      {"world:net", "se|org|fi|dk|com|no|fr|net"},
      {"gappy", "a.org|b.org"},
      {"empty:x.org", "x.org"},
      {"", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(compile(c.line), c.want);
  }
}

TEST_F(DomainGroups, SelfReferenceTripsTheGuard) {
  put_group("loop", "loop");
  put_group("ping", "a.org pong");
  put_group("pong", "b.org ping");
  put_group("fine", "c.org d.org");
  EXPECT_EQ(compile("loop"), "ERROR");
  EXPECT_EQ(compile("x.org:ping"), "ERROR");
  // The guard is reset for every line.
  EXPECT_EQ(compile("fine"), "c.org|d.org");
}

TEST_F(DomainGroups, GuardCountsGroupExpansionsOverTheLine) {
  // A chain of nested groups: every member expanded below the top level counts,
  // the final leaf included. Twenty pass; the twenty-first trips the guard.
  for (int i = 0; i < 22; ++i) put_group("g" + std::to_string(i), "g" + std::to_string(i + 1));
  put_group("g22", "leaf.org");
  EXPECT_EQ(compile("g3"), "leaf.org");  // g4..g22 and the leaf: 20
  EXPECT_EQ(compile("g2"), "ERROR");     // 21
  // Leaves at the top level give room back.
  EXPECT_EQ(compile("a.org:g2"), "a.org|leaf.org");
}

TEST_F(DomainGroups, ListHoldsAtMost257Names) {
  std::string line;
  for (int i = 0; i < 300; ++i) line += "n" + std::to_string(i) + ".org:";
  testing::internal::CaptureStdout();
  ASSERT_NE(compile(line), "ERROR");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(count_, kDomainListMax);
  EXPECT_NE(out.find("More than 257 domain names"), std::string::npos) << out;
  EXPECT_EQ(out.find("More than", out.find("More than") + 1), std::string::npos) << "warned once per line";
  // The first 257 names are the ones kept.
  std::vector<std::string> kept;
  for (int i = 0; i < count_; ++i) kept.emplace_back(list_[static_cast<std::size_t>(i)]);
  EXPECT_NE(std::find(kept.begin(), kept.end(), "n256.org"), kept.end());
  EXPECT_EQ(std::find(kept.begin(), kept.end(), "n257.org"), kept.end());
}

TEST_F(DomainGroups, RecordsAreReadOnlyAsFarAsTheyGo) {
  // A definition filling its 128 bytes without a zero byte, followed by a
  // description: the members end with the field.
  domain_struct rec{};
  std::string def;
  for (int i = 0; def.size() < 128; ++i) def += "m" + std::to_string(i % 10) + " ";
  std::memcpy(rec.domain_def, def.data(), sizeof rec.domain_def);
  std::snprintf(rec.domain_desc, sizeof rec.domain_desc, "%s", "desc");
  put_raw("full", &rec, sizeof rec);
  ASSERT_NE(compile("full"), "ERROR");
  EXPECT_EQ(count_, 43);  // 42 names "mN" and the "m" cut by the field's end
  for (int i = 0; i < count_; ++i) EXPECT_EQ(list_[static_cast<std::size_t>(i)][0], 'm');

  // A short record (name and a few bytes of definition) and an over-long one.
  std::string shortrec(128, '\0');
  shortrec += "s.org t.org";
  put_raw("short", shortrec.data(), shortrec.size());
  EXPECT_EQ(compile("short"), "s.org|t.org");
  std::string longrec(sizeof(domain_struct) + 100, 'q');
  std::memset(longrec.data(), 0, 128);
  std::memcpy(longrec.data() + 128, "u.org\0", 6);
  put_raw("long", longrec.data(), longrec.size());
  EXPECT_EQ(compile("long"), "u.org");
}

TEST_F(DomainGroups, OverlongNamesAreDropped) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(compile(std::string(200, 'z') + ":ok.org"), "ok.org");
  testing::internal::GetCapturedStdout();
}

TEST_F(DomainGroups, NullArgumentsAreReported) {
  int count = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(compile_domains(nullptr, list_.get(), &db_, &count), ERROR);
  EXPECT_EQ(compile_domains("a", nullptr, &db_, &count), ERROR);
  EXPECT_EQ(compile_domains("a", list_.get(), nullptr, &count), ERROR);
  EXPECT_EQ(compile_domains("a", list_.get(), &db_, nullptr), ERROR);
  EXPECT_EQ(domain_construct(nullptr, list_.get(), &db_, &count), ERROR);
  EXPECT_EQ(domain_construct("a", list_.get(), &db_, nullptr), ERROR);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("argument domains to compile_domains is a null pointer"), std::string::npos);
  EXPECT_NE(err.find("argument count to domain_construct is a null pointer"), std::string::npos);
}

}  // namespace
