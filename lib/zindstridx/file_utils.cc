// File and string utilities of the string index.  Every string handed out is allocated with
// malloc, since callers release it with free.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "stridx_internal.h"
#include "stridx_report.h"

// Handles point tmpdir at this array by default. Code tests its address, not its contents, to know
// that tmpdir must not be freed.
char tmpDir[] = "/tmp";

// *fp stays null unless the open succeeds. When must_exist is 0, a missing file returns 1 with *fp
// null, so callers must test *fp as well as the result.
int _zindFileOpen(const char* dir, const char* file, const char* mode, int must_exist,
                  std::FILE** fp) {
  *fp = nullptr;
  char* path = _zindMakePath(dir, "/", file);
  if (path == nullptr) {
    zind::report("_zindFileOpen", "can't build path `%s/%s'.\n", dir, file);
    return 0;
  }
  std::FILE* f = std::fopen(path, mode);
  if (f == nullptr) {
    // Only ENOENT is excused. Any other failure, such as EACCES, fails even when must_exist is 0.
    if (!must_exist && errno == ENOENT) {
      std::free(path);
      return 1;
    }
    zind::report_sys("_zindFileOpen", "fopen", "couldn't open `%s' with mode `%s': ", path, mode);
    std::free(path);
    return 0;
  }
  std::free(path);
  *fp = f;
  return 1;
}

// The three parts are joined as given, with no separator added, so callers pass "/" themselves.
// The result is malloc'd, or null on failure.
char* _zindMakePath(const char* dir, const char* sep, const char* file) {
  char* path = nullptr;
  if (_zindMemSprintf(&path, "%s%s%s", dir, sep, file) < 0) {
    zind::report_sys("_zindMakePath", "_zindMemSprintf", "can't create path `%s%s%s': ", dir, sep,
                     file);
    return nullptr;
  }
  return path;
}

// The length is measured with vsnprintf into no buffer, then the text is formatted into an
// exactly sized allocation.
int _zindMemSprintf(char** buf, const char* fmt, ...) {
  *buf = nullptr;
  std::va_list ap;
  va_start(ap, fmt);
  std::va_list ap2;
  va_copy(ap2, ap);
  // This measuring call consumes ap, so the copy ap2 feeds the second, writing call.
  const int len = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  if (len < 0) {
    va_end(ap2);
    return -1;
  }
  // One more byte for the terminator: "%s.db" with "x" measures 4 and allocates 5.
  char* s = static_cast<char*>(std::malloc(static_cast<std::size_t>(len) + 1));
  if (s == nullptr) {
    va_end(ap2);
    return -1;
  }
  std::vsnprintf(s, static_cast<std::size_t>(len) + 1, fmt, ap2);
  va_end(ap2);
  *buf = s;
  return len;
}

char* _zindStrDup(const char* s) {
  if (s == nullptr) return nullptr;
  return _zindStrNDup(s, std::strlen(s));
}

// strnlen stops at n or at an earlier NUL, so the copy is always terminated and never longer than
// the source string.
char* _zindStrNDup(const char* s, std::size_t n) {
  const std::size_t len = strnlen(s, n);
  char* d = static_cast<char*>(std::malloc(len + 1));
  if (d == nullptr) return nullptr;
  std::memcpy(d, s, len);
  d[len] = '\0';
  return d;
}

// No bound is checked: c must occur in s, or be '\0' so that the terminator stops the scan.
char* _zindStrChr(char* s, int c) {
  while (*s != static_cast<char>(c)) ++s;
  return s;
}

int _zindUnlinkFile(const char* dir, const char* file) {
  char* path = _zindMakePath(dir, "/", file);
  if (path == nullptr) {
    zind::report("_zindUnlinkFile", "can't create path name.\n");
    return 0;
  }
  (void)::unlink(path);
  std::free(path);
  return 1;
}

long _zindFileSizeFP(std::FILE* fp) {
  struct stat st;
  // The size is taken from the descriptor, so bytes still held in the stream's buffer are not
  // counted until a flush.
  if (::fstat(fileno(fp), &st) == -1) {
    zind::report_sys("_zindFileSizeFP", "fstat", "can't get size of file: ");
    return -1;
  }
  return static_cast<long>(st.st_size);
}

long _zindSystemPageSize() {
  return ::sysconf(_SC_PAGESIZE);
}

int _zindAtEOF(std::FILE* fp) {
  // Peeks one byte and pushes it back, so the read position is unchanged when the stream is not at
  // its end.
  const int c = std::getc(fp);
  if (c == EOF) return 1;
  std::ungetc(c, fp);
  return 0;
}

int identical(int c) {
  // Narrows to char and back: where char is signed, 0xE9 returns as -23; where it is unsigned, it
  // returns unchanged.
  return static_cast<int>(static_cast<char>(c));
}
