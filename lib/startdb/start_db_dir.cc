// The start database directory setting: MASTER/DB_db/./start_db unless set
// otherwise, where DB is the name of the database it belongs to.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bounded_copy.h"
#include "directory_check.h"
#include "generation_pin.h"
#include "lang_startdb.h"
#include "start_db_dir.h"
#include "zindle.h"

namespace {

pathname_t start_db_dir_setting = {0};
pathname_t start_filename = {0};

}  // namespace

char *set_start_db_dir(const char *start_db_dir, const char *db_dir) {
  if (!start_db_dir) {
    char *copy = ::strdup(start_db_dir_setting);
    if (!copy) error(A_SYSERR, "set_start_db_dir", SET_START_DB_DIR_001);
    return copy;
  }
  bool fits;
  if (start_db_dir[0] == '\0') {
    // The database directory is switched as a whole by the loader: the start database is read
    // from the generation that the rest of the database is read from.
    const std::string db = pin_generation(std::string(get_master_db_dir()) + "/" + (db_dir ? db_dir : "") + "_db");
    fits = std::snprintf(start_db_dir_setting, sizeof start_db_dir_setting, "%s/%s%s", db.c_str(), "./start", "_db") <
           static_cast<int>(sizeof start_db_dir_setting);
  } else {
    fits = zindle::copy_cut(start_db_dir_setting, start_db_dir);
  }
  if (!fits) {
    errno = ENAMETOOLONG;
    error(A_SYSERR, "set_start_db_dir", SET_START_DB_DIR_002, start_db_dir_setting);
    return nullptr;
  }
  switch (zindle::check_directory(start_db_dir_setting)) {
    case zindle::directory_status::no_access:
      error(A_SYSERR, "set_start_db_dir", SET_START_DB_DIR_002, start_db_dir_setting);
      return nullptr;
    case zindle::directory_status::not_directory:
      error(A_ERR, "set_start_db_dir", SET_START_DB_DIR_003, start_db_dir_setting);
      return nullptr;
    case zindle::directory_status::ok:
      break;
  }
  return start_db_dir_setting;
}

char *get_start_db_dir(void) { return set_start_db_dir(nullptr, nullptr); }

char *start_db_filename(const char *filename) {
  char *dir = get_start_db_dir();
  if (!dir) return nullptr;
  const int n = std::snprintf(start_filename, sizeof start_filename, "%s/%s", dir, filename ? filename : "");
  std::free(dir);
  if (!filename || n >= static_cast<int>(sizeof start_filename)) {
    error(A_ERR, "start_db_filename", "File name %s/%s is too long", start_db_dir_setting,
          filename ? filename : "");
    start_filename[0] = '\0';
    return nullptr;
  }
  return start_filename;
}
