/*
 * Keeps page bytes in a 1 MiB buffer in front of an unnamed scratch file. buf_start_ is the file
 * offset of the buffer's first byte and end_ is the end of the data, so the buffer always covers
 * buf_start_ up to end_. begin() marks where a page starts, and rollback() moves end_ back to that
 * mark. fd() sees every page only after flush().
 */
#include "page_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "eintr.h"

namespace {

constexpr size_t kBuffer = 1 << 20;

}  // namespace

bool page_spool::open(const std::string &dir, std::string *error) {
  // O_TMPFILE makes a file in dir that has no name, so it goes away when the descriptor is closed.
  fd_.reset(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (!fd_) {
    // A file system without unnamed files: a named one, removed at once.
    std::string tmpl = dir + "/.pages-XXXXXX";
    fd_.reset(mkostemp(tmpl.data(), O_CLOEXEC));
    if (fd_) unlink(tmpl.c_str());
  }
  if (!fd_) {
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
  // Only the current page counts toward the limit, from begin() on; nothing is written when it is
  // refused.
  if (end_ - page_start_ + bytes.size() > kMaxPage) {
    too_large_ = true;
    return false;
  }
  if (buf_.size() + bytes.size() > kBuffer) {
    if (!flush()) return false;
    // The buffer is empty after the flush, so a piece at least as large as the buffer goes
    // straight to end_. buf_start_ then moves past it, so that later buffered bytes land after it.
    if (bytes.size() >= kBuffer) {
      if (!pwrite_all(fd_.get(), bytes.data(), bytes.size(), static_cast<off_t>(end_))) {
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
  // When the page began inside the buffer, the buffer keeps page_start_ - buf_start_ bytes; e.g.
  // buf_start_ 100 and page_start_ 130 keep 30.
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
  if (!buf_.empty() &&
      !pwrite_all(fd_.get(), buf_.data(), buf_.size(), static_cast<off_t>(buf_start_))) {
    failed_ = true;
    problem_ = std::string("can't write the scratch file: ") + std::strerror(errno);
    return false;
  }
  buf_start_ = end_;
  buf_.clear();
  return true;
}
