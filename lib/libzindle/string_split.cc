// Splitting strings into words and fields.
//
// splitwhite() and strsplit() hand out one allocation: the array of pointers
// first, the zero-terminated words after it, so one free() releases the list.
// str_sep() hands out a null-terminated array of separately allocated strings
// (free_opts()), str_sep_single_free() the same as one allocation.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "lang_libzindle.h"
#include "string_utils.h"
#include "zindle_error.h"

namespace {

// Builds the one-allocation word list of `words`: pointers, then the words.
// Null when the allocation fails; `words` must not be empty.
char **pack_words(const std::vector<std::string_view> &words, bool null_terminated) {
  std::size_t text = 0;
  for (std::string_view w : words) text += w.size() + 1;
  const std::size_t slots = words.size() + (null_terminated ? 1 : 0);
  void *block = std::malloc(slots * sizeof(char *) + text);
  if (!block) return nullptr;
  auto **list = static_cast<char **>(block);
  char *out = static_cast<char *>(block) + slots * sizeof(char *);
  for (std::size_t i = 0; i < words.size(); ++i) {
    list[i] = out;
    std::memcpy(out, words[i].data(), words[i].size());
    out[words[i].size()] = '\0';
    out += words[i].size() + 1;
  }
  if (null_terminated) list[words.size()] = nullptr;
  return list;
}

// The fields of `src` between occurrences of any character of `separators`:
// n separators give n + 1 fields.
std::vector<std::string_view> fields_of(std::string_view src, std::string_view separators) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (std::size_t i = 0; i < src.size(); ++i) {
    if (separators.find(src[i]) != std::string_view::npos) {
      fields.push_back(src.substr(start, i - start));
      start = i + 1;
    }
  }
  fields.push_back(src.substr(start));
  return fields;
}

// The fields of str_sep(): as fields_of() with one delimiter, except that an
// empty field after the last delimiter (or an empty string) gives no field.
std::vector<std::string_view> sep_fields(std::string_view src, char delim) {
  std::vector<std::string_view> fields = fields_of(src, std::string_view(&delim, 1));
  if (fields.back().empty()) fields.pop_back();
  return fields;
}

}  // namespace

int splitwhite(const char *src, int *ac, char ***av) {
  if (!ac || !av) return 0;
  *ac = 0;
  *av = nullptr;
  if (!src) return 1;
  std::vector<std::string_view> words;
  const std::string_view s(src);
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t begin = s.find_first_not_of(" \t", i);
    if (begin == std::string_view::npos) break;
    std::size_t end = s.find_first_of(" \t", begin);
    if (end == std::string_view::npos) end = s.size();
    words.push_back(s.substr(begin, end - begin));
    i = end;
  }
  if (words.empty()) return 1;
  char **list = pack_words(words, false);
  if (!list) return 0;
  *ac = static_cast<int>(words.size());
  *av = list;
  return 1;
}

int strsplit(const char *src, const char *splchs, int *ac, char ***av) {
  if (!ac || !av) return 0;
  *ac = 0;
  *av = nullptr;
  if (!src) return 1;
  const std::vector<std::string_view> fields = fields_of(src, splchs ? splchs : "");
  char **list = pack_words(fields, false);
  if (!list) return 0;
  *ac = static_cast<int>(fields.size());
  *av = list;
  return 1;
}

char **str_sep(const char *src, int delim) {
  if (!src || delim == 0) {
    error(A_INTERR, "str_sep", STR_SEP_001);
    return nullptr;
  }
  const std::vector<std::string_view> fields = sep_fields(src, static_cast<char>(delim));
  auto **list = static_cast<char **>(std::calloc(fields.size() + 1, sizeof(char *)));
  if (!list) {
    error(A_INTERR, "str_sep", STR_SEP_001);
    return nullptr;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    list[i] = static_cast<char *>(std::malloc(fields[i].size() + 1));
    if (!list[i]) {
      free_opts(list);
      error(A_INTERR, "str_sep", STR_SEP_001);
      return nullptr;
    }
    std::memcpy(list[i], fields[i].data(), fields[i].size());
    list[i][fields[i].size()] = '\0';
  }
  return list;
}

char **str_sep_single_free(const char *src, int delim) {
  if (!src || delim == 0) {
    error(A_INTERR, "str_sep", STR_SEP_001);
    return nullptr;
  }
  const std::vector<std::string_view> fields = sep_fields(src, static_cast<char>(delim));
  if (fields.empty()) {
    auto **list = static_cast<char **>(std::calloc(1, sizeof(char *)));
    if (!list) error(A_INTERR, "str_sep", STR_SEP_001);
    return list;
  }
  char **list = pack_words(fields, true);
  if (!list) error(A_INTERR, "str_sep", STR_SEP_001);
  return list;
}

void free_opts(char **restricts) {
  if (!restricts) return;
  for (char **p = restricts; *p; ++p) std::free(*p);
  std::free(restricts);
}

status_t str_decompose(const char *input, char delim, char *dest1, ...) {
  if (!input) {
    error(A_INTERR, "str_decompose", "argument input to str_decompose is a null pointer");
    return ERROR;
  }
  std::vector<std::string_view> fields;
  try {
    fields = fields_of(input, std::string_view(&delim, 1));
  } catch (const std::bad_alloc &) {
    error(A_INTERR, "str_decompose", STR_DECOMPOSE_001);
    return ERROR;
  }
  std::va_list ap;
  va_start(ap, dest1);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    char *dest = i == 0 ? dest1 : va_arg(ap, char *);
    if (!dest) continue;
    std::memcpy(dest, fields[i].data(), fields[i].size());
    dest[fields[i].size()] = '\0';
  }
  va_end(ap);
  return A_OK;
}
