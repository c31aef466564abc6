// Small text helpers for the header lines of archive records and HTTP responses: field
// names compare without regard to case, and values lose the blanks and tabs around them.
#ifndef PAGESIFT_WARC_HEADER_TEXT_H
#define PAGESIFT_WARC_HEADER_TEXT_H

#include <cctype>
#include <string>
#include <string_view>

namespace header_text {

// `s` with ASCII letters in lower case.
inline std::string lower(std::string_view s) {
  std::string out(s);
  for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// `s` without the blanks and tabs at either end.
inline std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace header_text

#endif  // PAGESIFT_WARC_HEADER_TEXT_H
