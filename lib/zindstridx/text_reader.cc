// A read-only stream over the strings file for the trie library's text checks in search mode.
//
// Every trie search seeks the text to a candidate and reads a few bytes of it.  On an ordinary
// stream each such check costs a seek and a read system call of a whole buffer; this stream
// keeps its position itself and reads with one positioned read (pread) of a small buffer, so a
// check costs one system call.  It reads through the strings file's descriptor and never
// closes it; the handle's own strings stream keeps owning the file.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "stridx_internal.h"

namespace {

constexpr std::size_t kReaderBuffer = 256;  // keys are short; a longer read just loops

struct text_cookie {
  int fd;
  off_t pos;
  char buffer[kReaderBuffer];  // the stream's buffer
  // The last full block read.  The strings file is only ever appended to, so bytes once read
  // never change; the trie search often checks the same candidate twice in a row.
  off_t last_pos;
  std::size_t last_len;
  char last[kReaderBuffer];
};

ssize_t cookie_read(void* c, char* buf, std::size_t size) {
  auto* tc = static_cast<text_cookie*>(c);
  if (tc->last_len > 0 && tc->pos >= tc->last_pos &&
      static_cast<std::size_t>(tc->pos - tc->last_pos) + size <= tc->last_len) {
    std::memcpy(buf, tc->last + (tc->pos - tc->last_pos), size);
    tc->pos += static_cast<off_t>(size);
    return static_cast<ssize_t>(size);
  }
  ssize_t n;
  do {
    n = ::pread(tc->fd, buf, size, tc->pos);
  } while (n == -1 && errno == EINTR);
  if (n > 0 && static_cast<std::size_t>(n) == size && size <= sizeof tc->last) {
    std::memcpy(tc->last, buf, size);
    tc->last_pos = tc->pos;
    tc->last_len = size;
  }
  if (n > 0) tc->pos += n;
  return n;
}

int cookie_seek(void* c, off64_t* offset, int whence) {
  auto* tc = static_cast<text_cookie*>(c);
  off_t base = 0;
  if (whence == SEEK_CUR) {
    base = tc->pos;
  } else if (whence == SEEK_END) {
    base = ::lseek(tc->fd, 0, SEEK_END);
    if (base == -1) return -1;
  }
  const off_t target = base + static_cast<off_t>(*offset);
  if (target < 0) {
    errno = EINVAL;
    return -1;
  }
  tc->pos = target;
  *offset = target;
  return 0;
}

int cookie_close(void* c) {
  std::free(c);
  return 0;
}

}  // namespace

std::FILE* _zindOpenTextReader(int fd) {
  auto* tc = static_cast<text_cookie*>(std::malloc(sizeof(text_cookie)));
  if (tc == nullptr) return nullptr;
  tc->fd = fd;
  tc->pos = 0;
  tc->last_pos = 0;
  tc->last_len = 0;
  cookie_io_functions_t io{cookie_read, nullptr, cookie_seek, cookie_close};
  std::FILE* fp = ::fopencookie(tc, "r", io);
  if (fp == nullptr) {
    std::free(tc);
    return nullptr;
  }
  std::setvbuf(fp, tc->buffer, _IOFBF, kReaderBuffer);
  return fp;
}
