/*
 * Prints one diagnostic on the standard error stream, prefixed with the program name, and leaves
 * errno as the caller had it.
 */
#include "morvit_report.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "morvit.h"

void _morvitReport(const char *fmt, ...) {
  const int saved = errno;
  std::fprintf(stderr, "%s: ", prog);
  std::va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  errno = saved;
}
