// Diagnostics of the string index: one line per failure on stderr, made of the program name,
// the reporting function and the message.  Where a system call failed, the message ends in
// ": " and the call's name with the system error text follows, as perror prints it.
#ifndef PAGESIFT_ZINDSTRIDX_STRIDX_REPORT_H
#define PAGESIFT_ZINDSTRIDX_STRIDX_REPORT_H

#include <cstdarg>

namespace zind {

// Prints "prog: func: " and the formatted message.
[[gnu::format(printf, 2, 3)]] void report(const char* func, const char* fmt, ...);
void vreport(const char* func, const char* fmt, std::va_list ap);

// As report, then "call: system error text\n" for the errno current at the call.
[[gnu::format(printf, 3, 4)]] void report_sys(const char* func, const char* call,
                                              const char* fmt, ...);

// The program name printed before every message.
const char* program_name();

}  // namespace zind

#endif  // PAGESIFT_ZINDSTRIDX_STRIDX_REPORT_H
