#include "page_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kBuffer = 1 << 20;

bool write_all(int fd, const char *p, size_t n, std::uint64_t off) {
  while (n > 0) {
    const ssize_t w = pwrite(fd, p, n, static_cast<off_t>(off));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
    off += static_cast<std::uint64_t>(w);
  }
  return true;
}

}  // namespace

page_spool::~page_spool() {
  if (fd_ >= 0) ::close(fd_);
}

bool page_spool::open(const std::string &dir, std::string *error) {
  fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    // A file system without unnamed files: a named one, removed at once.
    std::string tmpl = dir + "/.pages-XXXXXX";
    fd_ = mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd_ >= 0) unlink(tmpl.c_str());
  }
  if (fd_ < 0) {
    *error = "can't make a scratch file in " + dir + ": " + std::strerror(errno);
    return false;
  }
  buf_.reserve(kBuffer);
  return true;
}

void page_spool::begin() {
  page_start_ = end_;
  too_large_ = false;
}

bool page_spool::write(std::string_view bytes) {
  if (failed_) return false;
  if (end_ - page_start_ + bytes.size() > kMaxPage) {
    too_large_ = true;
    return false;
  }
  if (buf_.size() + bytes.size() > kBuffer) {
    if (!flush()) return false;
    if (bytes.size() >= kBuffer) {
      if (!write_all(fd_, bytes.data(), bytes.size(), end_)) {
        failed_ = true;
        problem_ = std::string("can't write the scratch file: ") + std::strerror(errno);
        return false;
      }
      end_ += bytes.size();
      buf_start_ = end_;
      return true;
    }
  }
  buf_.insert(buf_.end(), bytes.begin(), bytes.end());
  end_ += bytes.size();
  return true;
}

void page_spool::rollback() {
  if (page_start_ >= buf_start_) {
    buf_.resize(static_cast<size_t>(page_start_ - buf_start_));
  } else {
    // The page's start was written out already; the data from there on is overwritten
    // by the pages that follow.
    buf_.clear();
    buf_start_ = page_start_;
  }
  end_ = page_start_;
}

bool page_spool::flush() {
  if (failed_) return false;
  if (!buf_.empty() && !write_all(fd_, buf_.data(), buf_.size(), buf_start_)) {
    failed_ = true;
    problem_ = std::string("can't write the scratch file: ") + std::strerror(errno);
    return false;
  }
  buf_start_ = end_;
  buf_.clear();
  return true;
}
