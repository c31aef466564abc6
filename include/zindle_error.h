// Error reporting and the suite's log file.
//
// error() writes one line per report: to the log file once open_alog() has opened
// it, otherwise to the report kind's default stream (standard output for A_WARN
// and A_SILENT, standard error for the others). A log line reads
//   PROGRAM (PID) HH:MM:SS DD Mon YYYY ZONE WORD: function: message
// and a line without a log reads
//   # WORD: function: message
// A_SYSERR reports end in ": " and the system's text for the errno current at the
// call. No report ends the process; that is the caller's decision.
//
// C++ linkage on purpose: the C library has an unrelated `error` with C linkage,
// and the two must not be the same symbol.
#pragma once

#include <cstdarg>

#include "zindle_types.h"

// Report kinds. Callers pass these values: never renumber.
enum Etype : int {
  A_INFO = 1000,     // "INFO"
  A_WARN = 1001,     // "WARNING"
  A_SYSWARN = 1002,  // "SYSTEM CALL WARNING"
  A_INTERR = 1003,   // "INTERNAL ERROR"
  A_ERR = 1004,      // "ERROR"
  A_SYSERR = 1005,   // "SYSTEM CALL ERROR", followed by the errno text
  A_FATAL = 1006,    // "FATAL" (does not end the process)
  A_SILENT = 1007,   // empty word
};

// Report one message: `format` and the values after it are substituted once;
// `function` is printed as plain text. Never fails visibly.
[[gnu::format(printf, 3, 4)]] void error(Etype etype, const char *function, const char *format, ...);
// The same with a va_list.
[[gnu::format(printf, 3, 0)]] void verror(Etype etype, const char *function, const char *format,
                                          std::va_list ap);

// Open the log file for appending (null `a_logfile`: HOME/logs/zindle.log),
// prefix every later line with `program_name`, and reopen standard error onto
// the same file. ERROR when a log is already open or the file cannot be opened.
status_t open_alog(const char *a_logfile, Etype log_level, const char *program_name);

// Close the log; reports go to the default streams again. Standard error stays
// on the log file. ERROR when no log is open.
status_t close_alog(void);

// The current log file path (empty while none was opened), in a static buffer
// overwritten by the next call.
char *get_zindle_logname(void);
