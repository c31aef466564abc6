/*
 * Checks a pattern by compiling it into a scratch buffer, returning an empty string when valid,
 * else the error text.
 */
#include "regex_check.h"

#include "regex_engine.h"

std::string zind_regex_error(const char *pattern) {
  zind_regexp::regexp_state st;
  char buf[zind_regexp::kExpBufSize];
  const int code = zind_regexp::compile(st, pattern, buf, buf + sizeof buf, 0);
  if (code == 0) return {};
  const char *text = zind_regexp::regerr_text(code);
  // A code with no known text is reported by its number, as "error " followed by the code.
  return text != nullptr ? text : "error " + std::to_string(code);
}
