// System calls that a signal may interrupt, retried until they give a real answer.
//
//   const ssize_t n = retry_eintr([&] { return ::read(fd, buf, size); });
//   if (!write_all(fd, data, size)) ...  // errno tells why
#ifndef PAGESIFT_BASE_EINTR_H
#define PAGESIFT_BASE_EINTR_H

#include <sys/types.h>

#include <cerrno>
#include <cstddef>

// Calls `call` again for as long as it fails (returns -1) with errno EINTR; returns its
// first other result.
template <class Call>
auto retry_eintr(Call call) -> decltype(call()) {
  for (;;) {
    const auto result = call();
    if (!(result == -1 && errno == EINTR)) return result;
  }
}

// Writes all `size` bytes at the descriptor's position, going on after short writes and
// interruptions. False when the system refuses a write (errno tells why).
bool write_all(int fd, const void *data, std::size_t size);
// The same at file offset `offset`, leaving the descriptor's position alone.
bool pwrite_all(int fd, const void *data, std::size_t size, off_t offset);
// Reads until `size` bytes came or the file ended; returns the bytes read, or -1 when the
// system refuses a read (errno tells why).
ssize_t read_full(int fd, void *data, std::size_t size);
// The same from file offset `offset`.
ssize_t pread_full(int fd, void *data, std::size_t size, off_t offset);

#endif  // PAGESIFT_BASE_EINTR_H
