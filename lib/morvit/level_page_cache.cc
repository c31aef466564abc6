// Page caches for the level file (see level_page_cache.h).
#include "level_page_cache.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "eintr.h"
#include "file_io.h"

namespace {

#ifdef IOV_MAX
// pwritev takes at most this many buffers per call, so pwritev_all passes longer lists in parts.
constexpr std::size_t kMaxIov = IOV_MAX;
#else
constexpr std::size_t kMaxIov = 16;
#endif

// Writes the buffers of iov[0..n) one after the other from `offset`.
bool pwritev_all(int fd, iovec *iov, std::size_t n, long offset) {
  while (n > 0) {
    const ssize_t put = retry_eintr(
        [&] { return pwritev(fd, iov, static_cast<int>(std::min(n, kMaxIov)), offset); });
    // A write of zero bytes also counts as a failure, so the loop can't spin without progress.
    if (put <= 0) return false;
    offset += put;
    auto left = static_cast<std::size_t>(put);
    // Example: three 4096-byte buffers with 6000 bytes written skip the first buffer and leave
    // 1904 bytes of the second written.
    while (n > 0 && left >= iov->iov_len) {
      left -= iov->iov_len;
      ++iov;
      --n;
    }
    if (left > 0) {  // a buffer written in part: finish it on its own
      if (!_morvitWriteAt(fd, static_cast<char *>(iov->iov_base) + left, iov->iov_len - left,
                          offset))
        return false;
      offset += static_cast<long>(iov->iov_len - left);
      ++iov;
      --n;
    }
  }
  return true;
}

}  // namespace

// Example: 1 MiB with 4096-byte pages gives 256 slots; a page larger than max_bytes still gets one
// slot.
level_page_writer::level_page_writer(int fd, std::size_t page_size, std::size_t max_bytes)
    : fd_(fd), page_size_(page_size), max_pages_(std::max<std::size_t>(1, max_bytes / page_size)) {
  queued_.reserve(max_pages_);
}

bool level_page_writer::put(long page, const void *data, std::size_t bytes, unsigned char fill) {
  if (queued_.size() == max_pages_ && !flush()) return false;
  // Slot memory is allocated on the first put and reused after every flush, which empties queued_.
  if (pages_.empty()) pages_.resize(max_pages_ * page_size_);
  std::size_t at = queued_.size() * page_size_;
  std::memcpy(pages_.data() + at, data, bytes);
  // `bytes` must not exceed page_size_; the rest of the slot is set to `fill`.
  std::memset(pages_.data() + at + bytes, fill, page_size_ - bytes);
  queued_.push_back(slot{page, at});
  return true;
}

bool level_page_writer::flush() {
  // Example: queued pages 5, 3, 4, 9 are written as pages 3 to 5 with one call at offset 3 *
  // page_size_, then page 9 with another.
  std::sort(queued_.begin(), queued_.end(),
            [](const slot &a, const slot &b) { return a.page < b.page; });
  std::vector<iovec> iov;
  iov.reserve(queued_.size());
  bool ok = true;
  for (std::size_t i = 0; i < queued_.size() && ok;) {
    std::size_t j = i;
    iov.clear();
    do {
      iov.push_back(iovec{pages_.data() + queued_[j].at, page_size_});
      ++j;
    } while (j < queued_.size() && queued_[j].page == queued_[j - 1].page + 1);
    ok = pwritev_all(fd_, iov.data(), iov.size(),
                     queued_[i].page * static_cast<long>(page_size_));
    i = j;
  }
  // The queue is emptied even after a failed write, and the runs after that failure are not
  // written.
  queued_.clear();
  return ok;
}

level_page_reader::level_page_reader(int fd, std::size_t page_size, std::size_t chunk_bytes,
                                     int chunks)
    : fd_(fd), page_size_(page_size),
      chunk_pages_(static_cast<long>(std::max<std::size_t>(1, chunk_bytes / page_size))),
      chunks_(static_cast<std::size_t>(std::max(1, chunks))) {}

bool level_page_reader::read(long page, void *out) {
  if (page < 0) return false;
  // Chunks start at multiples of chunk_pages_: with 16 pages a chunk, page 37 lies in the chunk
  // starting at page 32, 5 pages in.
  long first = page - page % chunk_pages_;
  chunk *hit = nullptr;
  for (chunk &c : chunks_)
    if (c.first == first) hit = &c;
  if (hit == nullptr) {
    // On a miss the least recently used chunk is refilled; chunks never used have used 0 and are
    // taken first.
    hit = &*std::min_element(chunks_.begin(), chunks_.end(),
                             [](const chunk &a, const chunk &b) { return a.used < b.used; });
    std::size_t bytes = static_cast<std::size_t>(chunk_pages_) * page_size_;
    hit->data.resize(bytes);
    // The chunk is marked empty before the read, so a failed read leaves no chunk claiming pages
    // it doesn't hold.
    hit->first = -1;
    const ssize_t got =
        pread_full(fd_, hit->data.data(), bytes, first * static_cast<long>(page_size_));
    if (got < 0) return false;
    hit->first = first;
    hit->bytes = static_cast<std::size_t>(got);
  }
  hit->used = ++clock_;
  std::size_t at = static_cast<std::size_t>(page - first) * page_size_;
  // A short chunk at the end of the file can lack the requested page.
  if (at + page_size_ > hit->bytes) return false;
  std::memcpy(out, hit->data.data() + at, page_size_);
  return true;
}
