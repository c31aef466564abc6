// The suite's home directory, the master database directory and the host name.
//
// Each setting is a process-wide path, empty until set. A setter keeps the new
// path even when its check fails, so later getters show what was asked for.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bounded_copy.h"
#include "directory_check.h"
#include "lang_libzindle.h"
#include "unique_file.h"
#include "zindle_dirs.h"
#include "zindle_error.h"

namespace {

// Filled by the first get_zindle_home call and returned unchanged after that, even if ZIND_USER
// changes.
pathname_t zindle_home = {0};
pathname_t master_db_dir = {0};
// The getter copies the setting here, so callers may write into what they get without changing
// master_db_dir.
pathname_t master_db_copy = {0};
// Holds the result of master_db_filename; each call overwrites it.
pathname_t master_filename = {0};
pathname_t hostname_buffer = {0};

}  // namespace

namespace zindle {

directory_status check_directory(const char *path) {
  struct stat st;
  // stat follows symbolic links. On failure errno is left set for the system-call report.
  if (::stat(path, &st) == -1) return directory_status::no_access;
  return S_ISDIR(st.st_mode) ? directory_status::ok : directory_status::not_directory;
}

}  // namespace zindle

char *get_zindle_home(void) {
  if (zindle_home[0] != '\0') return zindle_home;
  const char *user = std::getenv("ZIND_USER");
  if (!user) user = "zindle";
  const passwd *pw = ::getpwnam(user);
  // A home too long for the suite's paths is treated like a missing user.
  if (!pw || !pw->pw_dir || !zindle::copy_cut(zindle_home, pw->pw_dir)) zindle::copy_cut(zindle_home, ".");
  return zindle_home;
}

char *set_master_db_dir(const char *dir) {
  // A null argument turns this into a getter that copies the whole current setting into
  // master_db_copy.
  if (!dir) {
    std::memcpy(master_db_copy, master_db_dir, sizeof master_db_dir);
    return master_db_copy;
  }
  bool fits;
  if (dir[0] == '\0') {
    // snprintf returns the length it wanted to write, so a value below the buffer size means all
    // of "<home>/db" fit.
    fits = std::snprintf(master_db_dir, sizeof master_db_dir, "%s/%s", get_zindle_home(), "db") <
           static_cast<int>(sizeof master_db_dir);
  } else {
    fits = zindle::copy_cut(master_db_dir, dir);
  }
  if (!fits) {
    // Setting errno lets the system-call report name the length as the cause.
    errno = ENAMETOOLONG;
    error(A_SYSERR, "set_master_db_dir", SET_MASTER_DB_DIR_001, master_db_dir);
    return nullptr;
  }
  switch (zindle::check_directory(master_db_dir)) {
    case zindle::directory_status::no_access:
      error(A_SYSERR, "set_master_db_dir", SET_MASTER_DB_DIR_001, master_db_dir);
      return nullptr;
    case zindle::directory_status::not_directory:
      error(A_ERR, "set_master_db_dir", SET_MASTER_DB_DIR_002, master_db_dir);
      return nullptr;
    case zindle::directory_status::ok:
      break;
  }
  return master_db_dir;
}

char *get_master_db_dir(void) { return set_master_db_dir(nullptr); }

char *master_db_filename(const char *filename) {
  if (!filename ||
      std::snprintf(master_filename, sizeof master_filename, "%s/%s", master_db_dir, filename) >=
          static_cast<int>(sizeof master_filename)) {
    error(A_ERR, "master_db_filename", "File name %s/%s is too long", master_db_dir, filename ? filename : "");
    return nullptr;
  }
  return master_filename;
}

char *get_zindle_hostname(char *host_string, int stringlen) {
  // Without a caller buffer, the internal one is used at its full size. A caller length of 0 or
  // less gives room 0 and a null result before anything is written.
  char *result = host_string ? host_string : hostname_buffer;
  const std::size_t room = host_string ? (stringlen > 0 ? static_cast<std::size_t>(stringlen) : 0)
                                       : sizeof hostname_buffer;
  if (room == 0) return nullptr;
  // The buffer is cleared first, so each later failure leaves an empty string in it.
  result[0] = '\0';

  pathname_t path;
  // A home path too long for the buffer, or a file that cannot be read, falls through to the
  // system host name.
  if (std::snprintf(path, sizeof path, "%s/%s/%s", get_zindle_home(), "etc", "zindle.hostname") <
          static_cast<int>(sizeof path) &&
      ::access(path, R_OK) == 0) {
    unique_file fp(std::fopen(path, "r"));
    // Once the file is readable, a failure to open it gives null rather than the fallback.
    if (!fp) return nullptr;
    char line[1024];
    while (std::fgets(line, sizeof line, fp.get())) {
      line[std::strcspn(line, "#")] = '\0';
      const char *word = line + std::strspn(line, " \t\r\n");
      const std::size_t len = std::strcspn(word, " \t\r\n");
      if (len == 0) continue;
      // A first word that does not fit fails at once, and later words are not tried; 18 characters
      // need room 19.
      if (len >= room) return nullptr;
      std::memcpy(result, word, len);
      result[len] = '\0';
      return result;
    }
    // A file holding only comments or blank lines gives null, not the system name.
    return nullptr;
  }
  char name[256];
  if (::gethostname(name, sizeof name) != 0) return nullptr;
  // gethostname need not terminate a name it had to cut, so the last byte is forced to NUL.
  name[sizeof name - 1] = '\0';
  if (std::strlen(name) >= room) return nullptr;
  std::memcpy(result, name, std::strlen(name) + 1);
  return result;
}
