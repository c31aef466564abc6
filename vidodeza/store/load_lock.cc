// The loader lock. Closing the descriptor releases the fcntl lock.
#include "load_lock.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "db_commit.h"
#include "eintr.h"

// Takes an exclusive write lock over the whole lock file inside the link's generation directory,
// waiting while another process holds it. It creates the directory and the file when they are
// absent and releases any lock it already holds. On success the descriptor is kept in fd_, whose
// closing gives the lock up.
outcome load_lock::acquire(const std::string &link) {
  release();
  const std::string container = link + GENERATION_SUFFIX;
  if (::mkdir(container.c_str(), 0775) != 0 && errno != EEXIST)
    return outcome::system_failure("can't create " + container);
  const std::string path = container + "/" + LOAD_LOCK_FILE;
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
