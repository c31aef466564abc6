// Stored site records and the weight conversion. The records are built field by field in a
// zeroed record, so that the unused bytes of the union and the fill are always zero and two
// loads of the same update file give byte-identical files.
#include "stored_entry.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr double kScale = 2147483647.0;
constexpr std::uint32_t kInfinite = 0x80000000u;

full_site_entry_t zeroed() {
  full_site_entry_t e;
  std::memset(&e, 0, sizeof e);
  return e;
}

}  // namespace

std::uint32_t stored_weight_to_size(double weight) {
  const double product = weight * kScale;
  if (!(product > -2147483649.0 && product < 2147483648.0)) return kInfinite;
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(product));
}

double stored_weight_from_size(std::uint32_t size) {
  if (size == kInfinite) return std::numeric_limits<double>::infinity();
  const auto v = static_cast<std::int32_t>(size);
  double d = static_cast<double>(v) / kScale;
  // Division and multiplication may each round; step the double until the product
  // truncates to v. A few steps at most: both roundings are within an ulp.
  for (int i = 0; i < 8; ++i) {
    const auto back = static_cast<std::int32_t>(stored_weight_to_size(d));
    if (back == v) break;
    d = std::nextafter(d, back < v ? std::numeric_limits<double>::infinity()
                                   : -std::numeric_limits<double>::infinity());
  }
  return d;
}

bool stored_kind_is_listing(std::uint16_t flags) {
  return flags == SITE_ENTRY_DIR_LIST || flags == SITE_ENTRY_PORT_LIST || flags == SITE_ENTRY_SERVER_LIST;
}
bool stored_kind_is_keyword(std::uint16_t flags) { return flags == SITE_ENTRY_KEYWORD; }
bool stored_kind_is_entry(std::uint16_t flags) {
  return flags == SITE_ENTRY_LEAF || flags == SITE_ENTRY_DIR || flags == SITE_ENTRY_PAGE ||
         flags == SITE_ENTRY_DIR_PAGE;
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
