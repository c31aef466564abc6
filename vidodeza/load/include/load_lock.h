// The loader lock: an exclusive fcntl lock on the file "siteload.lock" of the web-index
// directory, held from before a loader reads the stored files until it has replaced them, so
// that two loaders run one after the other. Readers (the parser) take no part in it: they only
// ever see complete files.
#ifndef PAGESIFT_LOAD_LOAD_LOCK_H
#define PAGESIFT_LOAD_LOAD_LOCK_H

#include <string>

inline constexpr const char *LOAD_LOCK_FILE = "siteload.lock";

class load_lock {
 public:
  load_lock() = default;
  ~load_lock();
  load_lock(const load_lock &) = delete;
  load_lock &operator=(const load_lock &) = delete;

  // Waits for the lock of directory `dir`. False with *err set when the lock file cannot be
  // opened or locked.
  [[nodiscard]] bool acquire(const std::string &dir, std::string *err);
  void release();

 private:
  int fd_ = -1;
};

#endif  // PAGESIFT_LOAD_LOAD_LOCK_H
