// The start host table: loading and writing the file, finding, adding,
// replacing and deleting sites, and their priorities.
#include <arpa/inet.h>

#include <cstring>
#include <string>

#include "startdb_test_util.h"
#include "testsupport.h"

namespace {

// Parses a dotted IPv4 address with inet_pton and converts it with inet_to_ipaddr; a parse failure
// is recorded as a test failure.
ip_addr_t addr(const char *dotted) {
  struct in_addr in;
  EXPECT_EQ(inet_pton(AF_INET, dotted, &in), 1);
  return inet_to_ipaddr(&in);
}

host_table_t entry(const char *dotted, const char *name, int port) {
  // Zero-initialising e means that snprintf leaves zero bytes behind the name, the form a record
  // written by the library is checked for at 238.
  host_table_t e{};
  e.ipaddr = addr(dotted);
  std::snprintf(e.hostname, sizeof e.hostname, "%s", name);
  e.port = port;
  return e;
}

class HostTable : public SuiteHome {
 protected:
  // This is the path with "./" that the library prints in its missing-table message, which is
  // checked at 189.
  std::string table_path() const { return start_dir_ + "/./start-table"; }

  void write_table(const std::string &bytes) const {
    testsupport::write_file(table_path(), bytes);
  }
  static std::string bytes_of(const host_table_t &e) {
    // The raw bytes of one record; the table file is a plain sequence of such records, as the size
    // check at 232 shows.
    return std::string(reinterpret_cast<const char *>(&e), sizeof e);
  }
  // Returns the index host_table_add reports, or -1 if it sets none, so the tests can compare
  // positions directly.
  host_table_index_t add(const char *dotted, const char *name, int port) {
    host_table_index_t idx = -1;
    EXPECT_EQ(host_table_add(addr(dotted), name, port, &idx), A_OK) << name;
    return idx;
  }
};

TEST_F(HostTable, MissingFileIsAnEmptyTable) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(read_host_table(), A_OK);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("start_table " + table_path() + " not present assuming no entries"), std::string::npos) << err;
  EXPECT_EQ(host_table_count(), 0);
  EXPECT_EQ(host_table_capacity(), 0);
}

TEST_F(HostTable, LoadsWholeEntriesAndLeavesRoomForFive) {
  // 528 bytes are two entries; 600 bytes are two entries and 72 ignored bytes.
  for (std::size_t extra : {std::size_t{0}, std::size_t{72}}) {
    SCOPED_TRACE(extra);
    write_table(bytes_of(entry("10.0.0.1", "one.example.org", 80)) +
                bytes_of(entry("10.0.0.2", "two.example.org", 8080)) + std::string(extra, 'x'));
    ASSERT_EQ(read_host_table(), A_OK);
    ASSERT_EQ(host_table_count(), 2);
    // Capacity is the two loaded entries plus five spare slots, 2+5=7, whether or not a partial
    // record trails the file.
    EXPECT_EQ(host_table_capacity(), 7);
    EXPECT_STREQ(host_table_entry(1)->hostname, "two.example.org");
    EXPECT_EQ(host_table_entry(1)->port, 8080);
    EXPECT_EQ(host_table_entry(0)->ipaddr, addr("10.0.0.1"));
  }
  // Five additions fit; the sixth grows the table by five.
  for (int i = 0; i < 5; ++i) {
    const std::string n = std::to_string(i + 1);
    // The five new sites take indices 2 through 6, filling the spare slots without growing the
    // table.
    EXPECT_EQ(add(("10.0.1." + n).c_str(), ("host" + n + ".org").c_str(), 80), i + 2);
  }
  EXPECT_EQ(host_table_capacity(), 7);
  EXPECT_EQ(add("10.0.2.1", "y.org", 80), 7);
  EXPECT_EQ(host_table_capacity(), 12);
}

TEST_F(HostTable, HostNameWithoutZeroByteIsCutAtItsField) {
  host_table_t e = entry("10.0.0.1", "", 80);
  // The hostname field has no zero byte at all; loading must end the name at the last byte of the
  // field, so strlen is the field size minus one.
  std::memset(e.hostname, 'a', sizeof e.hostname);
  write_table(bytes_of(e));
  ASSERT_EQ(read_host_table(), A_OK);
  EXPECT_EQ(std::strlen(host_table_entry(0)->hostname), sizeof(hostname_t) - 1);
}

TEST_F(HostTable, WriteAndReadBack) {
  ASSERT_EQ(read_host_table(), A_OK);
  EXPECT_EQ(add("192.0.2.1", "www.example.org", 80), 0);
  EXPECT_EQ(add("192.0.2.2", "ftp.example.org", 21), 1);
  ASSERT_EQ(write_host_table(), A_OK);

  const std::string bytes = testsupport::read_file(table_path());
  // Written with no header or padding: exactly two records.
  ASSERT_EQ(bytes.size(), 2 * sizeof(host_table_t));
  host_table_t second;
  std::memcpy(&second, bytes.data() + sizeof(host_table_t), sizeof second);
  EXPECT_STREQ(second.hostname, "ftp.example.org");
  EXPECT_EQ(second.port, 21);
  // The host name field is zero-filled behind the name.
  EXPECT_EQ(std::string(second.hostname, sizeof second.hostname).find_first_not_of('\0', 15), std::string::npos);

  // Reading the file back replaces the table in memory, and the count and address prove the round
  // trip.
  ASSERT_EQ(read_host_table(), A_OK);
  EXPECT_EQ(host_table_count(), 2);
  EXPECT_EQ(host_table_entry(0)->ipaddr, addr("192.0.2.1"));
}

TEST_F(HostTable, FindByAddressNameAndPort) {
  ASSERT_EQ(read_host_table(), A_OK);
  add("192.0.2.1", "www.example.org", 80);
  add("192.0.2.1", "www.example.org", 8080);
  add("192.0.2.9", "other.example.org", 80);

  struct Case {
    const char *dotted;  // "" for no address
    const char *name;
    int port;
    status_t want;
    int index;
  };
  const Case cases[] = {
      {"192.0.2.1", "www.example.org", 8080, A_OK, 1},
      {"192.0.2.1", "", 80, A_OK, 0},             // address and port
      {"", "WWW.Example.ORG", 8080, A_OK, 1},     // host name in another case and port
      {"192.0.2.7", "other.example.org", 80, A_OK, 2},  // either one matching is enough
      {"192.0.2.7", "nobody.example.org", 80, ERROR, -1},
      {"192.0.2.9", "", 8080, ERROR, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.dotted) + " " + c.name + " " + std::to_string(c.port));
    // An empty dotted string stands for address 0.
    ip_addr_t a = c.dotted[0] != '\0' ? addr(c.dotted) : 0;
    // The name goes into a std::string because host_table_find takes a writable char pointer.
    std::string name = c.name;
    int port = c.port;
    host_table_index_t idx = -1;
    EXPECT_EQ(host_table_find(&a, name.data(), &port, &idx), c.want);
    if (c.want == A_OK) {
      EXPECT_EQ(idx, c.index);
    }
  }
}

TEST_F(HostTable, FindWithOnlyAnIndexCopiesTheEntryOut) {
  ASSERT_EQ(read_host_table(), A_OK);
  add("192.0.2.1", "www.example.org", 80);
  add("192.0.2.2", "ftp.example.org", 21);
  ip_addr_t a = 0;
  hostname_t name = "";
  int port = 0;
  host_table_index_t idx = 1;
  // With address 0, an empty name and port 0, the given index selects the entry and its fields are
  // copied out. Index -1 and index 2, which equals the count, are both refused.
  ASSERT_EQ(host_table_find(&a, name, &port, &idx), A_OK);
  EXPECT_EQ(a, addr("192.0.2.2"));
  EXPECT_STREQ(name, "ftp.example.org");
  EXPECT_EQ(port, 21);
  for (host_table_index_t bad : {host_table_index_t{-1}, host_table_index_t{2}}) {
    a = 0;
    name[0] = '\0';
    port = 0;
    idx = bad;
    EXPECT_EQ(host_table_find(&a, name, &port, &idx), ERROR);
  }
}

TEST_F(HostTable, AddingAKnownSiteReturnsItsIndex) {
  ASSERT_EQ(read_host_table(), A_OK);
  EXPECT_EQ(add("192.0.2.1", "www.example.org", 80), 0);
  // A name that matches without regard to case, with the same port, returns the existing index
  // even though the address differs.
  EXPECT_EQ(add("198.51.100.1", "WWW.EXAMPLE.ORG", 80), 0);  // same name in another case and port
  EXPECT_EQ(add("192.0.2.1", "www.example.org", 443), 1);    // another port is another site
  EXPECT_EQ(host_table_count(), 2);
}

TEST_F(HostTable, DeletedSlotIsReused) {
  ASSERT_EQ(read_host_table(), A_OK);
  add("192.0.2.1", "a.example.org", 80);
  add("192.0.2.2", "b.example.org", 80);
  add("192.0.2.3", "c.example.org", 80);
  // Deleting zeroes the slot but keeps it counted, so the count stays 3 and the next add reuses
  // slot 1. Indices -1 and 3 are outside the table and give ERROR.
  ASSERT_EQ(host_table_del(1), A_OK);
  EXPECT_EQ(host_table_entry(1)->ipaddr, 0u);
  EXPECT_STREQ(host_table_entry(1)->hostname, "");
  EXPECT_EQ(host_table_entry(1)->port, 0);
  EXPECT_EQ(add("192.0.2.4", "d.example.org", 80), 1);
  EXPECT_STREQ(host_table_entry(1)->hostname, "d.example.org");
  EXPECT_EQ(host_table_count(), 3);
  EXPECT_EQ(host_table_del(3), ERROR);
  EXPECT_EQ(host_table_del(-1), ERROR);
}

TEST_F(HostTable, SitesThatWouldLookFreeOrOverflowAreRefused) {
  ASSERT_EQ(read_host_table(), A_OK);
  host_table_index_t idx = 5;
  // Each refused add leaves idx as it was, 5. Address 0 and port 0 are refused, and a
  // 256-character name is refused while a 255-character name is accepted.
  EXPECT_EQ(host_table_add(0, "a.example.org", 80, &idx), ERROR);  // address 0 marks a free slot
  EXPECT_EQ(host_table_add(addr("192.0.2.1"), "a.example.org", 0, &idx), ERROR);
  EXPECT_EQ(host_table_add(addr("192.0.2.1"), std::string(256, 'h').c_str(), 80, &idx), ERROR);
  EXPECT_EQ(idx, 5);
  EXPECT_EQ(host_table_count(), 0);
  EXPECT_EQ(host_table_add(addr("192.0.2.1"), std::string(255, 'h').c_str(), 80, &idx), A_OK);
}

TEST_F(HostTable, ReplaceChangesTheAddressOfAMatchingSite) {
  ASSERT_EQ(read_host_table(), A_OK);
  add("192.0.2.1", "www.example.org", 80);
  // The site is found by its old address, name and port, and only its address changes.
  EXPECT_EQ(host_table_replace(addr("192.0.2.1"), addr("192.0.2.50"), "www.example.org", 80), A_OK);
  EXPECT_EQ(host_table_entry(0)->ipaddr, addr("192.0.2.50"));

  testing::internal::CaptureStderr();
  EXPECT_EQ(host_table_replace(addr("203.0.113.1"), addr("203.0.113.2"), "none.example.org", 80), ERROR);
  // Found by name, but the address differs: a conflict.
  EXPECT_EQ(host_table_replace(addr("203.0.113.1"), addr("203.0.113.2"), "www.example.org", 80), ERROR);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Trying to replace an ipaddr that originally did not exist in startdb"), std::string::npos);
  EXPECT_NE(err.find("Conflicting info for www.example.org(203.0.113.1). In host table www.example.org(192.0.2.50)"),
            std::string::npos)
      << err;
  EXPECT_EQ(host_table_entry(0)->ipaddr, addr("192.0.2.50"));
}

TEST_F(HostTable, PrioritiesFollowTheDomainOrder) {
  write_domain_order("preferred.org\n*\nlate.com\n");
  file_info_t domaindb = closed_handle();
  // A closed domain handle reads the order file without group expansion. The file is read before
  // the sites are added, so each new entry gets its priority from the same rule as
  // domain_priority.
  ASSERT_EQ(read_domain_table(&domaindb), A_OK);
  ASSERT_EQ(read_host_table(), A_OK);
  const int early = add("192.0.2.1", "www.preferred.org", 80);
  const int plain = add("192.0.2.2", "www.example.net", 80);
  const int late = add("192.0.2.3", "www.late.com", 80);
  EXPECT_EQ(host_table_entry_priority(early), -1);
  EXPECT_EQ(host_table_entry_priority(plain), 0);
  EXPECT_EQ(host_table_entry_priority(late), 1);
  EXPECT_LT(host_table_cmp(early, plain), 0);
  EXPECT_GT(host_table_cmp(late, plain), 0);
  // An index outside the table counts as priority 0, so comparing with the priority-0 site gives
  // 0.
  EXPECT_EQ(host_table_cmp(plain, 1000), 0);  // an index outside the table has priority 0
}

TEST_F(HostTable, ComparingWithoutComputedPrioritiesIsSafe) {
  // The entry comes from the file rather than from host_table_add, so comparing it (even with
  // index -1) must still give 0 and not fail.
  write_table(bytes_of(entry("10.0.0.1", "one.example.org", 80)));
  ASSERT_EQ(read_host_table(), A_OK);
  EXPECT_EQ(host_table_cmp(0, 0), 0);
  EXPECT_EQ(host_table_cmp(0, -1), 0);
}

}  // namespace
