/*
 * Each transfer hands one system call per step to move_all, which retries interrupted calls
 * through retry_eintr and keeps going until the size is reached, an error comes or a call moves
 * nothing. The positioned pair adds the bytes done to its starting offset, so the descriptor's own
 * position never moves.
 */
#include "eintr.h"

#include <unistd.h>

namespace {

// Moves `size` bytes in pieces through `step(pointer, left, done)`, which returns what one
// system call returned. Stops at an error (-1) or, when `stop_at_zero`, at a result of 0.
template <class Step>
ssize_t move_all(char *p, std::size_t size, Step step) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = retry_eintr([&] { return step(p + done, size - done, done); });
    if (n < 0) return -1;
    // A result of 0 ends the loop with a short count: the end of the file for reads, a device that
    // takes nothing for writes.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

bool write_all(int fd, const void *data, std::size_t size) {
  char *p = const_cast<char *>(static_cast<const char *>(data));
  const ssize_t n = move_all(p, size, [fd](char *at, std::size_t left, std::size_t) {
    return ::write(fd, at, left);
  });
  if (n >= 0 && static_cast<std::size_t>(n) < size) errno = EIO;  // a write of 0 bytes
  return n >= 0 && static_cast<std::size_t>(n) == size;
}

bool pwrite_all(int fd, const void *data, std::size_t size, off_t offset) {
  char *p = const_cast<char *>(static_cast<const char *>(data));
  const ssize_t n = move_all(p, size, [fd, offset](char *at, std::size_t left, std::size_t done) {
    // Each piece goes to the offset plus the bytes done: with offset 3 and 2 bytes done after a
    // short write, the next call writes at 5.
    return ::pwrite(fd, at, left, offset + static_cast<off_t>(done));
  });
  if (n >= 0 && static_cast<std::size_t>(n) < size) errno = EIO;
  return n >= 0 && static_cast<std::size_t>(n) == size;
}

ssize_t read_full(int fd, void *data, std::size_t size) {
  return move_all(static_cast<char *>(data), size, [fd](char *at, std::size_t left, std::size_t) {
    return ::read(fd, at, left);
  });
}

ssize_t pread_full(int fd, void *data, std::size_t size, off_t offset) {
  return move_all(static_cast<char *>(data), size,
                  [fd, offset](char *at, std::size_t left, std::size_t done) {
                    return ::pread(fd, at, left, offset + static_cast<off_t>(done));
                  });
}
