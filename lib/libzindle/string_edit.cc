// Editing strings in place (case, inserting and deleting one character) and the
// suite's own strndup().
#include <cstdlib>
#include <cstring>

#include "string_utils.h"

// Only ASCII A to Z are changed, in place; every other byte, including bytes above 127, is left
// alone. The argument itself is returned, or null for null.
char *make_lcase(char *string) {
  if (!string) return nullptr;
  for (char *p = string; *p; ++p) {
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  }
  return string;
}

namespace zindle {

char *strndup(const char *s, int n) {
  if (!s || n < 0) return nullptr;
  // calloc zero-fills all n + 1 bytes, so the copy is terminated whether s is shorter than n or
  // not; for example s = "abc" with n = 5 gives "abc" in 6 bytes.
  auto *copy = static_cast<char *>(std::calloc(static_cast<std::size_t>(n) + 1, 1));
  if (!copy) return nullptr;
  std::memcpy(copy, s, ::strnlen(s, static_cast<std::size_t>(n)));
  return copy;
}

}  // namespace zindle

// The array must have room for strlen + 2 bytes. The memmove shifts the tail together with its
// terminator. A position equal to the length appends, and a larger one does nothing.
void insert_char(char *array, int inchar, int position) {
  if (!array || position < 0) return;
  const std::size_t len = std::strlen(array);
  const auto pos = static_cast<std::size_t>(position);
  if (pos > len) return;
  std::memmove(array + pos + 1, array + pos, len - pos + 1);
  array[pos] = static_cast<char>(inchar);
}

// The character argument is ignored. A position at or past the terminator leaves the string
// unchanged.
void delete_char(char *array, int /*inchar*/, int position) {
  if (!array || position < 0) return;
  const std::size_t len = std::strlen(array);
  const auto pos = static_cast<std::size_t>(position);
  if (pos >= len) return;
  std::memmove(array + pos, array + pos + 1, len - pos);
}
