// An owned file descriptor: closed when the owner goes, unless released first.
//
//   unique_fd fd(::open(path, O_RDONLY | O_CLOEXEC));
//   if (!fd) ...                       // open failed; errno tells why
//   ::read(fd.get(), buf, n);
//   if (fd.close() != 0) ...           // a close whose failure matters (written data)
#ifndef PAGESIFT_BASE_UNIQUE_FD_H
#define PAGESIFT_BASE_UNIQUE_FD_H

#include <unistd.h>

#include <utility>

class unique_fd {
 public:
  unique_fd() = default;
  explicit unique_fd(int fd) : fd_(fd) {}
  ~unique_fd() { reset(); }
  unique_fd(unique_fd &&other) noexcept : fd_(other.release()) {}
  unique_fd &operator=(unique_fd &&other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  unique_fd(const unique_fd &) = delete;
  unique_fd &operator=(const unique_fd &) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }
  // Closes the descriptor held (a failure is ignored) and takes `fd`.
  void reset(int fd = -1) {
    const int old = std::exchange(fd_, fd);
    if (old >= 0) ::close(old);
  }
  // Closes the descriptor and returns what close returned (0 when none was held), for
  // callers to whom a failed close means lost data. Never retried: after EINTR the
  // descriptor is gone on Linux.
  int close() {
    const int old = release();
    return old >= 0 ? ::close(old) : 0;
  }

 private:
  int fd_ = -1;
};

#endif  // PAGESIFT_BASE_UNIQUE_FD_H
