// The loader lock: an exclusive fcntl lock on the file "siteload.lock" of the web-index
// directory, held from before a loader reads the stored files until it has replaced them, so
// that two loaders run one after the other. Readers (the parser) take no part in it: they only
// ever see complete files.
#ifndef PAGESIFT_STORE_LOAD_LOCK_H
#define PAGESIFT_STORE_LOAD_LOCK_H

#include <string>

#include "outcome.h"
#include "unique_fd.h"

inline constexpr const char *LOAD_LOCK_FILE = "siteload.lock";

class load_lock {
 public:
  // Waits for the lock of directory `dir`. A failure when the lock file cannot be opened or
  // locked.
  outcome acquire(const std::string &dir);
  void release() { fd_.reset(); }

 private:
  unique_fd fd_;
};

#endif  // PAGESIFT_STORE_LOAD_LOCK_H
