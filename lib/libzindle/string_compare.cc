// Comparing strings from their ends (domain names share their endings, file
// names their suffixes) and without regard to case.
#include <strings.h>

#include <cstring>

#include "string_utils.h"

namespace {

// Compares backwards from the last characters over at most `limit` characters
// (no limit when negative). The first difference gives key's minus element's
// character; `limit` equal characters give 0; otherwise -1 when the key has
// exactly one character left over, else 0.
int compare_backwards(const char *key, const char *element, long limit) {
  if (!key || !element) return 0;
  long k = static_cast<long>(std::strlen(key)) - 1;
  long e = static_cast<long>(std::strlen(element)) - 1;
  long compared = 0;
  while (k >= 0 && e >= 0 && (limit < 0 || compared < limit)) {
    const auto kc = static_cast<signed char>(key[k]);
    const auto ec = static_cast<signed char>(element[e]);
    if (kc != ec) return kc - ec;
    --k;
    --e;
    ++compared;
  }
  if (limit >= 0 && compared == limit) return 0;
  return k == 0 ? -1 : 0;
}

}  // namespace

int strrcmp(const char *key, const char *element) { return compare_backwards(key, element, -1); }

int strrncmp(const char *key, const char *element, int size) {
  if (size <= 0) return 0;
  return compare_backwards(key, element, size);
}

int cmp_strcase_ptr(char *const *a, char *const *b) { return ::strcasecmp(*a, *b); }
