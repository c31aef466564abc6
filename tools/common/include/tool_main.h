// The frame of every program of the suite.
//
//   int main(int argc, char **argv) {
//     tool_start(argc, argv, kUsage);          // name from argv[0]; --help ends here
//     if (argc < 2) return usage_error();      // synopsis on standard error, status 2
//     ...
//     if (bad option) return usage_error("unknown option %s", arg);
//     return exit_with(do_the_work(...));      // "PROG: message" unless ok; 0, 1 or 2
//   }
//
// Exit statuses: 0 done (and --help), 1 failed, 2 bad input, a usage error among them.
// Output meant for scripts goes to standard output; usage errors and failures to standard
// error, always as one "PROG: message" line, PROG the last component of argv[0].
#ifndef PAGESIFT_TOOLS_COMMON_TOOL_MAIN_H
#define PAGESIFT_TOOLS_COMMON_TOOL_MAIN_H

#include <cstdio>
#include <initializer_list>
#include <string>

#include "outcome.h"

inline constexpr int kExitOk = 0;
inline constexpr int kExitFail = 1;
inline constexpr int kExitBadInput = 2;

// Starts a program: its name becomes argv[0]'s last component (the name the string index
// and the trie library print before their diagnostics too) and `usage` its synopsis, the
// text that starts with "usage: NAME". Started with the only argument --help, the program
// prints the synopsis on standard output and exits with status 0.
void tool_start(int argc, char **argv, const char *usage);

// The program's name, as set by tool_start.
const char *tool_name();

// The synopsis on `out`.
void print_usage(FILE *out);
// The synopsis on standard output; returns 0, the status of --help.
int show_help();
// A usage error: the synopsis on standard error, after "PROG: MESSAGE" when a message is
// given. Returns 2.
int usage_error();
int usage_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

// "PROG: MESSAGE" on standard error.
void tool_message(const char *format, ...) __attribute__((format(printf, 1, 2)));

// After a failure for want of a home: when any of `dirs` (the home or database directories
// the program needed) is not a directory, one more line on standard error,
// "PROG: no home here? lay one out with: siteinit DIR". Returns whether it was printed.
bool hint_missing_home(std::initializer_list<std::string> dirs);

// The exit status of an outcome: 0 ok, 1 failed, 2 bad input.
int exit_status_of(const outcome &o);
// Reports a failed outcome as "PROG: message" and returns its exit status.
int exit_with(const outcome &o);

#endif  // PAGESIFT_TOOLS_COMMON_TOOL_MAIN_H
