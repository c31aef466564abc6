// The start host table: the sites named by index in the start database.
//
// The file "./start-table" in the start database directory is the table's
// entries as a plain array of 264-byte host_table_t records (layout in
// startdb.h), host byte order, no header; the number of entries is the file size
// divided by 264 (bytes after the last whole entry are ignored). An entry keeps
// its index for its lifetime: a deleted entry becomes a free slot (address 0),
// which the next addition reuses.
//
// In memory the table is host_table (host_table_num entries, room for
// host_table_max, grown by kHostTableStep) and priority_table, one domain
// priority per entry.
#include <sys/stat.h>

#include <arpa/inet.h>
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "start_db_dir.h"
#include "startdb.h"

namespace {

// The capacity step used both after a read and when an addition finds the table full.
constexpr int kHostTableStep = 5;

// host_table_max is kept apart from the vector's capacity: it is the reported capacity and the
// length given to priority_table.
std::vector<host_table_t> host_table;  // host_table_num = size()
int host_table_max = 0;
// Holds host_table_max values once computed. While it is empty, every entry's priority reads as 0.
std::vector<s16> priority_table;        // empty until computed

int host_table_num() { return static_cast<int>(host_table.size()); }

// The path of the start host table file, or empty when it does not fit.
std::string host_table_path() {
  const char *path = start_db_filename("./start-table");
  return path != nullptr ? std::string(path) : std::string();
}

// Closes a file_info_t stream on every path out of a function.
struct file_guard {
  file_info_t *file;
  // Closes only a stream that was opened, so an early return before open_file succeeds does
  // nothing.
  ~file_guard() {
    if (file->fp_or_dbm.fp != nullptr) close_file(file);
  }
};

// If the allocation fails, host_table_max is left as it was.
bool grow_to(int capacity) {
  try {
    host_table.reserve(static_cast<std::size_t>(capacity));
  } catch (const std::bad_alloc &) {
    return false;
  }
  host_table_max = capacity;
  return true;
}

bool host_given(const char *hostname) { return hostname != nullptr && hostname[0] != '\0'; }

bool same_host(const host_table_t &entry, const char *hostname) {
  return strcasecmp(entry.hostname, hostname) == 0;
}

// On a conversion failure the buffer holds an empty string, so the message that uses it still
// prints.
const char *dotted(ip_addr_t addr, char (&buf)[INET_ADDRSTRLEN]) {
  struct in_addr in = ipaddr_to_inet(addr);
  if (inet_ntop(AF_INET, &in, buf, sizeof buf) == nullptr) buf[0] = '\0';
  return buf;
}

}  // namespace

// A missing file is reported but counts as an empty table and returns A_OK. Any other stat failure
// leaves the tables as they were.
status_t read_host_table(void) {
  const std::string path = host_table_path();
  if (path.empty()) {
    error(A_ERR, "read_host_table", "Error opening file %s", "./start-table");
    return ERROR;
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      error(A_ERR, "read_host_table", "start_table %s not present assuming no entries", path.c_str());
      host_table.clear();
      host_table.shrink_to_fit();
      host_table_max = 0;
      priority_table.clear();
      return A_OK;
    }
    const int err = errno;
    error(A_ERR, "read_host_table", "Unable to stat file %s, errno = %d", path.c_str(), err);
    return ERROR;
  }

  file_info_t file{};
  file.offset = -1;
  std::snprintf(file.filename, sizeof file.filename, "%s", path.c_str());
  if (open_file(&file, 0) != A_OK) {
    error(A_ERR, "read_host_table", "Error opening file %s", path.c_str());
    return ERROR;
  }
  file_guard guard{&file};

  // A partial record at the end of the file is ignored: 600 bytes hold 2 records of 264.
  const std::size_t count = static_cast<std::size_t>(st.st_size) / sizeof(host_table_t);
  host_table.clear();
  host_table.shrink_to_fit();
  host_table_max = 0;
  priority_table.clear();
  try {
    // The spare kHostTableStep slots let the first additions append without growing, and
    // host_table_max records that room.
    host_table.reserve(count + kHostTableStep);
    host_table.resize(count);
  } catch (const std::bad_alloc &) {
    host_table.clear();
    error(A_ERR, "read_host_table", "Unable allocate memory for host_table");
    return ERROR;
  }
  host_table_max = static_cast<int>(count) + kHostTableStep;

  // Zero records skip the read. On a short read, only the records read are kept and ERROR is
  // returned.
  const std::size_t got = count == 0 ? 0 : std::fread(host_table.data(), sizeof(host_table_t), count, file.fp_or_dbm.fp);
  if (got != count) {
    host_table.resize(got);
    error(A_ERR, "read_host_table", "fread() failed, returned value %d", static_cast<int>(got));
    return ERROR;
  }
  // A record from disk may lack the zero byte of its host name.
  for (host_table_t &entry : host_table) entry.hostname[sizeof entry.hostname - 1] = '\0';
  return A_OK;
}

// Every slot is written, free ones as zero records, so indices survive a write and a later read.
// An empty table leaves an empty file.
status_t write_host_table(void) {
  const std::string path = host_table_path();
  file_info_t file{};
  file.offset = -1;
  std::snprintf(file.filename, sizeof file.filename, "%s", path.c_str());
  if (path.empty() || open_file(&file, 1) != A_OK) {
    error(A_ERR, "write_host_table", "Cannot open file %s", path.empty() ? "./start-table" : path.c_str());
    return ERROR;
  }
  const std::size_t count = host_table.size();
  const std::size_t put = count == 0 ? 0 : std::fwrite(host_table.data(), sizeof(host_table_t), count, file.fp_or_dbm.fp);
  if (put != count) {
    error(A_ERR, "write_host_table", "fwrite() failed, returned value %d", static_cast<int>(put));
    close_file(&file);
    return ERROR;
  }
  // Buffered records reach the file only when the stream is closed.
  if (close_file(&file) != A_OK) return ERROR;
  return A_OK;
}

// Works in two modes. With a port of at least 1 and an address or a name, it searches for an entry
// with that port and either a matching address or a case-insensitive matching name, and stores its
// index. Otherwise it copies entry *index into the non-null outputs, and hostname must hold
// sizeof(hostname_t) bytes. Free slots have port 0, so a search never finds them.
status_t host_table_find(ip_addr_t *ipaddr, char *hostname, int *port, host_table_index_t *index) {
  const bool have_addr = ipaddr != nullptr && *ipaddr != 0;
  const bool have_host = host_given(hostname);
  const bool have_port = port != nullptr && *port >= 1;
  const int num = host_table_num();

  if (have_port && (have_addr || have_host)) {
    if (index == nullptr) return ERROR;
    for (int i = 0; i < num; ++i) {
      const host_table_t &entry = host_table[static_cast<std::size_t>(i)];
      if (entry.port != *port) continue;
      const bool addr_match = have_addr && entry.ipaddr == *ipaddr;
      const bool host_match = have_host && same_host(entry, hostname);
      if (addr_match || host_match) {
        *index = static_cast<host_table_index_t>(i);
        return A_OK;
      }
    }
    return ERROR;
  }

  // In this mode *index is an input.
  if (index == nullptr || *index < 0 || *index >= num) return ERROR;
  const host_table_t &entry = host_table[static_cast<std::size_t>(*index)];
  if (ipaddr != nullptr) *ipaddr = entry.ipaddr;
  if (port != nullptr) *port = entry.port;
  if (hostname != nullptr) std::memcpy(hostname, entry.hostname, sizeof entry.hostname);
  return A_OK;
}

status_t host_table_add(ip_addr_t ipaddr, const char *hostname, int port, host_table_index_t *index) {
  if (index == nullptr) {
    error(A_INTERR, "host_table_add", "argument index to host_table_add is a null pointer");
    return ERROR;
  }
  // A null name counts as empty, so the lookup below matches on address and port alone, and an
  // existing entry with that address and port is returned whatever its name.
  if (hostname == nullptr) hostname = "";
  if (ipaddr == 0 || port < 1) {
    error(A_ERR, "host_table_add", "A site needs an address other than 0 and a port of at least 1");
    return ERROR;
  }
  const std::size_t len = std::strlen(hostname);
  // The name must leave room for its terminating zero byte.
  if (len >= sizeof(hostname_t)) {
    error(A_ERR, "host_table_add", "Host name %.40s... longer than %d characters", hostname,
          static_cast<int>(sizeof(hostname_t) - 1));
    return ERROR;
  }

  host_table_index_t found = -1;
  // Copied because host_table_find takes a writable name.
  std::string name(hostname);
  if (host_table_find(&ipaddr, name.data(), &port, &found) == A_OK) {
    *index = found;
    return A_OK;
  }

  host_table_t fresh{};
  fresh.ipaddr = ipaddr;
  std::memcpy(fresh.hostname, hostname, len + 1);
  fresh.port = port;

  // The first free slot is reused, so existing entries keep their indices.
  int slot = -1;
  for (int i = 0; i < host_table_num(); ++i) {
    if (host_table[static_cast<std::size_t>(i)].ipaddr == 0) {
      slot = i;
      break;
    }
  }
  if (slot >= 0) {
    host_table[static_cast<std::size_t>(slot)] = fresh;
  } else {
    // The limit applies only when appending; reusing a free slot is always allowed.
    if (host_table_num() >= kHostTableLimit) {
      error(A_ERR, "host_table_add", "The host table is full (%d entries)", kHostTableLimit);
      return ERROR;
    }
    if (host_table_num() >= host_table_max && !grow_to(host_table_max + kHostTableStep)) return ERROR;
    host_table.push_back(fresh);
    slot = host_table_num() - 1;
  }
  // Priorities are recomputed after each addition, which keeps priority_table sized to
  // host_table_max; its result is not checked.
  host_table_priority();
  *index = static_cast<host_table_index_t>(slot);
  return A_OK;
}

// The lookup matches on the port with either the old address or the name. The address changes only
// when the entry found has both the old address and exactly the given name; a match on just one of
// them is logged as a conflict and returns ERROR.
status_t host_table_replace(ip_addr_t old_ipaddr, ip_addr_t new_ipaddr, const char *hostname, int port) {
  host_table_index_t found = -1;
  std::string name(hostname != nullptr ? hostname : "");
  if (host_table_find(&old_ipaddr, name.data(), &port, &found) != A_OK) {
    error(A_ERR, "host_table_replace", "Trying to replace an ipaddr that originally did not exist in startdb");
    return ERROR;
  }
  host_table_t &entry = host_table[static_cast<std::size_t>(found)];
  const std::string given(hostname != nullptr ? hostname : "");
  if (entry.ipaddr == old_ipaddr && given == entry.hostname) {
    entry.ipaddr = new_ipaddr;
    return A_OK;
  }
  char old_buf[INET_ADDRSTRLEN];
  char entry_buf[INET_ADDRSTRLEN];
  error(A_ERR, "host_table_replace", "Conflicting info for %s(%s). In host table %s(%s)", given.c_str(),
        dotted(old_ipaddr, old_buf), entry.hostname, dotted(entry.ipaddr, entry_buf));
  return ERROR;
}

status_t host_table_del(int index) {
  if (index < 0 || index >= host_table_num()) {
    error(A_ERR, "host_table_del", "No entry %d in the host table", index);
    return ERROR;
  }
  // The zeroed record is the free slot that host_table_add reuses. The table does not shrink and
  // priorities are not recomputed.
  host_table[static_cast<std::size_t>(index)] = host_table_t{};
  return A_OK;
}

// Fills capacity-many slots, zero beyond the last entry, with each host's domain priority. If
// allocation fails, the table stays empty, every priority reads 0, and the function returns 0.
int host_table_priority(void) {
  priority_table.clear();
  try {
    priority_table.resize(static_cast<std::size_t>(host_table_max), 0);
  } catch (const std::bad_alloc &) {
    return 0;
  }
  for (std::size_t i = 0; i < host_table.size(); ++i)
    priority_table[i] = static_cast<s16>(domain_priority(host_table[i].hostname));
  return 1;
}

// Negative when ind1's host ranks higher in the domain order, so sorting with it puts preferred
// hosts first and unmatched ones (0) between the two parts of the order.
int host_table_cmp(int ind1, int ind2) {
  return host_table_entry_priority(static_cast<s16>(ind1)) - host_table_entry_priority(static_cast<s16>(ind2));
}

int host_table_count(void) { return host_table_num(); }

int host_table_capacity(void) { return host_table_max; }

const host_table_t *host_table_entry(int index) {
  if (index < 0 || index >= host_table_num()) return nullptr;
  return &host_table[static_cast<std::size_t>(index)];
}

// 0 for an index out of range or when priorities have not been computed.
int host_table_entry_priority(int index) {
  if (index < 0 || index >= host_table_num() || static_cast<std::size_t>(index) >= priority_table.size())
    return 0;
  return priority_table[static_cast<std::size_t>(index)];
}
