// The options file HOME/etc/options.cf: one "NAME TYPE PATH" line per option.
//
// The table is loaded on the first lookup and kept for the rest of the run. Lines
// are read 98 characters at a time (a longer line is read in pieces, each taken
// as a line); words longer than their fields are cut to fit. Lines without any
// word are skipped like comments.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bounded_copy.h"
#include "file_info.h"
#include "options_file.h"
#include "string_utils.h"
#include "zindle_dirs.h"
#include "zindle_error.h"

namespace {

// The table grows by this many entries whenever it is full, so its capacity is always a multiple
// of ten; the eleventh option line, for example, grows it from 10 to 20 entries.
constexpr int kGrowStep = 10;

// The process-wide table: handle, entries, count and capacity.
file_info_t *option = nullptr;
// Grown with realloc by read_options and kept for the whole run; it is freed only when a later
// growth fails.
option_t *option_list = nullptr;
int option_num = 0;
int option_max = 0;

// The handle is stored before the file is opened, so a failed open or read is not retried: later
// lookups see a non-null handle and search whatever was loaded. Only a failed create_finfo leaves
// the handle null, and the next lookup then tries again. The status of read_options is ignored, so
// entries read before an error stay usable.
void load_options() {
  option = create_finfo();
  if (!option) return;
  if (open_option_file(option, "options") == ERROR) return;
  (void)read_options(option, &option_list, &option_num, &option_max);
  close_option_file(option);
}

}  // namespace

status_t open_option_file(file_info_t *option_file, const char *name) {
  if (!option_file) {
    error(A_INTERR, "open_option_file", "argument option to open_option_file is a null pointer");
    return ERROR;
  }
  // The name HOME/etc/NAME.cf is built only when the record has none yet, so a name set beforehand
  // is opened as it stands. A name that does not fit is reported and then cleared.
  if (option_file->filename[0] == '\0' &&
      std::snprintf(option_file->filename, sizeof option_file->filename, "%s/%s/%s%s", get_zindle_home(), "etc",
                    name ? name : "", ".cf") >= static_cast<int>(sizeof option_file->filename)) {
    error(A_ERR, "open_option_file", "Unable to open option file: %s", option_file->filename);
    option_file->filename[0] = '\0';
    return ERROR;
  }
  if (open_file(option_file, 0) == ERROR) {
    error(A_ERR, "open_option_file", "Unable to open option file: %s", option_file->filename);
    return ERROR;
  }
  return A_OK;
}

status_t read_options(file_info_t *option_file, option_t **list, int *num, int *max) {
  if (!option_file || !option_file->fp_or_dbm.fp || !list || !num || !max) {
    error(A_INTERR, "read_options", "argument to read_options is a null pointer");
    return ERROR;
  }
  // With 99 bytes, fgets takes at most 98 characters per call.
  char line[99];
  while (std::fgets(line, sizeof line, option_file->fp_or_dbm.fp)) {
    line[std::strcspn(line, "\n")] = '\0';
    int ac = 0;
    char **av = nullptr;
    if (!splitwhite(line, &ac, &av)) {
      error(A_ERR, "read_options", "Unable to process line: %s", line);
      return ERROR;
    }
    // Blank lines and lines whose first word starts with '#' are skipped.
    if (ac == 0 || av[0][0] == '#') {
      std::free(av);
      continue;
    }
    // Reading stops at the first line that does not have exactly three words; entries already read
    // are kept.
    if (ac != 3) {
      std::free(av);
      error(A_ERR, "read_options", "Wrong number (%d) of items on line: %s", ac, line);
      return ERROR;
    }
    if (*num >= *max) {
      const int grown = *max + kGrowStep;
      auto *bigger = static_cast<option_t *>(std::realloc(*list, static_cast<std::size_t>(grown) * sizeof(option_t)));
      if (!bigger) {
        std::free(av);
        // A failed first allocation leaves the list as it was. A failure after earlier growth
        // frees the whole table and resets the counts, so the caller sees an empty table.
        if (*max == 0) {
          error(A_ERR, "find_option", "Unable to allocate memory");
        } else {
          std::free(*list);
          *list = nullptr;
          *num = 0;
          *max = 0;
          error(A_ERR, "find_option", "Unable to allocate more memory");
        }
        return ERROR;
      }
      *list = bigger;
      *max = grown;
    }
    option_t &entry = (*list)[*num];
    zindle::copy_cut(entry.name, av[0]);
    zindle::copy_cut(entry.type, av[1]);
    zindle::copy_cut(entry.path, av[2]);
    ++*num;
    std::free(av);
  }
  return A_OK;
}

status_t close_option_file(file_info_t *option_file) { return close_file(option_file); }

status_t get_option_path(const char *name, const char *type, char *path) {
  // The table is loaded before the arguments are checked, so even a call with null arguments loads
  // it.
  if (!option) load_options();
  if (!name || !type || !path) return ERROR;
  for (int i = 0; i < option_num; ++i) {
    // Both names and types are compared without regard to case, and the first matching entry wins
    // over any later duplicates.
    if (::strcasecmp(option_list[i].name, name) == 0 && ::strcasecmp(option_list[i].type, type) == 0) {
      // The whole path field is copied, so the caller's buffer must hold the field's full size.
      std::memcpy(path, option_list[i].path, sizeof option_list[i].path);
      return A_OK;
    }
  }
  return ERROR;
}

// Counts entries with this name whatever their type; the count is 0 for a null name or an empty
// table.
int get_option_list(const char *name) {
  if (!option) load_options();
  int count = 0;
  for (int i = 0; name && i < option_num; ++i) {
    if (::strcasecmp(option_list[i].name, name) == 0) ++count;
  }
  return count;
}
