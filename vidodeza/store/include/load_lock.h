// The loader lock: an exclusive fcntl lock on the file "siteload.lock" in the generation
// container of the web-index database (MASTER/vidodeza_db.gen, see db_commit.h), held from before
// a loader reads the current generation until it has switched to its new one, so that two
// loaders (and the writers of keyword indexes) run one after the other. Readers take no part in
// it: they pin the generation they read.
#ifndef PAGESIFT_STORE_LOAD_LOCK_H
#define PAGESIFT_STORE_LOAD_LOCK_H

#include <string>

#include "outcome.h"
#include "unique_fd.h"

inline constexpr const char *LOAD_LOCK_FILE = "siteload.lock";

class load_lock {
 public:
  // Waits for the lock of the database whose directory (the link) is `link`; the container is
  // made when missing. A failure when the lock file cannot be opened or locked.
  outcome acquire(const std::string &link);
  void release() { fd_.reset(); }

 private:
  unique_fd fd_;
};

#endif  // PAGESIFT_STORE_LOAD_LOCK_H
