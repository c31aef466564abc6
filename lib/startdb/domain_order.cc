// The domain order table: HOME/etc/domain.order read into one entry per line.
//
// The file ranks domains from the most preferred down. Lines:
//   blank, or blank up to a "#"       skipped
//   first non-blank character "*"     separator line (the first one is an empty
//                                     entry; a later one warns and is compiled
//                                     like a domain line)
//   anything else                     names separated by ":" (blanks belong to
//                                     the names), each a domain suffix or a group
//                                     of the domain database
// Hosts matching lines above the separator get negative priorities, those below
// positive ones, unmatched hosts 0. Without a separator every line is negative.
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "startdb.h"
#include "unique_file.h"

namespace {

// Entries are large (257 names); the table grows by kDomainTableStep entries.
constexpr int kDomainTableStep = 10;
// The part of a line that is read; the rest of a longer line is dropped.
constexpr std::size_t kLineMax = 1023;

std::vector<std::unique_ptr<domain_table_t>> domain_table;  // domain_table_num = size()
int domain_table_max = 0;
int domain_separator = -1;


// Reads one line without its newline, keeping at most kLineMax characters.
// False at the end of the file.
bool read_line(std::FILE *fp, std::string *line) {
  line->clear();
  int c;
  bool any = false;
  while ((c = std::getc(fp)) != EOF) {
    any = true;
    if (c == '\n') return true;
    if (line->size() < kLineMax) line->push_back(static_cast<char>(c));
  }
  return any;
}

bool is_empty_line(const std::string &line) {
  for (char c : line) {
    if (c == '#') return true;
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool is_separator_line(const std::string &line) {
  for (char c : line) {
    if (!std::isspace(static_cast<unsigned char>(c))) return c == '*';
  }
  return false;
}

bool make_room() {
  if (static_cast<int>(domain_table.size()) < domain_table_max) return true;
  try {
    domain_table.reserve(static_cast<std::size_t>(domain_table_max + kDomainTableStep));
  } catch (const std::bad_alloc &) {
    return false;
  }
  domain_table_max += kDomainTableStep;
  return true;
}

bool suffix_matches(const char *hostname, std::size_t host_len, const char *name) {
  const std::size_t name_len = std::strlen(name);
  if (host_len < name_len) return false;
  return strncasecmp(hostname + host_len - name_len, name, name_len) == 0;
}

}  // namespace

status_t read_domain_table(file_info_t *domaindb) {
  domain_table.clear();
  domain_table_max = 0;
  domain_separator = -1;

  char path[sizeof(pathname_t)];
  if (std::snprintf(path, sizeof path, "%s/%s/%s", get_zindle_home(), "etc", "domain.order") >=
      static_cast<int>(sizeof path)) {
    error(A_ERR, "read_domain_table", "Path of the domain order file too long");
    return ERROR;
  }
  struct stat st;
  if (stat(path, &st) != 0) {
    if (errno == ENOENT) return A_OK;
    error(A_SYSERR, "read_domain_table", "Can't stat domain order file %s", path);
    return ERROR;
  }
  file_info_t file{};
  file.offset = -1;
  std::memcpy(file.filename, path, sizeof path);
  if (open_file(&file, 0) != A_OK) return ERROR;  // open_file() reports
  unique_file fp(file.fp_or_dbm.fp);

  std::string line;
  while (read_line(fp.get(), &line)) {
    if (is_empty_line(line)) continue;
    const int num = static_cast<int>(domain_table.size());
    if (is_separator_line(line)) {
      if (domain_separator == -1)
        domain_separator = num;
      else
        error(A_WARN, "read_domain_table", "Multiple separator lines present in the domain order file");
    }
    if (!make_room()) return ERROR;
    std::unique_ptr<domain_table_t> entry(new (std::nothrow) domain_table_t);
    if (!entry) return ERROR;
    entry->count = 0;
    if (domain_separator != num) {
      if (compile_domains(line.c_str(), entry->domain_list, domaindb, &entry->count) != A_OK)
        return ERROR;
    }
    domain_table.push_back(std::move(entry));
  }
  if (domain_separator == -1) domain_separator = static_cast<int>(domain_table.size());
  return A_OK;
}

int domain_priority(const char *hostname) {
  if (hostname == nullptr) return 0;
  const std::size_t host_len = std::strlen(hostname);
  for (std::size_t i = 0; i < domain_table.size(); ++i) {
    const domain_table_t &entry = *domain_table[i];
    for (int n = 0; n < entry.count; ++n) {
      if (suffix_matches(hostname, host_len, entry.domain_list[n]))
        return static_cast<int>(i) - domain_separator;
    }
  }
  return 0;
}

int domain_table_count(void) { return static_cast<int>(domain_table.size()); }

const domain_table_t *domain_table_entry(int i) {
  if (i < 0 || i >= static_cast<int>(domain_table.size())) return nullptr;
  return domain_table[static_cast<std::size_t>(i)].get();
}

int domain_table_separator(void) { return domain_separator; }
