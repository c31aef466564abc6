// The start database: a keyword's record (its list of site indexes) and the start host table
// file, read and then changed as the suite changes them.
//
// Input: one byte (bit 0 set: the start host table file, else a start-db record), then the
// bytes of the record or of the file.
//   record: counting and fetching must agree, the list ends in -1 and holds no -1 before
//           it; adding a site lists it (unless the list is full), removing it takes away
//           one entry.
//   host table: the entries read are the file's whole records; adding, finding, deleting and
//           ordering work on them; writing and reading back gives the same table.
#include <fcntl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_util.h"
#include "host_db_dir.h"
#include "start_db_dir.h"
#include "startdb.h"

namespace {

constexpr int kKeyword = 4711;
file_info_t *start_db = nullptr;
std::string initial_table;  // the start host table file of the set-up
std::vector<host_table_index_t> list(kIndexListSize + 1);

int fetch(int *length) {
  int counted = -1;
  FUZZ_CHECK(count_index_start_dbs(start_db, kKeyword, &counted) == A_OK);
  *length = 0;
  list[0] = 1;
  FUZZ_CHECK(get_index_start_dbs(start_db, kKeyword, list.data(), length) == A_OK);
  FUZZ_CHECK(*length == counted);
  FUZZ_CHECK(*length >= 0 && *length < kIndexListSize);
  if (*length > 0) FUZZ_CHECK(list[static_cast<std::size_t>(*length)] == -1);
  for (int i = 0; i < *length; ++i) FUZZ_CHECK(list[static_cast<std::size_t>(i)] != -1);
  return counted;
}

int occurrences(int length, int site) {
  return static_cast<int>(std::count(list.begin(), list.begin() + length, site));
}

void start_record(std::string_view bytes) {
  const s32 key = kKeyword;
  if (bytes.empty()) {
    delete_dbm_entry(&key, sizeof key, start_db);
  } else {
    FUZZ_CHECK(put_dbm_entry(&key, sizeof key, bytes.data(), static_cast<int>(bytes.size()), start_db, 1) == A_OK);
  }
  int length = 0;
  fetch(&length);
  // A record from disk may list a site more than once; adding leaves a listed site alone and
  // removing takes away one entry.
  const int site = 3;
  const int listed = occurrences(length, site);
  if (update_start_dbs(start_db, kKeyword, site, 1) == A_OK) {
    int after = 0;
    fetch(&after);
    const int listed_after = occurrences(after, site);
    FUZZ_CHECK(listed_after == (listed > 0 ? listed : 1));
    FUZZ_CHECK(after == length + (listed > 0 ? 0 : 1));
    if (update_start_dbs(start_db, kKeyword, site, 2) == A_OK) {
      int removed = 0;
      fetch(&removed);
      FUZZ_CHECK(removed == after - 1);
      FUZZ_CHECK(occurrences(removed, site) == listed_after - 1);
    }
  }
}

void host_table(std::string_view bytes) {
  fuzz::write_file("start/start-table", bytes);
  FUZZ_CHECK(read_host_table() == A_OK);
  const int count = host_table_count();
  FUZZ_CHECK(static_cast<std::size_t>(count) == bytes.size() / sizeof(host_table_t));
  for (int i = 0; i < count; ++i) {
    const host_table_t *e = host_table_entry(i);
    FUZZ_CHECK(e != nullptr && std::memchr(e->hostname, '\0', sizeof e->hostname) != nullptr);
    ip_addr_t addr = 0;
    int port = 0;
    char name[sizeof(hostname_t)];
    host_table_index_t index = static_cast<host_table_index_t>(i);
    FUZZ_CHECK(host_table_find(&addr, name, &port, &index) == A_OK);
    FUZZ_CHECK(addr == e->ipaddr && port == e->port && std::strcmp(name, e->hostname) == 0);
  }
  FUZZ_CHECK(host_table_entry(count) == nullptr);

  host_table_index_t added = -1;
  if (host_table_add(0x0100007f, "fuzz.example", 8080, &added) == A_OK) {
    FUZZ_CHECK(added >= 0 && added < host_table_count());
    const host_table_t *e = host_table_entry(added);
    FUZZ_CHECK(e != nullptr && e->port == 8080);
    ip_addr_t addr = 0x0100007f;
    int port = 8080;
    host_table_index_t found = -1;
    char none[] = "";
    FUZZ_CHECK(host_table_find(&addr, none, &port, &found) == A_OK);
    FUZZ_CHECK(host_table_entry(found)->ipaddr == addr && host_table_entry(found)->port == port);
  }
  FUZZ_CHECK(host_table_priority() == 1);
  const int n = host_table_count();
  for (int i = -1; i <= n && i < 64; ++i) {
    FUZZ_CHECK(host_table_cmp(i, i) == 0);
    FUZZ_CHECK(host_table_cmp(i, n - 1 - i) == -host_table_cmp(n - 1 - i, i));
  }

  std::vector<host_table_t> before;
  for (int i = 0; i < n; ++i) before.push_back(*host_table_entry(i));
  FUZZ_CHECK(write_host_table() == A_OK);
  FUZZ_CHECK(read_host_table() == A_OK);
  FUZZ_CHECK(host_table_count() == n);
  for (int i = 0; i < n; ++i) FUZZ_CHECK(std::memcmp(&before[static_cast<std::size_t>(i)], host_table_entry(i), sizeof(host_table_t)) == 0);
  if (added >= 0) {
    FUZZ_CHECK(host_table_del(added) == A_OK);
    FUZZ_CHECK(host_table_entry(added)->ipaddr == 0);
  }
  FUZZ_CHECK(host_table_del(-1) == ERROR && host_table_del(host_table_count()) == ERROR);

  // Every input starts from the same table.
  fuzz::write_file("start/start-table", initial_table);
  FUZZ_CHECK(read_host_table() == A_OK);
  host_table_priority();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  const std::string start = fuzz::make_dir("start");
  const std::string host = fuzz::make_dir("host");
  if (set_start_db_dir(start.c_str(), "vidodeza") == nullptr || set_host_db_dir(host.c_str()) == nullptr) {
    fuzz::fail("cannot set the start and host database directories");
  }
  start_db = create_finfo();
  if (start_db == nullptr || open_start_dbs(start_db, nullptr, O_RDWR) != A_OK) fuzz::fail("cannot open the start database");
  // A few sites, so that adding a site to a list compares priorities.
  host_table_index_t index = -1;
  for (int i = 1; i <= 5; ++i) {
    const std::string name = "site" + std::to_string(i) + ".example";
    if (host_table_add(static_cast<ip_addr_t>(0x0a000000 + i), name.c_str(), 80, &index) != A_OK) fuzz::fail("cannot add a site");
  }
  host_table_priority();
  if (write_host_table() != A_OK) fuzz::fail("cannot write the start host table");
  unique_file fp(std::fopen((start + "/start-table").c_str(), "rb"));
  if (!fp) fuzz::fail("no start host table");
  initial_table = fuzz::contents(fp.get());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view bytes(reinterpret_cast<const char *>(data + 1), size - 1);
  if (data[0] & 1) {
    host_table(bytes);
  } else {
    start_record(bytes);
  }
  return 0;
}
