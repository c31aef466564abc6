// String helpers of the trie library's interface: formatted length and allocation, and the
// backslash escapes of C strings.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "morvit.h"

namespace {

// The value of the escape letter after a backslash; any other letter stands for itself.
int escape_value(char c) {
  // Letters not listed here, the backslash among them, map to themselves; the cast makes bytes
  // above 0x7F come out as 128 to 255 rather than negative.
  switch (c) {
    case '0': return '\0';
    case 'a': return '\a';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return '\v';
    default: return static_cast<unsigned char>(c);
  }
}

}  // namespace

// Finds the length the formatted output would have by printing it to /dev/null and returning what
// vfprintf reports, which is negative on a format or output error. The list is used up, so a
// caller that formats again must restart it.
int vslen(const char *fmt, std::va_list args) {
  static FILE *devnull = nullptr;  // opened on first use and kept open
  if (devnull == nullptr) {
    devnull = std::fopen("/dev/null", "w");
    if (devnull == nullptr) {
      std::fprintf(stderr, "vslen: can't open `/dev/null' for writing.\n");
      return -1;
    }
  }
  return std::vfprintf(devnull, fmt, args);
}

// Writes the formatted text into a fresh malloc buffer that the caller owns, and returns its
// length without the NUL, or -1 with *out null on failure.
int memsprintf(char **out, const char *fmt, ...) {
  std::va_list ap;
  va_start(ap, fmt);
  int n = vslen(fmt, ap);
  va_end(ap);
  *out = nullptr;
  if (n < 0) return -1;
  // One more byte than the measured length leaves room for the terminating NUL.
  auto *buf = static_cast<char *>(std::malloc(static_cast<std::size_t>(n) + 1));
  if (buf == nullptr) return -1;
  // vslen used up the first pass over the arguments, so the list is started again before the real
  // formatting.
  va_start(ap, fmt);
  std::vsnprintf(buf, static_cast<std::size_t>(n) + 1, fmt, ap);
  va_end(ap);
  *out = buf;
  return n;
}

// Copies s into buf with each backslash escape replaced by its value, writing at most n - 1 bytes
// and a NUL. For example, "a\\tb" with n of 8 gives 'a', tab, 'b'. A backslash at the very end is
// copied as it stands. With n of 1 buf becomes empty, and with n of 0 or less nothing is written.
char *bdequote(const char *s, int n, char *buf) {
  int j = 0;
  for (std::size_t i = 0; s[i] != '\0' && j < n - 1; ++i) {
    if (s[i] == '\\' && s[i + 1] != '\0') {
      ++i;
      buf[j++] = static_cast<char>(escape_value(s[i]));
    } else {
      buf[j++] = s[i];
    }
  }
  if (n > 0) buf[j] = '\0';
  return buf;
}

int strch(const char *p) {
  // A lone backslash at the end of the string is taken as itself.
  if (p[0] == '\\' && p[1] != '\0') return escape_value(p[1]);
  return static_cast<unsigned char>(p[0]);
}

// Reverses escape_value for the eight control codes it names, so 10 gives "\\n" and 0 gives "\\0".
// Any other value becomes a one-byte string. The result lives in one static buffer, so each call
// overwrites the last one.
char *chstr(int c) {
  static char buf[3];
  char letter = 0;
  switch (c) {
    case 0: letter = '0'; break;
    case 7: letter = 'a'; break;
    case 8: letter = 'b'; break;
    case 9: letter = 't'; break;
    case 10: letter = 'n'; break;
    case 11: letter = 'v'; break;
    case 12: letter = 'f'; break;
    case 13: letter = 'r'; break;
    default: break;
  }
  if (letter != 0) {
    buf[0] = '\\';
    buf[1] = letter;
    buf[2] = '\0';
  } else {
    buf[0] = static_cast<char>(c);
    buf[1] = '\0';
  }
  return buf;
}
