// The web-index database directory: its name, the names of stored site files, the host
// tables, and reading records of the stored files.
//
// Stored site file: full_site_entry_t records from offset 0, record n at n * 24, no header.
// Stored excerpt file: excerpt_t records from offset 0, record n at n * 640, no header.
// Both in the host's byte order; records are copied out with memcpy, never cast in place.
#include "wfiles_db.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#define DB_DBM_HSEARCH 1
#include <db.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "generation_pin.h"

namespace {

// Messages of the directory functions.
constexpr const char *SET_WFILES_DB_DIR_001 = "Can't access dirctory %s";
constexpr const char *SET_WFILES_DB_DIR_002 = "%s is not a directory";
constexpr const char *OPEN_WFILES_DB_001 = "can't access %s";
constexpr const char *OPEN_WFILES_DB_002 = "opening %s file";
constexpr const char *OPEN_WFILES_DB_003 = "error opening hashed host database %s";

constexpr std::size_t kPathSize = 256;
constexpr mode_t kFileMode = 0664;

char wfiles_dir[kPathSize] = "";       // the setting
char wfiles_dir_copy[kPathSize] = "";  // the copy handed out
char wfiles_name[kPathSize] = "";      // result of wfiles_db_filename

// snprintf into a fixed buffer; false (buffer emptied) when the text does not fit.
template <typename... Args>
bool format_path(char (&buf)[kPathSize], const char *fmt, Args... args) {
  const int n = std::snprintf(buf, sizeof buf, fmt, args...);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof buf) {
    buf[0] = '\0';
    return false;
  }
  return true;
}

char *copy_out() {
  std::memcpy(wfiles_dir_copy, wfiles_dir, sizeof wfiles_dir_copy);
  return wfiles_dir_copy;
}

// Gives `finfo` the table's name in the directory when it has none.
bool name_table(file_info_t *finfo, const char *table) {
  if (finfo->filename[0] != '\0') return true;
  const int n = std::snprintf(finfo->filename, sizeof finfo->filename, "%s/%s", wfiles_dir, table);
  return n > 0 && static_cast<std::size_t>(n) < sizeof finfo->filename;
}

status_t open_hash(file_info_t *finfo, const char *table, int mode) {
  if (!name_table(finfo, table)) return ERROR;
  if (mode == 0) {
    char dbfile[kPathSize + 8];
    std::snprintf(dbfile, sizeof dbfile, "%s.db", finfo->filename);
    if (access(dbfile, R_OK) != 0) {
      error(A_SYSERR, "open_wfiles_db", OPEN_WFILES_DB_001, dbfile);
      return ERROR;
    }
  }
  const int flags = mode == 0 ? O_RDONLY : (mode | O_CREAT);
  finfo->fp_or_dbm.dbm = dbm_open(finfo->filename, flags, kFileMode);
  if (finfo->fp_or_dbm.dbm == nullptr) {
    error(A_INTERR, "open_wfiles_db", OPEN_WFILES_DB_003, "host-hash");
    return ERROR;
  }
  return A_OK;
}

status_t open_plain(file_info_t *finfo, const char *table, int mode) {
  if (!name_table(finfo, table)) return ERROR;
  std::FILE *fp = nullptr;
  if (mode == 0) {
    if (access(finfo->filename, R_OK) != 0) {
      error(A_SYSERR, "open_wfiles_db", OPEN_WFILES_DB_001, finfo->filename);
      return ERROR;
    }
    fp = std::fopen(finfo->filename, "r");
  } else {
    const int fd = ::open(finfo->filename, O_RDWR | O_CREAT, kFileMode);
    if (fd >= 0) {
      fp = fdopen(fd, "r+");
      if (fp == nullptr) ::close(fd);
    }
  }
  if (fp == nullptr) {
    error(A_ERR, "open_wfiles_db", OPEN_WFILES_DB_002, finfo->filename);
    return ERROR;
  }
  finfo->fp_or_dbm.fp = fp;
  return A_OK;
}

void close_hash(file_info_t *finfo) {
  if (finfo == nullptr || finfo->fp_or_dbm.dbm == nullptr) return;
  dbm_close(finfo->fp_or_dbm.dbm);
  finfo->fp_or_dbm.dbm = nullptr;
}

void close_plain(file_info_t *finfo) {
  if (finfo == nullptr || finfo->fp_or_dbm.fp == nullptr) return;
  std::fclose(finfo->fp_or_dbm.fp);
  finfo->fp_or_dbm.fp = nullptr;
}

}  // namespace

char *set_wfiles_db_dir(const char *dir) {
  if (dir == nullptr) return copy_out();
  if (dir[0] == '\0') {
    // The loader switches the directory as a whole: read the generation it names now.
    const std::string link = std::string(get_master_db_dir()) + "/vidodeza_db";
    format_path(wfiles_dir, "%s", pin_generation(link).c_str());
  } else {
    format_path(wfiles_dir, "%s", dir);
  }
  struct stat st;
  if (stat(wfiles_dir, &st) != 0) {
    error(A_SYSERR, "set_wfiles_db_dir", SET_WFILES_DB_DIR_001, wfiles_dir);
    return nullptr;
  }
  if (!S_ISDIR(st.st_mode)) {
    error(A_ERR, "set_wfiles_db_dir", SET_WFILES_DB_DIR_002, wfiles_dir);
    return nullptr;
  }
  return copy_out();
}

char *get_wfiles_db_dir(void) { return set_wfiles_db_dir(nullptr); }

char *wfiles_db_filename(const char *filename, int port) {
  if (filename == nullptr) return nullptr;
  return format_path(wfiles_name, "%s", wfiles_db_path(wfiles_dir, filename, port).c_str()) ? wfiles_name : nullptr;
}

std::string wfiles_db_path(const std::string &dir, const char *filename, int port) {
  std::string path = dir + "/" + filename;
  if (port > 0) path += ":" + std::to_string(port);
  return path;
}

status_t open_wfiles_db(file_info_t *host_hash_finfo, file_info_t *host_finfo,
                        file_info_t *sel_finfo, file_info_t *sel_hash_finfo, int mode) {
  if (host_hash_finfo != nullptr && open_hash(host_hash_finfo, "host-hash", mode) != A_OK)
    return ERROR;
  if (host_finfo != nullptr && open_plain(host_finfo, "host-list", mode) != A_OK) return ERROR;
  if (sel_finfo != nullptr && open_plain(sel_finfo, "sel-list", mode) != A_OK) return ERROR;
  if (sel_hash_finfo != nullptr && open_hash(sel_hash_finfo, "sel-hash", mode) != A_OK)
    return ERROR;
  return A_OK;
}

status_t close_wfiles_db(file_info_t *host_hash_finfo, file_info_t *host_finfo,
                         file_info_t *sel_finfo, file_info_t *sel_hash_finfo) {
  close_hash(host_hash_finfo);
  close_plain(host_finfo);
  close_plain(sel_finfo);
  close_hash(sel_hash_finfo);
  return A_OK;
}
