// Stored site records. The records are built field by field in a
// zeroed record, so that the unused bytes of the union and the fill are always zero and two
// loads of the same update file give byte-identical files.
#include "stored_entry.h"

#include <cstring>

#include "stored_weight.h"

namespace {

full_site_entry_t zeroed() {
  full_site_entry_t e;
  std::memset(&e, 0, sizeof e);
  return e;
}

}  // namespace

bool stored_kind_is_listing(std::uint16_t flags) {
  return flags == SITE_ENTRY_DIR_LIST || flags == SITE_ENTRY_PORT_LIST || flags == SITE_ENTRY_SERVER_LIST;
}
bool stored_kind_is_keyword(std::uint16_t flags) { return flags == SITE_ENTRY_KEYWORD; }
bool stored_kind_is_entry(std::uint16_t flags) {
  return flags == SITE_ENTRY_LEAF || flags == SITE_ENTRY_DIR || flags == SITE_ENTRY_PAGE ||
         flags == SITE_ENTRY_DIR_PAGE;
}

const char *stored_kind_name(std::uint16_t flags) {
  switch (flags) {
    case SITE_ENTRY_LEAF: return "leaf";
    case SITE_ENTRY_DIR: return "dir";
    case SITE_ENTRY_DIR_PAGE: return "dir+page";
    case SITE_ENTRY_PAGE: return "page";
    case SITE_ENTRY_SERVER_LIST: return "server-list";
    case SITE_ENTRY_PORT_LIST: return "port-list";
    case SITE_ENTRY_DIR_LIST: return "dir-list";
    case SITE_ENTRY_KEYWORD: return "keyword";
    default: return "other";
  }
}

full_site_entry_t stored_entry_record(const core_site_entry_t &core, std::int32_t strt_1) {
  full_site_entry_t e = zeroed();
  e.flags = core.flags;
  e.strt_1 = strt_1;
  e.core.entry.size = core.size;
  e.core.entry.date = core.date;
  e.core.entry.perms = core.perms;
  e.core.entry.rdate = core.rdate;
  return e;
}

full_site_entry_t stored_keyword_record(std::uint16_t flags, std::int32_t strt_1, std::uint32_t size) {
  full_site_entry_t e = zeroed();
  e.flags = flags;
  e.strt_1 = strt_1;
  e.core.kwrd.weight = stored_weight_from_size(size);
  return e;
}

full_site_entry_t stored_listing_record(std::uint16_t flags, std::int32_t strt_1, std::int32_t parent) {
  full_site_entry_t e = zeroed();
  e.flags = flags;
  e.strt_1 = strt_1;
  e.core.prnt_entry.strt_2 = parent;
  return e;
}
