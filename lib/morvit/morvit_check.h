// The trie library's fatal check.  The build stages, the stacks and the search verify their
// own file operations and allocations in place: a failed check prints
// "unit:line: failed assertion `expr'." on the standard error stream, then the system error
// (prefix "system call") when one is set, and aborts.
#ifndef PAGESIFT_MORVIT_MORVIT_CHECK_H
#define PAGESIFT_MORVIT_MORVIT_CHECK_H

[[noreturn]] void _morvitAssertFail(const char *unit, int line, const char *expr);

// MORVIT_CHECK("../levels", fwrite(...) == n): evaluates expr exactly once.
#define MORVIT_CHECK(unit, expr) \
  ((expr) ? (void)0 : _morvitAssertFail((unit), __LINE__, #expr))

#endif  // PAGESIFT_MORVIT_MORVIT_CHECK_H
