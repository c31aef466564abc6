// Diagnostics of the trie search: one line on the standard error stream, the program name
// (`prog`), ": " and the message, which names its reporting function.
#ifndef PAGESIFT_MORVIT_MORVIT_REPORT_H
#define PAGESIFT_MORVIT_MORVIT_REPORT_H

// Keeps errno, which the caller may still have to print.
[[gnu::format(printf, 1, 2)]] void _morvitReport(const char *fmt, ...);

#endif  // PAGESIFT_MORVIT_MORVIT_REPORT_H
