// The split and type files of a database directory, and the existence test.
//
//   Stridx.Split  one line: the split, zero-padded to at least 10 digits ("%010ld\n")
//   Stridx.Type   one line: "chars" or "words" ("%s\n")
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "stridx_internal.h"
#include "stridx_report.h"
#include "unique_file.h"

namespace {

// Deleter for the unique_ptr below, so that paths built by _zindMakePath, which are allocated with
// malloc, are released with free on every return path.
struct path_free {
  void operator()(char* p) const { std::free(p); }
};

// The read loop and the write index this only by a type already limited to the range
// STRIDX_CHARS..STRIDX_WORDS, so the null entry 0 is never compared or printed.
constexpr const char* kTypeWords[] = {nullptr, "chars", "words"};

}  // namespace

// fscanf skips the zero padding and stops at the newline, so "0000012345\n" gives a split of
// 12345. h->split changes only on success; on any failure it keeps its old value and 0 is
// returned.
int _zindReadSplit(zind_stridx_handle* h) {
  char* raw = _zindMakePath(h->dbdir, "/", kSplitFile);
  if (raw == nullptr) {
    zind::report("read_split", "cann't build path to split file.\n");
    return 0;
  }
  std::unique_ptr<char, path_free> path(raw);
  std::FILE* f = std::fopen(path.get(), "r");
  if (f == nullptr) {
    zind::report_sys("read_split", "fopen", "can't open `%s': ", path.get());
    return 0;
  }
  unique_file fp(f);
  long split = -1;
  // An empty or non-numeric file makes fscanf return EOF or 0. The perror line is added only when
  // the stream itself has a read error.
  if (std::fscanf(f, "%ld", &split) != 1) {
    zind::report("read_split", "error reading split from `%s'.\n", path.get());
    if (std::ferror(f)) std::perror("fscanf");
    return 0;
  }
  // A split below 1 names no position after the leading separator: the file is garbled.
  if (split < 1) {
    zind::report("read_split", "error reading split from `%s'.\n", path.get());
    return 0;
  }
  h->split = split;
  return 1;
}

// Mode "w" truncates the file, so a shorter value leaves no old digits behind. With "%010ld", a
// split of 1 is written as "0000000001\n", and 12345678901 is written as its full 11 digits.
int _zindWriteSplit(zind_stridx_handle* h) {
  char* raw = _zindMakePath(h->dbdir, "/", kSplitFile);
  if (raw == nullptr) {
    zind::report("write_split", "can't build path to split file.\n");
    return 0;
  }
  std::unique_ptr<char, path_free> path(raw);
  std::FILE* f = std::fopen(path.get(), "w");
  if (f == nullptr) {
    zind::report_sys("write_split", "fopen", "can't open `%s' with mode `%s': ", path.get(), "w");
    return 0;
  }
  unique_file fp(f);
  // Both the print and the flush must succeed before the close is tried.
  const bool ok = std::fprintf(f, "%010ld\n", h->split) >= 0 && std::fflush(f) == 0;
  if (!ok) zind::report_sys("write_split", "fprintf or fflush", "error writing split: \n");
  // A failed close also makes the call fail, but it is reported only when the write itself
  // succeeded, so one failure gives one message.
  if (!close_file_checked(fp) && ok) {
    zind::report_sys("write_split", "fprintf or fflush", "error writing split: \n");
    return 0;
  }
  return ok ? 1 : 0;
}

// Only the first line is read, at most 49 bytes, and its newline is stripped. A trailing space or
// a different case then fails to match, and h->idxType is set to 0.
int _zindReadType(zind_stridx_handle* h) {
  char* raw = _zindMakePath(h->dbdir, "/", kTypeFile);
  if (raw == nullptr) {
    zind::report("read_type", "can't build path to type file.\n");
    return 0;
  }
  std::unique_ptr<char, path_free> path(raw);
  std::FILE* f = std::fopen(path.get(), "r");
  if (f == nullptr) {
    zind::report_sys("read_type", "fopen", "can't open `%s': ", path.get());
    return 0;
  }
  unique_file fp(f);
  char line[50];
  if (std::fgets(line, sizeof line, f) == nullptr) {
    if (std::ferror(f)) {
      zind::report_sys("read_type", "fgets", "error reading index type from `%s': ", path.get());
    } else {
      zind::report("read_type", "error reading index type from `%s': ", path.get());
      std::fputs("unexpected end of file.\n", stderr);
    }
    return 0;
  }
  // A line longer than the buffer is read only in part and has no newline here, so it matches no
  // type word.
  if (char* nl = std::strchr(line, '\n')) *nl = '\0';
  for (int type = STRIDX_CHARS; type <= STRIDX_WORDS; ++type) {
    if (std::strcmp(line, kTypeWords[type]) == 0) {
      h->idxType = type;
      return 1;
    }
  }
  h->idxType = 0;
  zind::report("read_type", "unknown type, `%s', in index type file.\n", line);
  return 0;
}

int _zindWriteType(zind_stridx_handle* h) {
  char* raw = _zindMakePath(h->dbdir, "/", kTypeFile);
  if (raw == nullptr) {
    zind::report("write_type", "can't build path to type file.\n");
    return 0;
  }
  std::unique_ptr<char, path_free> path(raw);
  // The type is checked before fopen, so an invalid type leaves any existing Stridx.Type unchanged
  // instead of truncating it.
  if (h->idxType != STRIDX_CHARS && h->idxType != STRIDX_WORDS) {
    zind::report("write_type", "unknown index type (%d).\n", h->idxType);
    return 0;
  }
  std::FILE* f = std::fopen(path.get(), "w");
  if (f == nullptr) {
    zind::report_sys("write_type", "fopen", "can't open `%s' with mode `%s': ", path.get(), "w");
    return 0;
  }
  unique_file fp(f);
  const bool ok = std::fprintf(f, "%s\n", kTypeWords[h->idxType]) >= 0 && std::fflush(f) == 0;
  if (!ok) zind::report_sys("write_type", "fprintf or fflush", "error writing type: \n");
  if (!close_file_checked(fp) && ok) {
    zind::report_sys("write_type", "fprintf or fflush", "error writing type: \n");
    return 0;
  }
  return ok ? 1 : 0;
}

namespace {

// 1 present, 0 absent, -1 state unknown (reported).
int fileExists(const char* dir, const char* file) {
  // Only ENOENT counts as absent. Any other stat failure, such as a denied search permission,
  // gives -1, because the file may still be there.
  char* path = _zindMakePath(dir, "/", file);
  if (path == nullptr) {
    zind::report("fileExists", "can't make file path.\n");
    return -1;
  }
  struct stat st;
  const int rc = ::stat(path, &st);
  std::free(path);
  if (rc == 0) return 1;
  if (errno == ENOENT) return 0;
  zind::report_sys("fileExists", "stat", "can't get information about `%s/%s': ", dir, file);
  return -1;
}

}  // namespace

// *ans is 1 when the strings, split and type files all exist, 0 when none do, and -1 for a mix;
// for example, strings and type present with split missing gives 2, so -1. *ans is set only when
// the call returns 1. The index files are not checked, so a database that was created but never
// built counts as present.
int zindStridxExists(const char* dbdir, int* ans) {
  int present = 0;
  const char* files[] = {kStringsFile, kSplitFile, kTypeFile};
  for (const char* file : files) {
    const int r = fileExists(dbdir, file);
    if (r < 0) {
      zind::report("zindStridxExists", "can't get information on necessary files.\n");
      return 0;
    }
    present += r;
  }
  *ans = present == 3 ? 1 : present == 0 ? 0 : -1;
  return 1;
}
