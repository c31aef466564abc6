/*
 * Builds the messages of outcome failures and printf-style strings.
 */
#include "outcome.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

outcome outcome::system_failure(const std::string &what, int err) {
  return failure(what + ": " + std::strerror(err));
}

outcome outcome::with_context(const std::string &context) const {
  if (ok()) return *this;
  return outcome(kind_, context + ": " + message_);
}

std::string string_printf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  // The first pass with no buffer only measures; `again` is kept because `args` is spent by it.
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out;
  if (n > 0) {
    // One byte more for the terminating zero that vsnprintf writes, trimmed off after.
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, again);
    out.resize(static_cast<std::size_t>(n));
  }
  va_end(again);
  return out;
}
