// The host database directory setting: MASTER/./host_db unless set otherwise.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bounded_copy.h"
#include "directory_check.h"
#include "host_db_dir.h"
#include "lang_hostdb.h"
#include "zindle.h"

namespace {

// The setting starts empty until set_host_db_dir() stores a path.
pathname_t host_db_dir_setting = {0};
// host_db_filename() returns this buffer, so each call overwrites the previous result.
pathname_t host_filename = {0};

}  // namespace

char *set_host_db_dir(const char *host_db_dir) {
  if (!host_db_dir) {
    // With a null argument the caller gets a heap copy that it must free; host_db_filename()
    // relies on this.
    char *copy = ::strdup(host_db_dir_setting);
    if (!copy) error(A_SYSERR, "set_host_db_dir", SET_HOST_DB_DIR_001);
    return copy;
  }
  bool fits;
  if (host_db_dir[0] == '\0') {
    // The empty argument yields the master directory followed by "/./host_db". A result of the
    // buffer's size or more means the path was truncated.
    fits = std::snprintf(host_db_dir_setting, sizeof host_db_dir_setting, "%s/%s%s", get_master_db_dir(),
                         "./host", "_db") < static_cast<int>(sizeof host_db_dir_setting);
  } else {
    fits = zindle::copy_cut(host_db_dir_setting, host_db_dir);
  }
  if (!fits) {
    // ENAMETOOLONG is set for the system-error report. The setting keeps whatever was written and
    // is not restored.
    errno = ENAMETOOLONG;
    error(A_SYSERR, "set_host_db_dir", SET_HOST_DB_DIR_002, host_db_dir_setting);
    return nullptr;
  }
  // A failed check returns null, but the setting already holds the new path, so later
  // get_host_db_dir() calls return it.
  switch (zindle::check_directory(host_db_dir_setting)) {
    case zindle::directory_status::no_access:
      error(A_SYSERR, "set_host_db_dir", SET_HOST_DB_DIR_002, host_db_dir_setting);
      return nullptr;
    case zindle::directory_status::not_directory:
      error(A_ERR, "set_host_db_dir", SET_HOST_DB_DIR_003, host_db_dir_setting);
      return nullptr;
    case zindle::directory_status::ok:
      break;
  }
  return host_db_dir_setting;
}

char *get_host_db_dir(void) { return set_host_db_dir(nullptr); }

char *host_db_filename(const char *filename) {
  char *dir = get_host_db_dir();
  if (!dir) return nullptr;
  // A null filename is formatted as empty so snprintf gets a valid string, and it is still
  // rejected below.
  const int n = std::snprintf(host_filename, sizeof host_filename, "%s/%s", dir, filename ? filename : "");
  // dir is the heap copy from get_host_db_dir(), so the error message below reads
  // host_db_dir_setting instead.
  std::free(dir);
  if (!filename || n >= static_cast<int>(sizeof host_filename)) {
    error(A_ERR, "host_db_filename", "File name %s/%s is too long", host_db_dir_setting, filename ? filename : "");
    // Clearing the buffer keeps a truncated path from being left in it.
    host_filename[0] = '\0';
    return nullptr;
  }
  return host_filename;
}
