// Site entry records: the 24-byte core of every parser record and the 24-byte record of a
// stored site file.
//
// Both are written to files exactly as they lie in memory, in the host's byte order
// (little-endian on the reference platform). The layouts below are stored formats: never
// reorder fields, never change a kind value.
#ifndef PAGESIFT_VIDODEZA_SITE_ENTRY_H
#define PAGESIFT_VIDODEZA_SITE_ENTRY_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Record kinds: the `flags` of a parser record's core and of a stored site record.
// Stored on disk: never renumber.
inline constexpr std::uint16_t SITE_ENTRY_LEAF = 0x0;        // any other last component
inline constexpr std::uint16_t SITE_ENTRY_DIR = 0x1;         // directory-like entry (server, port, dir/)
inline constexpr std::uint16_t SITE_ENTRY_DIR_LIST = 0x4;    // directory-start record of a directory
inline constexpr std::uint16_t SITE_ENTRY_KEYWORD = 0x8;     // keyword record of the page before it
inline constexpr std::uint16_t SITE_ENTRY_PORT_LIST = 0x10;  // directory-start record of a port
inline constexpr std::uint16_t SITE_ENTRY_SERVER_LIST = 0x20;  // directory-start record of a server
inline constexpr std::uint16_t SITE_ENTRY_PAGE = 0x40;       // page to index (has an excerpt)
inline constexpr std::uint16_t SITE_ENTRY_DIR_PAGE = 0x41;   // directory-like entry that is a page too

// The first 24 bytes of a parser record.
//   OFFSET SIZE FIELD
//     0     4   size        node size; for a keyword record its weight as an integer
//     4     4   date        seconds since 1970; 0 for directory-start and keyword records
//     8     4   parent_idx  record number of the parent entry; -1 in the top listing
//    12     4   child_idx   always 0 in the parser's output
//    16     2   perms       for a page entry: the number of its excerpt record
//    18     2   flags       record kind (SITE_ENTRY_*)
//    20     4   rdate       for a page entry: its retrieve time
struct core_site_entry_t {
  std::uint32_t size;
  std::uint32_t date;
  std::int32_t parent_idx;
  std::int32_t child_idx;
  std::uint16_t perms;
  std::uint16_t flags;
  std::uint32_t rdate;
};
static_assert(sizeof(core_site_entry_t) == 24);
static_assert(offsetof(core_site_entry_t, size) == 0);
static_assert(offsetof(core_site_entry_t, date) == 4);
static_assert(offsetof(core_site_entry_t, parent_idx) == 8);
static_assert(offsetof(core_site_entry_t, child_idx) == 12);
static_assert(offsetof(core_site_entry_t, perms) == 16);
static_assert(offsetof(core_site_entry_t, flags) == 18);
static_assert(offsetof(core_site_entry_t, rdate) == 20);
static_assert(std::is_standard_layout_v<core_site_entry_t> &&
              std::is_trivially_copyable_v<core_site_entry_t>);

// The name form of a stored record's 16-byte tail.
struct site_entry_name_t {
  std::uint32_t size;   // size, as in the parser record
  std::uint32_t date;   // seconds since 1970
  std::uint16_t perms;  // for a page: the number of its record in the stored excerpt file
  std::uint16_t fill;
  std::uint32_t rdate;  // retrieve time of the page
};
static_assert(sizeof(site_entry_name_t) == 16);
static_assert(offsetof(site_entry_name_t, perms) == 8 && offsetof(site_entry_name_t, rdate) == 12);

// The keyword form: the weight as a double, a fraction of 1 for ordinary weights.
struct site_entry_kwrd_t {
  double weight;
  std::uint64_t fill;
};
static_assert(sizeof(site_entry_kwrd_t) == 16);

// The parent form: a second string offset.
struct site_entry_prnt_t {
  std::int32_t strt_2;
  std::int32_t fill[3];
};
static_assert(sizeof(site_entry_prnt_t) == 16);

// A record of a stored site file: record n lies at offset n * 24; no file header.
//   OFFSET SIZE FIELD
//     0     2   flags    record kind (SITE_ENTRY_*)
//     2     2   fill
//     4     4   strt_1   offset of the record's text in the string index's strings file
//     8    16   core     entry (name records), kwrd (keyword records) or prnt_entry
// Read it with std::memcpy from the mapped file, never through a cast pointer.
struct full_site_entry_t {
  std::uint16_t flags;
  std::uint16_t fill;
  std::int32_t strt_1;
  union {
    site_entry_name_t entry;
    site_entry_kwrd_t kwrd;
    site_entry_prnt_t prnt_entry;
  } core;
};
static_assert(sizeof(full_site_entry_t) == 24);
static_assert(offsetof(full_site_entry_t, flags) == 0);
static_assert(offsetof(full_site_entry_t, strt_1) == 4);
static_assert(offsetof(full_site_entry_t, core) == 8);
static_assert(offsetof(full_site_entry_t, core.entry.size) == 8);
static_assert(offsetof(full_site_entry_t, core.entry.date) == 12);
static_assert(offsetof(full_site_entry_t, core.entry.perms) == 16);
static_assert(offsetof(full_site_entry_t, core.entry.rdate) == 20);
static_assert(offsetof(full_site_entry_t, core.kwrd.weight) == 8);
static_assert(offsetof(full_site_entry_t, core.prnt_entry.strt_2) == 8);
static_assert(std::is_standard_layout_v<full_site_entry_t> &&
              std::is_trivially_copyable_v<full_site_entry_t>);

#endif  // PAGESIFT_VIDODEZA_SITE_ENTRY_H
