// Walks a start database with the ndbm key iteration. <db.h> defines macros with common names,
// so it is included in this file alone.
#include "start_db_scan.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// DB_DBM_HSEARCH must be defined before <db.h> so that it declares the ndbm-style dbm_* calls used
// below.
#define DB_DBM_HSEARCH 1
#include <db.h>

outcome scan_start_db(const std::string &name, const std::function<void(const start_db_record &)> &fn) {
  // Only a missing "<name>.db" file counts as an empty database; any other access failure falls
  // through to dbm_open, which then reports it.
  if (::access((name + ".db").c_str(), F_OK) != 0 && errno == ENOENT) return outcome::success();
  std::string path = name;
  DBM *db = dbm_open(path.data(), O_RDONLY, 0);
  if (db == nullptr) return outcome::system_failure("can't open the start database " + name);
  start_db_record rec;
  for (datum key = dbm_firstkey(db); key.dptr != nullptr; key = dbm_nextkey(db)) {
    // Resetting clears the previous key's sites, extra and bad_key.
    rec = start_db_record{};
    if (key.dsize == static_cast<int>(sizeof(std::int32_t))) {
      std::memcpy(&rec.start, key.dptr, sizeof rec.start);
    } else {
      rec.bad_key = true;
    }
    const datum data = dbm_fetch(db, key);
    // Values are 16-bit, so an odd trailing byte is not one: dsize 7 gives 3 values.
    const std::size_t values = data.dptr == nullptr ? 0 : static_cast<std::size_t>(data.dsize) / 2;
    rec.terminated = false;
    for (std::size_t i = 0; i < values; ++i) {
      std::int16_t v;
      std::memcpy(&v, static_cast<const char *>(data.dptr) + 2 * i, sizeof v);
      if (v == -1) {
        rec.terminated = true;
        // For example, dsize 10 with -1 at i=1 gives 5-1-1+0 = 3 values after it.
        rec.extra = values - i - 1 + (static_cast<std::size_t>(data.dsize) % 2);
        break;
      }
      rec.sites.push_back(v);
    }
    fn(rec);
  }
  // The loop stops on a null key both at the end and on a read error, so the error flag is read
  // here, before dbm_close frees the handle.
  const bool failed = dbm_error(db) != 0;
  dbm_close(db);
  if (failed) return outcome::failure("error reading the start database " + name);
  return outcome::success();
}
