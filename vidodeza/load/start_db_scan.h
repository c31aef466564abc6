// Reading every record of a start database, for the checks and for withdrawing a site whose
// stored files are gone.
#ifndef PAGESIFT_LOAD_START_DB_SCAN_H
#define PAGESIFT_LOAD_START_DB_SCAN_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "outcome.h"

// One record as it lies in the database: the keyword's start and the site indexes before the
// terminator -1; `terminated` false when no -1 ends the data, `extra` the number of values
// stored after the terminator.
struct start_db_record {
  std::int32_t start = 0;
  std::vector<std::int16_t> sites;
  bool terminated = true;
  std::size_t extra = 0;
  bool bad_key = false;  // the key is not 4 bytes (start is then 0)
};

// Calls `fn` for every record of the DBM database `name` (opened read-only). A database that
// does not exist has no records. A failure when it cannot be opened or read.
outcome scan_start_db(const std::string &name, const std::function<void(const start_db_record &)> &fn);

#endif  // PAGESIFT_LOAD_START_DB_SCAN_H
