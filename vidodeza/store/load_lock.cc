// The loader lock. Closing the descriptor releases the fcntl lock.
#include "load_lock.h"

#include <fcntl.h>

#include <utility>

#include "eintr.h"

outcome load_lock::acquire(const std::string &dir) {
  release();
  const std::string path = dir + "/" + LOAD_LOCK_FILE;
  unique_fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0664));
  if (!fd) return outcome::system_failure("can't open the lock file " + path);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (retry_eintr([&] { return ::fcntl(fd.get(), F_SETLKW, &fl); }) != 0)
    return outcome::system_failure("can't lock " + path);
  fd_ = std::move(fd);
  return outcome::success();
}
