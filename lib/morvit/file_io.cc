// Whole-block reads and writes at a file offset (see file_io.h).
#include "file_io.h"

#include <sys/types.h>

#include "eintr.h"

bool _morvitReadAt(int fd, void *buf, std::size_t n, long offset) {
  return pread_full(fd, buf, n, offset) == static_cast<ssize_t>(n);
}

bool _morvitWriteAt(int fd, const void *buf, std::size_t n, long offset) {
  return pwrite_all(fd, buf, n, offset);
}
