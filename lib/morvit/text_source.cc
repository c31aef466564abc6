// Reads of the text at random offsets (see text_source.h).
#include "text_source.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "eintr.h"

// An empty file is never mapped, since a zero-length mmap fails. If mapping fails, map_ stays null
// and every read goes through pread.
text_source::text_source(FILE *fp, long size, bool map_allowed) : fd_(fileno(fp)), size_(size) {
  if (!map_allowed || size <= 0) return;
  void *p = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd_, 0);
  if (p == MAP_FAILED) return;
  map_ = static_cast<const unsigned char *>(p);
}

text_source::~text_source() {
  if (map_ != nullptr)
    munmap(const_cast<unsigned char *>(map_), static_cast<std::size_t>(size_));
}

const unsigned char *text_source::bytes(long offset, long want, unsigned char *buf,
                                        long *got) const {
  // The count is clamped to the bytes left and to no less than 0: with size 10, offset 8 and want
  // 5, two bytes are returned, and an offset past the end gives 0.
  want = std::max(0L, std::min(want, size_ - offset));
  if (map_ != nullptr) {
    *got = want;
    return map_ + offset;
  }
  // Fewer bytes than wanted: the file shrank.
  const ssize_t n = pread_full(fd_, buf, static_cast<std::size_t>(want), offset);
  // On a mapped source the pointer is used without any read, so only this path can fail.
  if (n < 0) return nullptr;
  *got = n;
  return buf;
}
