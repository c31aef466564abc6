// The start database: for every keyword (its start, the offset of the key in the
// string index's strings file) the list of sites that hold it, with the two
// tables that order those lists.
//
//   start-db        DBM database in the start database directory, one record per
//                   keyword (layout in start_db.cc)
//   start-table     "./start-table" in the start database directory, the start host
//                   table: an array of 264-byte host_table_t records, no header
//   domain.order    HOME/etc/domain.order, the administrator's ranking of domains
//   domain-db       DBM database in the host database directory, domain groups
//
// Sites are named by their index in the start host table. The site list of a
// keyword is kept ordered by the domain priority of its sites (host_table_cmp()),
// sites of equal priority in the order in which they were added.
//
// Process-wide state: the host table, its priorities and the domain order table
// are file-level statics of this library. Single-threaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "domain_groups.h"
#include "zindle.h"

// The index of a site in the start host table; -1 terminates site lists.
typedef s16 host_table_index_t;

// The number of values of the work array into which every start-db record is
// fetched: at most 65535 site indexes and the terminator.
inline constexpr int kIndexListSize = 65536;

// ------------------------------------------------------------------------------
// Start database.

// Tell whether the databases exist: *s_exist (when not null) for start_db
// (default name START_DIR/start-db), *d_exist (when not null) for domain_db
// (default HOST_DIR/domain-db). A null handle counts as present. ERROR when the
// test fails for another reason than a missing file. Names nothing itself.
status_t exist_start_dbs(file_info_t *start_db, file_info_t *domain_db, int *s_exist, int *d_exist);

// Open the databases (read-only for mode 0, else `mode` plus create, new files
// 0664), load the start host table and, when domaindb is given, the domain order
// table and the host priorities. A database opened before a later step fails
// stays open.
status_t open_start_dbs(file_info_t *start_db, file_info_t *domaindb, int mode);
// As open_start_dbs(), with a page cache of about `cache_bytes` for the start database
// (hostdb::dbm_open_path_cached; 0 is the DBM handle's own small cache): for a writer that
// changes the lists of many keywords.
status_t open_start_dbs_cached(file_info_t *start_db, file_info_t *domaindb, int mode, std::size_t cache_bytes);

// Close the open handles; when the databases were opened for writing, write the
// start host table back. ERROR when that write fails.
status_t close_start_dbs(file_info_t *start_db, file_info_t *domain_db);

// The number of sites that hold keyword `start` (0 when the database is not open
// or has no record for it). Always A_OK.
status_t count_index_start_dbs(file_info_t *start_db, int start, int *length);

// Copy the site indexes of keyword `start` and the -1 terminator into `index`
// (room for kIndexListSize values is always enough) and store their number in
// *length; no record: *length 0 and `index` untouched. Always A_OK.
status_t get_index_start_dbs(file_info_t *start_db, int start, host_table_index_t *index, int *length);

// Add (what 1) or remove (what 2) site `index` for keyword `start`. Adding keeps
// the list in host_table_cmp() order and leaves a listed site alone; removing the
// last site deletes the record. ERROR (nothing changed) for another `what`, a
// negative index, a full list, a read failure or a failed store.
status_t update_start_dbs(file_info_t *start_db, int start, int index, int what);

// One change of a keyword's list: add (what 1) or remove (what 2) site `index`.
struct start_db_change {
  int index;
  int what;
};
// The changes of keyword `start`, in order, with one fetch and one store: the list ends as
// update_start_dbs called for each change in turn leaves it. ERROR (nothing changed) as for
// update_start_dbs. `known_new`: the caller knows that the keyword has no record (the
// database held none when its changes began, and each keyword's changes come at once), and
// nothing is fetched.
status_t apply_start_dbs(file_info_t *start_db, int start, const start_db_change *changes, int n,
                         bool known_new = false);
// Whether the start database holds no record; false also when it can't be read.
bool start_db_is_empty(file_info_t *start_db);

// The place of keyword `start`'s record in the start database's hash table
// (hostdb::dbm_key_order of its key): the lists of many keywords changed in ascending order
// of it go through the table a page after the other.
std::uint32_t start_db_key_order(int start);

// ------------------------------------------------------------------------------
// Domain order table.

// One line of the domain order file: its names, sorted with strrcmp().
struct domain_table_t {
  domain_t domain_list[kDomainListMax];
  int count;
};

// Load HOME/etc/domain.order (a missing file is an empty table), expanding group
// names through the open domain database. Replaces any table loaded before.
status_t read_domain_table(file_info_t *domaindb);

// The priority of a host: i - separator for the first line i one of whose names
// is a suffix of `hostname` (compared without regard to case), 0 when none is.
int domain_priority(const char *hostname);

// Read-only views of the loaded domain order table.
int domain_table_count(void);
const domain_table_t *domain_table_entry(int i);  // null when out of range
int domain_table_separator(void);                // -1 before a table was loaded

// ------------------------------------------------------------------------------
// Start host table.

// One site of the start host table, 264 bytes, host byte order:
//   OFFSET SIZE FIELD
//      0     4  ipaddr    address in network byte order; 0 marks a free slot
//      4   256  hostname  zero-terminated, zero-filled when appended
//    260     4  port
struct host_table_t {
  ip_addr_t ipaddr;
  hostname_t hostname;
  s32 port;
};
static_assert(sizeof(host_table_t) == 264);
static_assert(offsetof(host_table_t, ipaddr) == 0 && offsetof(host_table_t, hostname) == 4 &&
              offsetof(host_table_t, port) == 260);
static_assert(std::is_standard_layout_v<host_table_t> && std::is_trivially_copyable_v<host_table_t>);

// The largest number of entries the table may hold: indexes are 16-bit.
inline constexpr int kHostTableLimit = 32767;

// Replace the table in memory with the start host table file. A missing file is
// an empty table (reported, A_OK).
status_t read_host_table(void);
// Write the whole table to the start host table file.
status_t write_host_table(void);

// Find a site: by address and port or host name and port, whichever are given
// (an address is given when not 0, a host name when not empty, a port when at
// least 1). With neither, or no port, copy entry *index out through the other
// arguments (those not null). ERROR when nothing is found.
status_t host_table_find(ip_addr_t *ipaddr, char *hostname, int *port, host_table_index_t *index);
// Give the site an entry (its existing one, the first free slot, or a new one at
// the end) and store its index. The address must not be 0 (0 marks a free slot),
// the port must be at least 1 and the host name must fit in 255 characters.
status_t host_table_add(ip_addr_t ipaddr, const char *hostname, int port, host_table_index_t *index);
// Change the address of the site found by old_ipaddr, hostname and port.
status_t host_table_replace(ip_addr_t old_ipaddr, ip_addr_t new_ipaddr, const char *hostname, int port);
// Make entry `index` a free slot. ERROR for an index outside the table.
status_t host_table_del(int index);
// Recompute the priority of every entry from the domain order table. 1 on
// success, 0 when the priority table cannot be allocated.
int host_table_priority(void);
// Priority of entry ind1 minus priority of entry ind2 (both taken as 16-bit);
// negative when ind1 comes first. Entries outside the table have priority 0.
int host_table_cmp(int ind1, int ind2);

// Read-only views of the loaded host table.
int host_table_count(void);                          // entries, free slots included
int host_table_capacity(void);                       // entries before the table grows
const host_table_t *host_table_entry(int index);     // null when out of range
int host_table_entry_priority(int index);            // 0 when out of range or not computed
