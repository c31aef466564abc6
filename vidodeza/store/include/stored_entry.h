// Making the 24-byte records of a stored site file (full_site_entry_t, site_entry.h) from the
// parser records of an update file (keyword weights by the rule of stored_weight.h).
//
// What each kind of record carries (the rest of the record is zero bytes):
//
//   kind                       strt_1                      core
//   entry (0x0 0x1 0x40 0x41)  start of its name           entry: size, date, perms, rdate
//   keyword (0x8)              start of the keyword        kwrd: weight as a double
//   listing start (0x4 0x10    start of its name, 0 when   prnt_entry: strt_2 = the record
//     0x20)                    the name is empty           number of the entry it lists
//
// The parent link of the listing start is what makes the tree recoverable: a stored record
// has no parent index of its own, and every entry lies in the listing of the nearest listing
// start before it (entries before the first listing start form the top listing).
//
// A start of 0 names the empty string: byte 0 of the strings file is a key separator, so
// reading the key there gives nothing.
#ifndef PAGESIFT_STORE_STORED_ENTRY_H
#define PAGESIFT_STORE_STORED_ENTRY_H

#include <cstdint>

#include "site_entry.h"
#include "stored_weight.h"

// True for the kinds that start a listing (0x4, 0x10, 0x20), for keyword records, and for
// entry kinds (0x0, 0x1, 0x40, 0x41). Every other flags value is foreign to a site tree.
bool stored_kind_is_listing(std::uint16_t flags);
bool stored_kind_is_keyword(std::uint16_t flags);
bool stored_kind_is_entry(std::uint16_t flags);
// A short name of a record kind for people: "leaf", "dir", "dir+page", "page", "server-list",
// "port-list", "dir-list", "keyword"; "other" for a foreign value.
const char *stored_kind_name(std::uint16_t flags);

// The stored record of an entry: flags, the start of its name, size, date, perms and rdate
// from the parser record's core.
full_site_entry_t stored_entry_record(const core_site_entry_t &core, std::int32_t strt_1);
// The stored record of a keyword record whose parser record carries `size`.
full_site_entry_t stored_keyword_record(std::uint16_t flags, std::int32_t strt_1, std::uint32_t size);
// The stored record of a listing start of the entry numbered `parent`.
full_site_entry_t stored_listing_record(std::uint16_t flags, std::int32_t strt_1, std::int32_t parent);

#endif  // PAGESIFT_STORE_STORED_ENTRY_H
