// Directory listings by suffix or prefix, and the last component of a path.
//
// A listing is handed to the caller as a null-terminated array of separately
// allocated names (malloc), in the order in which the directory returns them.
#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "file_info.h"
#include "lang_libzindle.h"
#include "string_utils.h"
#include "zindle_error.h"

namespace {

struct dir_closer {
  void operator()(DIR *dir) const { ::closedir(dir); }
};

// How a listing chooses its names.
enum class match_kind { suffix, prefix };

bool name_matches(const char *name, const char *pattern, match_kind kind) {
  if (!pattern) return true;
  const std::size_t len = std::strlen(pattern);
  if (kind == match_kind::prefix) return std::strncmp(name, pattern, len) == 0;
  // Backward comparison over the pattern's length: every name that ends with
  // the suffix is taken, and so is a name that is itself a final part of the
  // suffix (except the one exactly one character shorter).
  return strrncmp(pattern, name, static_cast<int>(len)) == 0;
}

status_t list_directory(const char *function, const char *dir_name, char ***file_list, const char *pattern,
                        int *count, match_kind kind) {
  if (!dir_name || !file_list || !count) {
    error(A_INTERR, function, "argument %s to %s is a null pointer",
          !dir_name ? "tmp_dir" : !file_list ? "file_list" : "count", function);
    return ERROR;
  }
  std::unique_ptr<DIR, dir_closer> dir(::opendir(dir_name));
  if (!dir) {
    error(A_SYSERR, function, GET_FILE_LIST_001, dir_name);
    return ERROR;
  }
  std::vector<std::string> names;
  while (const dirent *entry = ::readdir(dir.get())) {
    if (name_matches(entry->d_name, pattern, kind)) names.emplace_back(entry->d_name);
  }
  // The array is allocated in steps of 100 pointers, with room for the final
  // null pointer.
  const std::size_t capacity = (names.size() / 100 + 1) * 100;
  auto **list = static_cast<char **>(std::calloc(capacity, sizeof(char *)));
  if (!list) {
    error(A_INTERR, function, GET_FILE_LIST_002);
    return ERROR;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    list[i] = ::strdup(names[i].c_str());
    if (!list[i]) {
      for (std::size_t j = 0; j < i; ++j) std::free(list[j]);
      std::free(list);
      error(A_SYSERR, function, GET_FILE_LIST_003);
      return ERROR;
    }
  }
  list[names.size()] = nullptr;
  DIR *raw = dir.release();
  if (::closedir(raw) == -1) error(A_SYSWARN, function, GET_FILE_LIST_004, dir_name);
  *count = static_cast<int>(names.size());
  *file_list = list;
  return A_OK;
}

}  // namespace

char *tail(char *path) {
  if (!path) return nullptr;
  char *slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

const char *tail(const char *path) {
  if (!path) return nullptr;
  const char *slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

status_t get_file_list(const char *tmp_dir, char ***file_list, const char *suffix, int *count) {
  return list_directory("get_file_list", tmp_dir, file_list, suffix, count, match_kind::suffix);
}

status_t get_pre_file_list(const char *tmp_dir, char ***file_list, const char *prefix, int *count) {
  return list_directory("get_pre_file_list", tmp_dir, file_list, prefix, count, match_kind::prefix);
}
