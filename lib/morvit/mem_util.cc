// Memory, file and word helpers of the trie library.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "morvit.h"

int _morvitReAlloc(void *mem, std::size_t n, void **out) {
  // errno is cleared so that perror reports the error from this call.
  errno = 0;
  void *p = mem == nullptr ? std::malloc(n) : std::realloc(mem, n);
  // A request for 0 bytes succeeds even when the allocator returns null; on failure *out is left
  // unchanged and mem stays the caller's.
  if (p == nullptr && n > 0) {
    std::fprintf(stderr, "%s: _morvitReAlloc: can't allocate %lu bytes: ", prog,
                 static_cast<unsigned long>(n));
    std::perror(mem == nullptr ? "malloc" : "realloc");
    return 0;
  }
  *out = p;
  return 1;
}

long _morvitFpSize(FILE *fp) {
  struct stat st;
  // The size is the file's size on disk, so bytes still buffered in the stream are not counted.
  if (fp == nullptr || fstat(fileno(fp), &st) != 0) return -1;
  return static_cast<long>(st.st_size);
}

char *stringcopy(const char *s) {
  // The copy includes the terminating null; the result is null when malloc fails, and the caller
  // frees it.
  std::size_t n = std::strlen(s) + 1;
  auto *copy = static_cast<char *>(std::malloc(n));
  if (copy != nullptr) std::memcpy(copy, s, n);
  return copy;
}

void copyBits32(int, int srcBit, const char *src, int dstBit, char *dst) {
  std::memcpy(dst + dstBit / 8, src + srcBit / 8, 4);
}

void copyBits(int nbits, int srcBit, const char *src, int dstBit, char *dst) {
  // Bits are numbered from the most significant bit of byte 0.
  for (int i = 0; i < nbits; ++i) {
    int s = srcBit + i, d = dstBit + i;
    // Example: bit 10 lies in byte 1 at shift 7 - 2 = 5; the other bits of dst keep their values.
    int bit = (static_cast<unsigned char>(src[s / 8]) >> (7 - s % 8)) & 1;
    unsigned char mask = static_cast<unsigned char>(1u << (7 - d % 8));
    if (bit)
      dst[d / 8] = static_cast<char>(dst[d / 8] | mask);
    else
      dst[d / 8] = static_cast<char>(dst[d / 8] & ~mask);
  }
}

void _morvitDebugBreak(void) {}
