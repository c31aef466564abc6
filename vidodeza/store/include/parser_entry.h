// The parser record: the fixed 28-byte part of every record of an update file.
//
// A record is the 28-byte structure, written as it lies in memory in the host's byte order,
// followed by its name (slen bytes, no terminator) and blanks (0x20) up to the next multiple
// of 4 bytes. Records are numbered from 0 in the order written. A stored format.
#ifndef PAGESIFT_STORE_PARSER_ENTRY_H
#define PAGESIFT_STORE_PARSER_ENTRY_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "site_entry.h"

//   OFFSET SIZE FIELD
//     0    24   core   size, date, parent_idx, child_idx, perms, flags, rdate
//    24     2   slen   length of the name in bytes
//    26     2   fill   zero bytes
//    28  slen   name, then 0-3 blanks to a multiple of 4
struct parser_entry_t {
  core_site_entry_t core;
  std::uint16_t slen;
  std::uint16_t fill;
};
static_assert(sizeof(parser_entry_t) == 28);
static_assert(offsetof(parser_entry_t, core) == 0);
static_assert(offsetof(parser_entry_t, slen) == 24);
static_assert(offsetof(parser_entry_t, fill) == 26);
static_assert(std::is_standard_layout_v<parser_entry_t> &&
              std::is_trivially_copyable_v<parser_entry_t>);

// The length of a record whose name is `slen` bytes long, blanks included.
constexpr std::size_t parser_record_length(std::size_t slen) {
  return (sizeof(parser_entry_t) + slen + 3) & ~static_cast<std::size_t>(3);
}

// Lays out one record at `out`, which holds parser_record_length(pent->slen) bytes: the 28
// bytes of `pent`, pent->slen bytes of `str`, blanks. Returns the length.
std::size_t parser_record_put(const parser_entry_t *pent, const char *str, char *out);

#endif  // PAGESIFT_STORE_PARSER_ENTRY_H
