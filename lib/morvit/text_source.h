// Reads of the text at random offsets, for the infix stage's merge.
//
// The merge looks at the suffixes of many windows at once, in no order.  A read-only mapping
// of the text file serves those looks without a system call each and without memory of the
// build's own (the mapped pages are the page cache's).  Where the file can't be mapped, the
// bytes are read with pread into a buffer of the caller's.
#ifndef PAGESIFT_MORVIT_TEXT_SOURCE_H
#define PAGESIFT_MORVIT_TEXT_SOURCE_H

#include <cstdio>

class text_source {
 public:
  // The first `size` bytes of the file behind `fp`.  With map_allowed false, or when the
  // mapping fails, every access reads from the file.
  text_source(FILE *fp, long size, bool map_allowed = true);
  ~text_source();
  text_source(const text_source &) = delete;
  text_source &operator=(const text_source &) = delete;

  bool mapped() const { return map_ != nullptr; }

  // The bytes from `offset` up to `offset + want` (fewer at the end of the text): a pointer
  // to them, and their count in *got.  A mapped source points into its mapping; otherwise
  // the bytes are read into `buf`, which must hold `want` bytes.  Null on a read error, with
  // errno set.
  const unsigned char *bytes(long offset, long want, unsigned char *buf, long *got) const;

 private:
  int fd_;  // the stream's, which the caller owns
  long size_;
  const unsigned char *map_ = nullptr;
};

#endif  // PAGESIFT_MORVIT_TEXT_SOURCE_H
