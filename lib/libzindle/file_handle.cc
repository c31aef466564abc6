// File handles: creating, opening, mapping, unmapping and closing the
// file_info_t records through which the suite reaches its files.
//
// A mapping always covers the whole file from offset 0; a handle with an offset
// presents only the bytes after the first `offset` and undoes that presentation
// before unmapping, so the record always describes one real mapping.
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bounded_copy.h"
#include "file_info.h"
#include "lang_libzindle.h"
#include "zindle_error.h"

namespace {

// The stream mode of an open_file() mode code, null for an unknown code.
const char *stream_mode(int perms) {
  switch (perms) {
    case 0: return "r";
    case 1: return "w+";
    case 2: return "r+";
    case 8: return "a";
    default: return nullptr;
  }
}

bool name_is_terminated(const file_info_t *file) {
  return zindle::fixed_len(file->filename) < sizeof file->filename;
}

// The record's name for a report; a name that fills the whole array is cut by
// one character so that it is terminated.
const char *shown_name(file_info_t *file) {
  file->filename[sizeof file->filename - 1] = '\0';
  return file->filename;
}

// Shared by mmap_file() and mmap_file_private(); `function` names the reporter.
status_t map_whole_file(file_info_t *mapfile, int mode, int sharing, const char *function) {
  if (!mapfile) {
    error(A_INTERR, function, "argument mapfile to %s is a null pointer", function);
    return ERROR;
  }
  if (!mapfile->fp_or_dbm.fp) {
    error(A_INTERR, function, "argument mapfile -> fp_or_dbm.fp to %s is a null pointer", function);
    return ERROR;
  }
  struct stat st;
  if (::fstat(::fileno(mapfile->fp_or_dbm.fp), &st) == -1) {
    error(A_SYSERR, function, MMAP_FILE_003, shown_name(mapfile));
    return ERROR;
  }
  // Sizes are 32-bit in the suite; a larger file cannot be presented.
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > UINT32_MAX) {
    errno = EFBIG;
    error(A_SYSERR, function, MMAP_FILE_004, shown_name(mapfile));
    return ERROR;
  }
  const auto length = static_cast<std::size_t>(st.st_size);
  // An offset beyond the file would present bytes outside the mapping.
  if (mapfile->offset < -1 || (mapfile->offset >= 0 && static_cast<std::size_t>(mapfile->offset) > length)) {
    errno = EINVAL;
    error(A_SYSERR, function, MMAP_FILE_004, shown_name(mapfile));
    return ERROR;
  }
  const int prot = mode == 0 ? PROT_READ : PROT_READ | PROT_WRITE;
  void *base = ::mmap(nullptr, length, prot, sharing, ::fileno(mapfile->fp_or_dbm.fp), 0);
  if (base == MAP_FAILED) {
    error(A_SYSERR, function, MMAP_FILE_004, shown_name(mapfile));
    return ERROR;
  }
  mapfile->ptr = static_cast<char *>(base);
  mapfile->size = static_cast<u32>(length);
  if (mapfile->offset != -1) {
    mapfile->ptr += mapfile->offset;
    mapfile->size -= static_cast<u32>(mapfile->offset);
  }
  return A_OK;
}

}  // namespace

file_info_t *create_finfo(void) {
  auto *finfo = static_cast<file_info_t *>(std::calloc(1, sizeof(file_info_t)));
  if (!finfo) {
    error(A_INTERR, "create_finfo", CREATE_FINFO_001);
    return nullptr;
  }
  finfo->offset = -1;
  return finfo;
}

void destroy_finfo(file_info_t *finfo_ptr) { std::free(finfo_ptr); }

status_t open_file(file_info_t *file, int perms) {
  if (!file) {
    error(A_INTERR, "open_file", OPEN_FILE_001);
    return ERROR;
  }
  if (file->filename[0] == '\0' || !name_is_terminated(file)) {
    error(A_INTERR, "open_file", OPEN_FILE_002);
    return ERROR;
  }
  const char *mode = stream_mode(perms);
  if (!mode) {
    error(A_INTERR, "open_file", "Unknown open mode %d for file %s", perms, file->filename);
    return ERROR;
  }
  file->fp_or_dbm.fp = std::fopen(file->filename, mode);
  if (!file->fp_or_dbm.fp) {
    error(A_SYSERR, "open_file", OPEN_FILE_003, file->filename);
    return ERROR;
  }
  file->offset = -1;
  return A_OK;
}

status_t close_file(file_info_t *file) {
  if (!file) {
    error(A_INTERR, "close_file", "argument file to close_file is a null pointer");
    return ERROR;
  }
  if (file->ptr && munmap_file(file) == ERROR) return ERROR;
  if (file->fp_or_dbm.fp) {
    FILE *fp = file->fp_or_dbm.fp;
    // The stream is released by fclose() whether or not it reports an error, so
    // the handle forgets it in both cases.
    file->fp_or_dbm.fp = nullptr;
    file->offset = -1;
    if (std::fclose(fp) != 0) {
      error(A_SYSERR, "close_file", CLOSE_FILE_002, shown_name(file));
      return ERROR;
    }
  }
  file->offset = -1;
  file->fp_or_dbm.fp = nullptr;
  return A_OK;
}

status_t mmap_file(file_info_t *mapfile, int mode) {
  return map_whole_file(mapfile, mode, MAP_SHARED, "mmap_file");
}

status_t mmap_file_private(file_info_t *mapfile, int mode) {
  return map_whole_file(mapfile, mode, MAP_PRIVATE, "mmap_file_private");
}

status_t munmap_file(file_info_t *mapfile) {
  if (!mapfile) {
    error(A_INTERR, "munmap_file", "argument mapfile to munmap_file is a null pointer");
    return ERROR;
  }
  // A mapping whose offset hides all of it presents size 0 and is still mapped.
  const u32 hidden = mapfile->offset > 0 ? static_cast<u32>(mapfile->offset) : 0;
  if (mapfile->ptr && mapfile->size + hidden != 0) {
    if (hidden != 0) {
      mapfile->size += static_cast<u32>(mapfile->offset);
      mapfile->ptr -= mapfile->offset;
    }
    // From here on the record describes the whole mapping, so a later retry
    // does not undo the offset twice.
    mapfile->offset = -1;
    if (::munmap(mapfile->ptr, mapfile->size) == -1) {
      error(A_SYSERR, "munmap_file", MUNMAP_FILE_001, shown_name(mapfile));
      return ERROR;
    }
  } else {
    error(A_WARN, "munmap_file", MUNMAP_FILE_002, shown_name(mapfile));
  }
  mapfile->ptr = nullptr;
  mapfile->size = 0;
  mapfile->offset = -1;
  return A_OK;
}
