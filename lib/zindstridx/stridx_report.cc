// Diagnostics of the string index on stderr; the program name is the trie library's `prog`.
#include "stridx_report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "morvit.h"

namespace zind {

const char* program_name() { return prog; }

void vreport(const char* func, const char* fmt, std::va_list ap) {
  std::fprintf(stderr, "%s: %s: ", program_name(), func);
  std::vfprintf(stderr, fmt, ap);
}

void report(const char* func, const char* fmt, ...) {
  std::va_list ap;
  va_start(ap, fmt);
  vreport(func, fmt, ap);
  va_end(ap);
}

void report_sys(const char* func, const char* call, const char* fmt, ...) {
  const int saved = errno;
  std::va_list ap;
  va_start(ap, fmt);
  vreport(func, fmt, ap);
  va_end(ap);
  std::fprintf(stderr, "%s: %s\n", call, std::strerror(saved));
  errno = saved;
}

}  // namespace zind
