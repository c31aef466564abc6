// The loader lock. Closing the descriptor releases the fcntl lock.
#include "load_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

load_lock::~load_lock() { release(); }

void load_lock::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool load_lock::acquire(const std::string &dir, std::string *err) {
  // Drops any lock held before, so acquiring twice never leaks the earlier descriptor.
  release();
  const std::string path = dir + "/" + LOAD_LOCK_FILE;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0664);
  if (fd < 0) {
    *err = "can't open the lock file " + path + ": " + std::strerror(errno);
    return false;
  }
  // Zero-initialised, so l_start and l_len are 0 and the lock covers the whole file, however long
  // it grows.
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  int rc = 0;
  // F_SETLKW waits until any other holder lets go; a signal interrupting the wait only retries it.
  do {
    rc = ::fcntl(fd, F_SETLKW, &fl);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    *err = "can't lock " + path + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}
