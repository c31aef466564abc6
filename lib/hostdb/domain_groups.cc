// Expansion of domain order lines and domain groups.
//
// A line is a colon-separated list of names. A name with a record in the domain
// database is a group: its domain_def lists member names separated by single
// colons, blanks or tabs, and each member is expanded in turn. Names without a
// record are leaves and go into the list.
//
// A group may name itself, directly or through other groups. The guard counts
// group expansions over the whole line (less the leaves found at its top level);
// once the count passes kDomainSanityLimit the expansion stops and the line fails.
#include "domain_groups.h"

#include <cstring>
#include <string>
#include <string_view>

#include "dbm_handle.h"

namespace {

int sanity_count = 0;    // group expansions made for the current line
bool myabort = false;    // the guard has tripped
bool list_full = false;  // a name was dropped because the list was full

constexpr std::size_t kNameMax = sizeof(domain_t) - 1;

bool is_member_separator(char c) { return c == ':' || c == ' ' || c == '\t'; }

void append_name(std::string_view name, domain_t *domain_list, int *count) {
  if (name.size() > kNameMax) {
    error(A_WARN, "domain_construct", "Domain name %.*s... longer than %zu characters ignored", 40,
          name.data(), kNameMax);
    return;
  }
  if (*count >= kDomainListMax) {
    if (!list_full)
      error(A_WARN, "domain_construct",
            "More than %d domain names in one list, %.*s and the names after it dropped", kDomainListMax,
            static_cast<int>(name.size()), name.data());
    list_full = true;
    return;
  }
  char *slot = domain_list[*count];
  std::memcpy(slot, name.data(), name.size());
  slot[name.size()] = '\0';
  ++*count;
}

// Looks the name up as a group. `found` when it has a record (copied into *group,
// zero-filled beyond the record's length), `absent` when it is a leaf.
hostdb::fetch_status lookup_group(const char *name, file_info_t *domaindb, domain_struct *group) {
  if (domaindb->fp_or_dbm.dbm == nullptr) return hostdb::fetch_status::absent;
  std::memset(group, 0, sizeof *group);
  int length = 0;
  const int keysize = static_cast<int>(std::strlen(name)) + 1;
  return hostdb::dbm_fetch_bounded(domaindb->fp_or_dbm.dbm, name, keysize, group,
                                   static_cast<int>(sizeof *group), &length);
}

// Sorts the names with strrcmp(), stable. strrcmp() is not a strict ordering
// (a name and any ending of it compare equal), so a plain insertion sort is used
// rather than a library sort that needs one.
void sort_names(domain_t *domain_list, int count) {
  for (int i = 1; i < count; ++i) {
    domain_t moving;
    std::memcpy(moving, domain_list[i], sizeof moving);
    int j = i;
    while (j > 0 && strrcmp(moving, domain_list[j - 1]) < 0) {
      std::memcpy(domain_list[j], domain_list[j - 1], sizeof(domain_t));
      --j;
    }
    std::memcpy(domain_list[j], moving, sizeof moving);
  }
}

}  // namespace

status_t domain_construct(const char *domain, domain_t *domain_list, file_info_t *domaindb, int *count) {
  if (domain == nullptr) {
    error(A_INTERR, "domain_construct", "argument domain to domain_construct is a null pointer");
    return ERROR;
  }
  if (domain_list == nullptr) {
    error(A_INTERR, "domain_construct", "argument domain_list to domain_construct is a null pointer");
    return ERROR;
  }
  if (domaindb == nullptr) {
    error(A_INTERR, "domain_construct", "argument domaindb to domain_construct is a null pointer");
    return ERROR;
  }
  if (count == nullptr) {
    error(A_INTERR, "domain_construct", "argument count to domain_construct is a null pointer");
    return ERROR;
  }

  if (sanity_count > kDomainSanityLimit) myabort = true;

  domain_struct group;
  switch (lookup_group(domain, domaindb, &group)) {
    case hostdb::fetch_status::absent:
      --sanity_count;
      append_name(domain, domain_list, count);
      return A_OK;
    case hostdb::fetch_status::failed:
      error(A_INTERR, "domain_construct", GET_DBM_ENTRY_003, domaindb->filename);
      myabort = true;  // the line cannot be expanded faithfully
      return A_OK;
    case hostdb::fetch_status::found:
      break;
  }

  // The definition is at most its 128 bytes, terminated or not.
  const std::string_view def(group.domain_def, strnlen(group.domain_def, sizeof group.domain_def));
  std::size_t pos = 0;
  while (!myabort && pos < def.size()) {
    std::size_t end = pos;
    while (end < def.size() && !is_member_separator(def[end])) ++end;
    if (end > pos) {  // a separator at `pos` (doubled, or leading) names nobody
      const std::string member(def.substr(pos, end - pos));
      ++sanity_count;
      domain_construct(member.c_str(), domain_list, domaindb, count);
    }
    pos = end + 1;
  }
  return A_OK;
}

status_t compile_domains(const char *domains, domain_t *domain_list, file_info_t *domaindb, int *count) {
  if (domains == nullptr) {
    error(A_INTERR, "compile_domains", "argument domains to compile_domains is a null pointer");
    return ERROR;
  }
  if (domain_list == nullptr) {
    error(A_INTERR, "compile_domains", "argument domain_list to compile_domains is a null pointer");
    return ERROR;
  }
  if (domaindb == nullptr) {
    error(A_INTERR, "compile_domains", "argument domaindb to compile_domains is a null pointer");
    return ERROR;
  }
  if (count == nullptr) {
    error(A_INTERR, "compile_domains", "argument count to compile_domains is a null pointer");
    return ERROR;
  }
  *count = 0;
  sanity_count = 0;
  myabort = false;
  list_full = false;

  if (std::strcmp(domains, "*") == 0) {
    std::strcpy(domain_list[0], "*");
    *count = 1;
    return A_OK;
  }

  const std::string_view line(domains);
  std::size_t pos = 0;
  while (pos <= line.size() && !myabort) {
    std::size_t end = line.find(':', pos);
    if (end == std::string_view::npos) end = line.size();
    if (end > pos) {
      const std::string piece(line.substr(pos, end - pos));
      domain_construct(piece.c_str(), domain_list, domaindb, count);
    }
    pos = end + 1;
  }

  if (myabort) return ERROR;
  sort_names(domain_list, *count);
  return A_OK;
}
