// The fatal check of the trie library (see morvit_check.h).
#include "morvit_check.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

void _morvitAssertFail(const char *unit, int line, const char *expr) {
  int saved = errno;
  std::fprintf(stderr, "%s:%d: failed assertion `%s'.\n", unit, line, expr);
  if (saved != 0) {
    errno = saved;
    std::perror("system call");
  }
  std::abort();
}
