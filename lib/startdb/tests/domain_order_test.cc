// The domain order table: the domain order file read into entries, group names
// expanded through the domain database, and the priorities of host names.
#include <string>
#include <vector>

#include "startdb_test_util.h"

namespace {

// One expectation for expect_priorities: the host name given to domain_priority and the priority
// it must return.
struct Probe {
  const char *host;
  int priority;
};

// Most tests read the order file with domaindb_ still closed, so no group names are expanded; only
// open_domain_db gives read_domain_table a domain database to look groups up in.
class DomainOrder : public SuiteHome {
 protected:
  void TearDown() override {
    // The domain database is closed only when a test opened it, because most tests leave domaindb_
    // as the closed handle.
    if (domaindb_.fp_or_dbm.dbm != nullptr) close_start_dbs(nullptr, &domaindb_);
    SuiteHome::TearDown();
  }
  void open_domain_db() { open_rw(&domaindb_, host_dir_ + "/domain-db"); }

  void expect_priorities(const std::vector<Probe> &probes) {
    for (const Probe &p : probes) EXPECT_EQ(domain_priority(p.host), p.priority) << p.host;
  }
  std::string entry_names(int i) {
    const domain_table_t *e = domain_table_entry(i);
    if (e == nullptr) return "<none>";
    std::string out;
    for (int n = 0; n < e->count; ++n) out += (n ? "|" : "") + std::string(e->domain_list[n]);
    return out;
  }

  file_info_t domaindb_ = closed_handle();
};

// The priority is the entry's index minus the separator index: good.org at 0 gives 0-1=-1 and
// slow.com at 2 gives 2-1=1. Unmatched hosts get 0, and the upper-case host shows that matching
// ignores case.
TEST_F(DomainOrder, LinesAboveTheSeparatorComeFirst) {
  write_domain_order("good.org\n*\nslow.com\n");
  ASSERT_EQ(read_domain_table(&domaindb_), A_OK);
  EXPECT_EQ(domain_table_count(), 3);
  EXPECT_EQ(domain_table_separator(), 1);
  expect_priorities({{"www.good.org", -1}, {"www.other.net", 0}, {"ftp.slow.com", 1}, {"WWW.GOOD.ORG", -1}});
}

TEST_F(DomainOrder, WithoutSeparatorEveryLineIsNegative) {
  write_domain_order("first.org\nsecond.org\n");
  ASSERT_EQ(read_domain_table(&domaindb_), A_OK);
  // With no separator line, the separator index equals the entry count, so first.org at 0 gives
  // 0-2=-2 and second.org gives -1.
  EXPECT_EQ(domain_table_separator(), 2);
  expect_priorities({{"a.first.org", -2}, {"b.second.org", -1}, {"c.third.org", 0}});
}

// The match is a plain string suffix with no check for a dot, so "code" ends in "de" and matches;
// "e" and the empty host are shorter than "de" and get 0.
TEST_F(DomainOrder, SuffixTestIgnoresDots) {
  write_domain_order("de\n");
  ASSERT_EQ(read_domain_table(&domaindb_), A_OK);
  expect_priorities({{"www.example.de", -1}, {"www.example.code", -1}, {"e", 0}, {"", 0}});
}

TEST_F(DomainOrder, ColonListsBlanksAndComments) {
  write_domain_order(
      "   \t\n"
      "# a comment line\n"
      "   # an indented comment\n"
      "first.org:second.net::\n"
      "\n"
      "third.com # kept\n");
  // Whitespace-only lines and lines starting with "#" after blanks are skipped, and the empty
  // names between colons are dropped, so "first.org:second.net::" is one entry of two names.
  ASSERT_EQ(read_domain_table(&domaindb_), A_OK);
  ASSERT_EQ(domain_table_count(), 2);
  EXPECT_EQ(domain_table_entry(0)->count, 2);
  // The blank and the comment belong to the name, so plain hosts do not match it.
  EXPECT_EQ(entry_names(1), "third.com # kept");
  expect_priorities({{"x.first.org", -2}, {"x.second.net", -2}, {"x.third.com", 0}, {"x.third.com # kept", -1}});
}

TEST_F(DomainOrder, SecondSeparatorWarnsAndBecomesAnEntry) {
  // The first "*" becomes entry 1 with an empty name and sets the separator; the indented "  *"
  // only warns and is kept as the name of entry 3, so c.org at 4 gives 4-1=3.
  write_domain_order("a.org\n*\nb.org\n  *\nc.org\n");
  testing::internal::CaptureStdout();
  ASSERT_EQ(read_domain_table(&domaindb_), A_OK);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Multiple separator lines present in the domain order file"), std::string::npos) << out;
  EXPECT_EQ(domain_table_count(), 5);
  EXPECT_EQ(domain_table_separator(), 1);
  EXPECT_EQ(entry_names(1), "");
  EXPECT_EQ(entry_names(3), "  *");
  expect_priorities({{"x.a.org", -1}, {"x.b.org", 1}, {"x.c.org", 3}});
}

TEST_F(DomainOrder, MissingFileGivesAnEmptyTable) {
  // No order file is written here, and a missing file reads as A_OK with no entries.
  ASSERT_EQ(read_domain_table(&domaindb_), A_OK);
  EXPECT_EQ(domain_table_count(), 0);
  expect_priorities({{"www.example.org", 0}});
}

TEST_F(DomainOrder, OverlongLineIsCutNotSplit) {
  // A line longer than 1023 characters keeps its first 1023; the rest is not
  // read as another line.
  std::string line = "keep.org:" + std::string(1100, 'z') + "\n";
  // The cut at 1023 characters falls inside the z-name, so keep.org still matches at index 0 (-2),
  // and next.org is entry 1 (-1), not entry 2.
  write_domain_order(line + "next.org\n");
  ASSERT_EQ(read_domain_table(&domaindb_), A_OK);
  ASSERT_EQ(domain_table_count(), 2);
  expect_priorities({{"a.keep.org", -2}, {"a.next.org", -1}});
}

TEST_F(DomainOrder, GroupsExpandToTheirMembers) {
  open_domain_db();
  // Group members may be split by colons, tabs or blanks.
  put_group(&domaindb_, "nordic", "se:no\tdk fi");
  put_group(&domaindb_, "europe", "nordic:fr");  // a group of groups
  write_domain_order("europe\n*\nnordic:com\n");
  ASSERT_EQ(read_domain_table(&domaindb_), A_OK);
  // europe expands through nordic into se, no, dk, fi and fr, five names; the group names
  // themselves are not kept, so hosts called "nordic" or "europe" get 0.
  EXPECT_EQ(domain_table_entry(0)->count, 5);
  expect_priorities({{"www.example.se", -1}, {"www.example.fr", -1}, {"www.example.com", 1}, {"nordic", 0},
                     {"europe", 0}});
}

TEST_F(DomainOrder, SelfReferencingGroupFailsTheTable) {
  open_domain_db();
  // A group that lists itself makes read_domain_table return ERROR.
  put_group(&domaindb_, "loop", "a.org:loop");
  write_domain_order("b.org\nloop\n");
  EXPECT_EQ(read_domain_table(&domaindb_), ERROR);
  EXPECT_EQ(domain_table_count(), 1);  // entries loaded before the failure stay
}

TEST_F(DomainOrder, OpenReportsAnUnreadableDomainTable) {
  open_domain_db();
  put_group(&domaindb_, "loop", "loop");
  close_start_dbs(nullptr, &domaindb_);
  write_domain_order("loop\n");
  file_info_t made = closed_handle();
  // The start database is created first, because opening a missing one read-only already fails;
  // the open at 134 can then only fail at the domain table.
  open_rw(&made, start_dir_ + "/start-db");
  close_start_dbs(&made, nullptr);
  file_info_t start_db = closed_handle();
  file_info_t domaindb = closed_handle();
  testing::internal::CaptureStderr();
  EXPECT_EQ(open_start_dbs(&start_db, &domaindb, 0), ERROR);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("open_start_dbs: Can't read domain table.\n"), std::string::npos) << err;
  close_start_dbs(&start_db, &domaindb);
}

}  // namespace
