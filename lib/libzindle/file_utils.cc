// File utilities of the driver: temporary names, a database's default port,
// copying between streams and removing lock files.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "file_info.h"
#include "lang_libzindle.h"
#include "zindle_dirs.h"
#include "zindle_error.h"

namespace {

constexpr int kCopyChunk = 65536;  // one read and one write for most web pages
constexpr int kTmpNameTries = 1000;

// Six characters from [0-9A-Za-z] for a temporary name.
void random_tag(char *out) {
  static constexpr char kChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  static std::mt19937_64 engine{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kChars) - 2);
  for (int i = 0; i < 6; ++i) out[i] = kChars[pick(engine)];
  out[6] = '\0';
}

bool is_directory(const char *path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

char *get_tmp_filename(const char *tmp_dir) {
  static pathname_t name_buffer;
  pathname_t dir;
  if (tmp_dir && tmp_dir[0] != '\0') {
    std::snprintf(dir, sizeof dir, "%s", tmp_dir);
    if (std::strlen(tmp_dir) >= sizeof dir) dir[0] = '\0';
  } else if (std::snprintf(dir, sizeof dir, "%s/%s", get_master_db_dir(), "tmp") >= static_cast<int>(sizeof dir)) {
    dir[0] = '\0';
  }
  // The name is made here rather than by the C library's tempnam(), which
  // prefers $TMPDIR and silently falls back to /tmp when the directory is
  // missing; the name must lie in the directory asked for.
  if (dir[0] != '\0' && is_directory(dir)) {
    for (int attempt = 0; attempt < kTmpNameTries; ++attempt) {
      char tag[7];
      random_tag(tag);
      pathname_t candidate;
      if (std::snprintf(candidate, sizeof candidate, "%s/ainput_%s", dir, tag) >= static_cast<int>(sizeof candidate))
        break;
      struct stat st;
      if (::lstat(candidate, &st) == -1 && errno == ENOENT) {
        std::memcpy(name_buffer, candidate, sizeof candidate);
        return name_buffer;
      }
    }
  }
  error(A_INTERR, "get_tmp_filename", "can't allocate temporary filename in directory %s", "tmp");
  return nullptr;
}

status_t get_port(const char *acc, const char *db, int *port) {
  if (!db) {
    error(A_ERR, "get_port", "Unspecified database name");
    return ERROR;
  }
  if (!port) {
    error(A_INTERR, "get_port", "argument port to get_port is a null pointer");
    return ERROR;
  }
  if (std::strcmp(db, "anonftp") == 0) {
    *port = 21;
    return A_OK;
  }
  long number = 0;
  if (acc) {
    const char *token = acc + std::strspn(acc, ":");
    if (*token != '\0') {
      errno = 0;
      number = std::strtol(token, nullptr, 10);
      // A number that does not fit an int reads as none.
      if (errno == ERANGE || number > INT_MAX || number < INT_MIN) number = 0;
    }
  }
  if (number != 0) {
    *port = static_cast<int>(number);
    return A_OK;
  }
  if (std::strcmp(db, "vidodeza") == 0) {
    *port = 80;
    return A_OK;
  }
  error(A_ERR, "get_port", "The database %s has no default port value", db);
  return ERROR;
}

status_t zindle_fpcopy(FILE *infp, FILE *outfp, int size) {
  if (!infp || !outfp) {
    error(A_INTERR, "zindle_fpcopy", "argument %s to zindle_fpcopy is a null pointer", !infp ? "infp" : "outfp");
    return ERROR;
  }
  if (size < -1) {
    error(A_ERR, "zindle_fpcopy", "Invalid copy size %d", size);
    return ERROR;
  }
  char buffer[kCopyChunk];
  long copied = 0;
  while (size == -1 || copied < size) {
    std::size_t chunk = kCopyChunk;
    if (size != -1 && size - copied < kCopyChunk) chunk = static_cast<std::size_t>(size - copied);
    const std::size_t got = std::fread(buffer, 1, chunk, infp);
    if (size == -1) {
      if (got == 0) {
        if (std::ferror(infp)) {
          error(A_ERR, "zindle_fpcopy", "Problem reading from input file, errno = %d", errno);
          return ERROR;
        }
        return A_OK;
      }
    } else if (got < chunk) {
      // Copy what there was before reporting the short input.
      if (got != 0) std::fwrite(buffer, 1, got, outfp);
      error(A_ERR, "zindle_fpcopy", "Problem reading from input file, errno = %d", errno);
      return ERROR;
    }
    if (std::fwrite(buffer, 1, got, outfp) != got) {
      error(A_ERR, "zindle_fpcopy", "Problem writing to output file, errno = %d", errno);
      return ERROR;
    }
    copied += static_cast<long>(got);
  }
  return A_OK;
}

status_t unlock_db(const char *lock_file) {
  if (!lock_file || ::unlink(lock_file) == -1) {
    error(A_ERR, "unlock_db", UNLOCK_DB_001, lock_file ? lock_file : "");
    return ERROR;
  }
  return A_OK;
}
