// The start database "start-db": for every keyword, the sites that hold it.
//
// One DBM record per keyword:
//   key   4 bytes   the keyword's start (s32, host byte order)
//   data  2*(n+1)   n site indexes (host_table_index_t, s16, host byte order),
//                   no duplicates, in host_table_cmp() order (equal priorities in
//                   the order of addition), then the terminator -1
// A keyword held by no site has no record.
//
// Every fetch copies the record into the static work array index_list
// (kIndexListSize values), so a list holds at most 65535 sites. A record read
// from disk is trusted only as far as its length goes: its values are those
// before the first -1 among the whole 16-bit values that fit in index_list; a
// record without a terminator counts all of them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "cached_dbm_reader.h"
#include "dbm_handle.h"
#include "host_db_dir.h"
#include "lang_startdb.h"
#include "start_db_cache.h"
#include "start_db_dir.h"
#include "startdb.h"

namespace {

constexpr int kMaxSites = kIndexListSize - 1;
constexpr int kDbmFileMode = 0664;
// Records of a few site indexes (a keyword of ten sites takes about 32 bytes of a page with its
// key and the page's index of it): a hundred of them fill a 4096-byte page. With the ndbm
// interface's 40 the pages stay three quarters empty, and the database (read and written
// whole by a batch) is four times the size.
constexpr unsigned kStartDbFillFactor = 100;

std::array<host_table_index_t, kIndexListSize> index_list;
int file_mode = 0;

// The second, cached handle of start_db_cache_reads(), valid for the handle `owner` while its
// DBM handle is still `dbm`.
struct read_cache {
  const file_info_t *owner = nullptr;
  DBM *dbm = nullptr;
  std::unique_ptr<hostdb::cached_dbm_reader> reader;
};
read_cache cache;

// The handle and DBM handle last opened read-only by open_start_dbs().
const file_info_t *read_only_owner = nullptr;
DBM *read_only_dbm = nullptr;

// Forgets the read-only opening and the cached handle of `db`, whose DBM handle is about to
// be closed or replaced.
void forget_handle(const file_info_t *db) {
  if (db == nullptr) return;
  if (cache.owner == db) cache = read_cache{};
  if (read_only_owner == db) {
    read_only_owner = nullptr;
    read_only_dbm = nullptr;
  }
}

hostdb::cached_dbm_reader *read_cache_of(const file_info_t *db) {
  if (cache.reader == nullptr || cache.owner != db || cache.dbm != db->fp_or_dbm.dbm) return nullptr;
  return cache.reader.get();
}

// Gives the handle its default name when it has none. False when the default
// does not fit.
bool name_default(file_info_t *db, const char *path) {
  if (db->filename[0] != '\0') return true;
  if (path == nullptr) return false;
  std::snprintf(db->filename, sizeof db->filename, "%s", path);
  return true;
}

// The result of a read-access test of database `name` (its ".db" file):
// 1 present, 0 missing, -1 another failure.
int test_db_file(const char *name) {
  char path[sizeof(pathname_t) + 4];
  std::snprintf(path, sizeof path, "%s.db", name);
  if (access(path, R_OK) == 0) return 1;
  return errno == ENOENT ? 0 : -1;
}

struct fetched_list {
  hostdb::fetch_status status = hostdb::fetch_status::absent;
  int count = 0;  // values before the terminator
};

// Fetches the record of keyword `start` into index_list; a read failure is
// reported in the name of `function`.
// `to_change`: through the handle's cursor, left on the record for dbm_replace_fetched() or
// dbm_delete_fetched().
fetched_list fetch_list(file_info_t *start_db, int start, const char *function, bool to_change = false) {
  fetched_list out;
  const s32 key = start;
  int length = 0;
  if (to_change) {
    out.status = hostdb::dbm_fetch_to_change(start_db->fp_or_dbm.dbm, &key, static_cast<int>(sizeof key),
                                             index_list.data(), static_cast<int>(sizeof index_list), &length);
  } else if (hostdb::cached_dbm_reader *reader = read_cache_of(start_db)) {
    out.status = reader->fetch_bounded(&key, static_cast<int>(sizeof key), index_list.data(),
                                       static_cast<int>(sizeof index_list), &length);
  } else {
    out.status = hostdb::dbm_fetch_bounded(start_db->fp_or_dbm.dbm, &key, static_cast<int>(sizeof key),
                                           index_list.data(), static_cast<int>(sizeof index_list), &length);
  }
  if (out.status == hostdb::fetch_status::failed)
    error(A_INTERR, function, GET_DBM_ENTRY_003, start_db->filename);
  if (out.status != hostdb::fetch_status::found) return out;
  int values = length / static_cast<int>(sizeof(host_table_index_t));
  if (values > kIndexListSize) values = kIndexListSize;
  int n = 0;
  while (n < values && index_list[static_cast<std::size_t>(n)] != -1) ++n;
  // A record without a terminator (or one that fills the whole work array)
  // keeps at most kMaxSites values, so that the terminator always has room.
  if (n > kMaxSites) n = kMaxSites;
  index_list[static_cast<std::size_t>(n)] = -1;
  out.count = n;
  return out;
}

status_t store_list(file_info_t *start_db, int start, int count) {
  const s32 key = start;
  return put_dbm_entry(&key, static_cast<int>(sizeof key), index_list.data(),
                       (count + 1) * static_cast<int>(sizeof(host_table_index_t)), start_db, 1);
}

int find_in_list(int count, int index) {
  for (int i = 0; i < count; ++i)
    if (index_list[static_cast<std::size_t>(i)] == index) return i;
  return -1;
}

}  // namespace

status_t exist_start_dbs(file_info_t *start_db, file_info_t *domain_db, int *s_exist, int *d_exist) {
  if (s_exist != nullptr) {
    *s_exist = 1;
    if (start_db != nullptr) {
      if (!name_default(start_db, start_db_filename("start-db"))) return ERROR;
      const int r = test_db_file(start_db->filename);
      if (r != 1) {
        *s_exist = 0;
        if (r < 0) return ERROR;
      }
    }
  }
  if (d_exist == nullptr) return A_OK;
  *d_exist = 1;
  if (domain_db != nullptr) {
    if (!name_default(domain_db, host_db_filename("domain-db"))) return ERROR;
    const int r = test_db_file(domain_db->filename);
    if (r != 1) {
      *d_exist = 0;
      if (r < 0) return ERROR;
    }
  }
  return A_OK;
}

status_t open_start_dbs(file_info_t *start_db, file_info_t *domaindb, int mode) {
  return open_start_dbs_cached(start_db, domaindb, mode, 0);
}

status_t open_start_dbs_cached(file_info_t *start_db, file_info_t *domaindb, int mode, std::size_t cache_bytes) {
  const int flags = mode == 0 ? O_RDONLY : (mode | O_CREAT);

  if (start_db != nullptr) {
    forget_handle(start_db);
    name_default(start_db, start_db_filename("start-db"));
    file_mode = mode;
    hostdb::dbm_close_handle(start_db->fp_or_dbm.dbm);
    start_db->fp_or_dbm.dbm = nullptr;
    // A new database gets buckets of kStartDbFillFactor records. A failure to make it ends
    // here: what it left would hold the open below in Berkeley DB's waits for a file being made.
    if ((flags & O_CREAT) != 0 && !hostdb::dbm_create_dense(start_db->filename, kDbmFileMode, kStartDbFillFactor)) {
      error(A_SYSERR, "open_start_dbs", OPEN_START_DBS_001, start_db->filename);
      return ERROR;
    }
    start_db->fp_or_dbm.dbm = hostdb::dbm_open_path_cached(start_db->filename, flags, kDbmFileMode, cache_bytes);
    if (start_db->fp_or_dbm.dbm == nullptr) {
      error(A_SYSERR, "open_start_dbs", OPEN_START_DBS_001, start_db->filename);
      return ERROR;
    }
    read_only_owner = mode == 0 ? start_db : nullptr;
    read_only_dbm = mode == 0 ? start_db->fp_or_dbm.dbm : nullptr;
  }
  if (domaindb != nullptr) {
    name_default(domaindb, host_db_filename("domain-db"));
    hostdb::dbm_close_handle(domaindb->fp_or_dbm.dbm);
    domaindb->fp_or_dbm.dbm = hostdb::dbm_open_path(domaindb->filename, flags, kDbmFileMode);
    if (domaindb->fp_or_dbm.dbm == nullptr) {
      error(A_SYSERR, "open_start_dbs", OPEN_START_DBS_002, domaindb->filename);
      return ERROR;
    }
  }
  if (read_host_table() != A_OK) {
    // A table that was not loaded must not be written back over the file.
    file_mode = 0;
    error(A_ERR, "open_start_dbs", "Can't read host table.\n");
    return ERROR;
  }
  if (domaindb != nullptr) {
    if (read_domain_table(domaindb) != A_OK) {
      error(A_ERR, "open_start_dbs", "Can't read domain table.\n");
      return ERROR;
    }
    host_table_priority();
  }
  return A_OK;
}

status_t close_start_dbs(file_info_t *start_db, file_info_t *domain_db) {
  forget_handle(start_db);
  for (file_info_t *db : {start_db, domain_db}) {
    if (db != nullptr && db->fp_or_dbm.dbm != nullptr) {
      hostdb::dbm_close_handle(db->fp_or_dbm.dbm);
      db->fp_or_dbm.dbm = nullptr;
    }
  }
  if (file_mode != 0) {
    file_mode = 0;
    if (write_host_table() != A_OK) return ERROR;
  }
  return A_OK;
}

status_t count_index_start_dbs(file_info_t *start_db, int start, int *length) {
  int n = 0;
  if (start_db != nullptr && start_db->fp_or_dbm.dbm != nullptr) {
    const fetched_list got = fetch_list(start_db, start, "count_index_start_dbs");
    if (got.status == hostdb::fetch_status::found) n = got.count;
  }
  if (length != nullptr) *length = n;
  return A_OK;
}

status_t get_index_start_dbs(file_info_t *start_db, int start, host_table_index_t *index, int *length) {
  int n = 0;
  if (start_db != nullptr && start_db->fp_or_dbm.dbm != nullptr) {
    const fetched_list got = fetch_list(start_db, start, "get_index_start_dbs");
    if (got.status == hostdb::fetch_status::found) {
      n = got.count;
      if (index != nullptr)
        std::memcpy(index, index_list.data(), static_cast<std::size_t>(n + 1) * sizeof(host_table_index_t));
    }
  }
  if (length != nullptr) *length = n;
  return A_OK;
}

namespace {

// The priorities of the sites of index_list (host_table_entry_priority), place for place, so
// that a list taking many changes does not look them up again for each.
std::array<int, kIndexListSize> priority_list;

// Fills priority_list for the `count` values of index_list.
void rank_list(int count) {
  for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i)
    priority_list[i] = host_table_entry_priority(index_list[i]);
}

// One change of the list held in index_list (count values before the terminator, ranked in
// priority_list), as update_start_dbs makes it; ERROR (list unchanged) for a full list. A site
// goes before the first one whose priority is greater (host_table_cmp).
status_t change_list(int start, int *count, int index, int what, const char *function) {
  const int at = find_in_list(*count, index);
  const auto n = static_cast<std::size_t>(*count);
  if (what == 1) {
    if (at >= 0) return A_OK;
    if (*count >= kMaxSites) {
      error(A_ERR, function, "The site list of keyword %d already holds %d sites", start, *count);
      return ERROR;
    }
    const int priority = host_table_entry_priority(index);
    std::size_t pos = 0;
    while (pos < n && priority - priority_list[pos] >= 0) ++pos;
    // Move the later values and the terminator one place back.
    std::memmove(&index_list[pos + 1], &index_list[pos], (n - pos + 1) * sizeof(host_table_index_t));
    std::memmove(&priority_list[pos + 1], &priority_list[pos], (n - pos) * sizeof(int));
    index_list[pos] = static_cast<host_table_index_t>(index);
    priority_list[pos] = priority;
    ++*count;
  } else {
    if (at < 0) return A_OK;
    const auto a = static_cast<std::size_t>(at);
    std::memmove(&index_list[a], &index_list[a + 1], (n - a) * sizeof(host_table_index_t));
    std::memmove(&priority_list[a], &priority_list[a + 1], (n - a - 1) * sizeof(int));
    --*count;
  }
  return A_OK;
}

// Checks the arguments of a change; ERROR with a message when they are wrong.
status_t check_change(const file_info_t *start_db, int index, int what, const char *function) {
  if (start_db == nullptr || start_db->fp_or_dbm.dbm == nullptr) {
    error(A_INTERR, function, "The start database is not open");
    return ERROR;
  }
  if (what != 1 && what != 2) {
    error(A_ERR, function, "Unknown update operation %d (1 adds, 2 removes)", what);
    return ERROR;
  }
  if (index < 0 || index > kHostTableLimit) {
    error(A_ERR, function, "Invalid host table index %d", index);
    return ERROR;
  }
  return A_OK;
}

// Stores the list of `count` values of keyword `start`, or deletes its record when the list
// is empty and the record exists.
status_t put_list(file_info_t *start_db, int start, int count, bool existed, const char *function) {
  if (count > 0) return store_list(start_db, start, count);
  if (!existed) return A_OK;
  const s32 key = start;
  if (delete_dbm_entry(&key, static_cast<int>(sizeof key), start_db) != A_OK) {
    error(A_ERR, function, "Can't delete the record of keyword %d from %s", start, start_db->filename);
    return ERROR;
  }
  return A_OK;
}

}  // namespace

status_t update_start_dbs(file_info_t *start_db, int start, int index, int what) {
  if (check_change(start_db, index, what, "update_start_dbs") != A_OK) return ERROR;
  const fetched_list got = fetch_list(start_db, start, "update_start_dbs");
  if (got.status == hostdb::fetch_status::failed) return ERROR;  // reported by fetch_list()
  const bool existed = got.status == hostdb::fetch_status::found;
  int count = existed ? got.count : 0;
  if (!existed) index_list[0] = -1;  // an empty list: its terminator
  rank_list(count);
  const int before = count;
  if (change_list(start, &count, index, what, "update_start_dbs") != A_OK) return ERROR;
  // A listed site added or an unlisted one removed: nothing to store.
  if (count == before) return A_OK;
  return put_list(start_db, start, count, existed, "update_start_dbs");
}

status_t apply_start_dbs(file_info_t *start_db, int start, const start_db_change *changes, int n, bool known_new) {
  for (int i = 0; i < n; ++i)
    if (check_change(start_db, changes[i].index, changes[i].what, "apply_start_dbs") != A_OK) return ERROR;
  if (n == 0) return A_OK;
  fetched_list got;
  got.status = hostdb::fetch_status::absent;
  if (!known_new) got = fetch_list(start_db, start, "apply_start_dbs", true);
  if (got.status == hostdb::fetch_status::failed) return ERROR;  // reported by fetch_list()
  const bool existed = got.status == hostdb::fetch_status::found;
  int count = existed ? got.count : 0;
  if (!existed) index_list[0] = -1;  // an empty list: its terminator
  rank_list(count);
  bool changed = false;
  for (int i = 0; i < n; ++i) {
    const int before = count;
    if (change_list(start, &count, changes[i].index, changes[i].what, "apply_start_dbs") != A_OK) return ERROR;
    changed = changed || count != before;
  }
  if (!changed) return A_OK;
  if (!existed) return put_list(start_db, start, count, existed, "apply_start_dbs");
  // The fetch left the handle on the record: it changes there.
  DBM *dbm = start_db->fp_or_dbm.dbm;
  const bool done = count > 0 ? hostdb::dbm_replace_fetched(dbm, index_list.data(),
                                                            (count + 1) * static_cast<int>(sizeof(host_table_index_t)))
                              : hostdb::dbm_delete_fetched(dbm);
  if (!done) {
    error(A_ERR, "apply_start_dbs", "Can't store the list of keyword %d in %s", start, start_db->filename);
    return ERROR;
  }
  return A_OK;
}

bool start_db_is_empty(file_info_t *start_db) {
  return start_db != nullptr && start_db->fp_or_dbm.dbm != nullptr && hostdb::dbm_is_empty(start_db->fp_or_dbm.dbm);
}

std::uint32_t start_db_key_order(int start) {
  const s32 key = start;
  return hostdb::dbm_key_order(&key, sizeof key);
}

bool start_db_cache_reads(file_info_t *start_db, std::size_t cache_bytes) {
  if (start_db == nullptr || start_db->fp_or_dbm.dbm == nullptr || start_db != read_only_owner ||
      start_db->fp_or_dbm.dbm != read_only_dbm) {
    return false;
  }
  cache = read_cache{};
  try {
    auto reader = std::make_unique<hostdb::cached_dbm_reader>(start_db->filename, cache_bytes);
    if (!reader->open()) return false;
    cache.owner = start_db;
    cache.dbm = start_db->fp_or_dbm.dbm;
    cache.reader = std::move(reader);
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

std::size_t start_db_cache_size(const file_info_t *start_db) {
  constexpr std::size_t kMin = std::size_t{1} << 20;
  constexpr std::size_t kMax = std::size_t{16} << 20;
  char path[sizeof(pathname_t) + 4];
  std::snprintf(path, sizeof path, "%s.db", start_db->filename);
  struct stat st;
  if (::stat(path, &st) != 0 || st.st_size < 0) return kMin;
  return std::clamp(static_cast<std::size_t>(st.st_size), kMin, kMax);
}
