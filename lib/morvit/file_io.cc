// Whole-block reads and writes at a file offset (see file_io.h).
#include "file_io.h"

#include <unistd.h>

#include <cerrno>

bool _morvitReadAt(int fd, void *buf, std::size_t n, long offset) {
  auto *p = static_cast<char *>(buf);
  while (n > 0) {
    ssize_t got = pread(fd, p, n, offset);
    if (got < 0 && errno == EINTR) continue;  // retry
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

bool _morvitWriteAt(int fd, const void *buf, std::size_t n, long offset) {
  const auto *p = static_cast<const char *>(buf);
  while (n > 0) {
    ssize_t put = pwrite(fd, p, n, offset);
    if (put < 0 && errno == EINTR) continue;  // retry
    if (put <= 0) return false;
    p += put;
    n -= static_cast<std::size_t>(put);
    offset += put;
  }
  return true;
}
