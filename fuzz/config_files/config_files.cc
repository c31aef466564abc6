// The administrator's files: the options file and the domain order file.
//
// The domain order file is read through a domain database that defines a few groups (one of
// them refers to itself), and every host's priority must come from a line of the table.
//
// Input: one byte (bit 0 set: the options file, else the domain order file), then the file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "dbm_handle.h"
#include "fuzz_util.h"
#include "startdb.h"

namespace {

template <std::size_t N>
bool terminated(const char (&s)[N]) {
  return std::memchr(s, '\0', N) != nullptr;
}

file_info_t domain_db{};

void put_group(const char *name, const char *members) {
  domain_struct rec{};
  std::snprintf(rec.domain_name, sizeof rec.domain_name, "%s", name);
  std::snprintf(rec.domain_def, sizeof rec.domain_def, "%s", members);
  if (put_dbm_entry(name, static_cast<int>(std::strlen(name)) + 1, &rec, sizeof rec, &domain_db, 1) != A_OK) {
    fuzz::fail("cannot store the domain group %s", name);
  }
}

void options_file(std::string_view bytes) {
  file_info_t file{};
  file.offset = -1;
  std::snprintf(file.filename, sizeof file.filename, "%s", fuzz::write_file("options.cf", bytes).c_str());
  FUZZ_CHECK(open_option_file(&file, nullptr) == A_OK);
  option_t *list = nullptr;
  int num = 0;
  int max = 0;
  read_options(&file, &list, &num, &max);
  FUZZ_CHECK(num >= 0 && num <= max);
  for (int i = 0; i < num; ++i) {
    FUZZ_CHECK(terminated(list[i].name) && terminated(list[i].type) && terminated(list[i].path));
    FUZZ_CHECK(list[i].name[0] != '\0' && list[i].name[0] != '#');
  }
  std::free(list);
  close_option_file(&file);
}

void domain_order(std::string_view bytes) {
  fuzz::write_file("etc/domain.order", bytes);
  if (read_domain_table(&domain_db) != A_OK) return;
  const int count = domain_table_count();
  const int separator = domain_table_separator();
  FUZZ_CHECK(separator >= 0 && separator <= count);
  for (int i = 0; i < count; ++i) {
    const domain_table_t *entry = domain_table_entry(i);
    FUZZ_CHECK(entry != nullptr);
    FUZZ_CHECK(entry->count >= 0 && entry->count <= kDomainListMax);
    for (int n = 0; n < entry->count; ++n) FUZZ_CHECK(terminated(entry->domain_list[n]));
  }
  FUZZ_CHECK(domain_table_entry(count) == nullptr);
  for (const char *host : {"www.example.de", "ftp.example.com", "host.se", "", "*"}) {
    const int p = domain_priority(host);
    FUZZ_CHECK(p == 0 || (p >= -separator && p < count - separator));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The suite's home is the current directory when ZIND_USER names no account.
  if (setenv("ZIND_USER", "pagesift-fuzz-no-such-user", 1) != 0 ||
      chdir(fuzz::scratch_dir().c_str()) != 0) {
    fuzz::fail("cannot make the scratch directory the suite's home");
  }
  fuzz::make_dir("etc");
  const std::string path = fuzz::scratch_dir() + "/domain-db";
  std::snprintf(domain_db.filename, sizeof domain_db.filename, "%s", path.c_str());
  domain_db.offset = -1;
  domain_db.fp_or_dbm.dbm = hostdb::dbm_open_path(path.c_str(), O_RDWR | O_CREAT, 0600);
  if (domain_db.fp_or_dbm.dbm == nullptr) fuzz::fail("cannot make the domain database");
  put_group("europe", "de:fr:uk");
  put_group("nordic", "se:no:europe");
  put_group("loop", "loop:com");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view bytes(reinterpret_cast<const char *>(data + 1), size - 1);
  if (data[0] & 1) {
    options_file(bytes);
  } else {
    domain_order(bytes);
  }
  return 0;
}
