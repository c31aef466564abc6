// Copying one page out of the raw site file, decompressing it, and extracting it.
#include "parse_rec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>

#include "eintr.h"
#include "excerpt_extract.h"
#include "keyword_extract.h"
#include "lang_parsers.h"
#include "parse_globals.h"

namespace {

constexpr int kNameTries = 100;
// A plain page up to this size is read into memory where it lies in the raw site file and
// extracted from there; a larger one goes through a temporary file like a compressed page, so
// that memory stays bounded whatever the page.
constexpr std::size_t kMemoryPageMax = std::size_t{16} << 20;
constexpr size_t kNameSize = 256;
// Stream buffer of a page's temporary file.
constexpr size_t kPageBuffer = 65536;

bool name_taken(const char *name) {
  struct stat st;
  return lstat(name, &st) == 0;
}

// Creates name exclusively (an existing file or symbolic link is never opened) and returns
// a read-write stream on it, or null with errno set.
FILE *create_exclusive(const char *name) {
  const int fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE *fp = fdopen(fd, "w+");
  if (fp == nullptr) {
    const int err = errno;
    close(fd);
    unlink(name);
    errno = err;
    return nullptr;
  }
  // One page's stream is open at a time; most pages then take one write.
  static char buffer[kPageBuffer];
  std::setvbuf(fp, buffer, _IOFBF, sizeof buffer);
  return fp;
}

// The file root of a server: "/" would lead out of tmp_dir, so it becomes "_".
std::string file_root(const char *server) {
  std::string root(server);
  for (char &c : root) {
    if (c == '/') c = '_';
  }
  return root + "-vidodeza";
}

// Settles compress_flag, the program paths and the suffix from the page's format.
const char *compression_of(const sub_header_t &sh) {
  compress_flag = 0;
  if (!(sh.sub_header_flags & SUB_HDR_FORMAT)) return nullptr;
  switch (sh.format) {
    case FCOMPRESS_LZ:
    case FXDR_COMPRESS_LZ:
      compress_flag = 1;
      std::snprintf(compress_pgm, sizeof compress_pgm, "%s", "/usr/bin/compress");
      std::snprintf(uncompress_pgm, sizeof uncompress_pgm, "%s", "/usr/bin/uncompress");
      return ".Z";
    case FXDR_GZIP:
    case FCOMPRESS_GZIP: {
      compress_flag = 2;
      char compress_name[] = "COMPRESS";
      char uncompress_name[] = "UNCOMPRESS";
      char gzip[] = "GZIP";
      if (get_option_path(compress_name, gzip, compress_pgm) == ERROR) {
        error(A_ERR, "parse_rec", "%s", PARSE_REC_001);
      }
      if (get_option_path(uncompress_name, gzip, uncompress_pgm) == ERROR) {
        error(A_ERR, "parse_rec", "%s", PARSE_REC_002);
      }
      return ".gz";
    }
    default:
      return nullptr;
  }
}

// The buffer of plain pages, kept from page to page; it grows to the largest page met.
class page_buffer {
 public:
  // Room for `len` bytes, or null when memory runs out.
  char *room(std::size_t len) {
    if (len > capacity_) {
      std::size_t grown = capacity_ == 0 ? 65536 : capacity_;
      while (grown < len) grown *= 2;
      auto fresh = std::unique_ptr<char[]>(new (std::nothrow) char[grown]);
      if (!fresh) return nullptr;
      data_ = std::move(fresh);
      capacity_ = grown;
    }
    return data_.get();
  }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
};

page_buffer plain_page;

// Reads `count` bytes at `offset` of the raw site file without moving its stream: one pread
// where the stream has a descriptor. False when the file holds fewer bytes (errno then tells
// a read error, if any).
bool read_page_bytes(FILE *infp, long offset, char *buf, std::size_t count) {
  const int fd = fileno(infp);
  if (fd < 0) {
    return std::fseek(infp, offset, SEEK_SET) == 0 && std::fread(buf, 1, count, infp) == count;
  }
  return pread_full(fd, buf, count, static_cast<off_t>(offset)) == static_cast<ssize_t>(count);
}

// A plain page read where it lies: the same records and reports as through a temporary copy.
status_t parse_plain_in_place(FILE *infp, FILE *outfp, FILE *excerptfp, long offset, char *buf,
                              std::size_t count, zind_stridx_handle *strhan) {
  if (offset < 0) {
    error(A_ERR, "parse_rec", PARSE_REC_004, EINVAL);
    return ERROR;
  }
  if (!read_page_bytes(infp, offset, buf, count)) {
    // Reported as the copy to a temporary file reports a short input.
    error(A_ERR, "zindle_fpcopy", "Problem reading from input file, errno = %d", errno);
    error(A_ERR, "parse_rec", PARSE_REC_004, errno);
    return ERROR;
  }
  keyword_extract_bytes(buf, count, outfp, strhan);
  excerpt_extract_bytes(buf, count, excerptfp);
  return A_OK;
}

}  // namespace

status_t get_tmpfiles(const char *root, char *file, char *cfile, const char *ext) {
  srand(static_cast<unsigned>(time(nullptr)));
  const int first = rand() % kNameTries;
  for (int i = 0; i < kNameTries; ++i) {
    const int n = (first + i) % kNameTries;
    const int len = std::snprintf(file, kNameSize, "%s/%s.%s_%d%s", tmp_dir, root, "tempWeb", n, "_t");
    if (len < 0 || static_cast<size_t>(len) >= kNameSize) break;
    const int clen = std::snprintf(cfile, kNameSize, "%s%s", file, ext != nullptr ? ext : "");
    if (clen < 0 || static_cast<size_t>(clen) >= kNameSize) break;
    if (!name_taken(file) && !name_taken(cfile)) return A_OK;
  }
  error(A_ERR, "get_tmpfiles", GET_TMPFILES_001, root, tmp_dir);
  file[0] = cfile[0] = '\0';
  return ERROR;
}

status_t parse_rec(FILE *infp, FILE *outfp, FILE *excerptfp, sub_header_t *shrec, long offset,
                   zind_stridx_handle *strhan) {
  const std::string root = file_root(shrec->server);
  const int count = (shrec->sub_header_flags & SUB_HDR_SIZE) ? static_cast<int>(shrec->fsize) : 0;
  if (count == 0) return A_OK;
  if (count < 0) {
    error(A_ERR, "parse_rec", "Page %s has a file_size of %u bytes; not parsed", shrec->local_url, shrec->fsize);
    return ERROR;
  }
  const char *suffix = compression_of(*shrec);
  if (suffix == nullptr && static_cast<std::size_t>(count) <= kMemoryPageMax) {
    char *buf = plain_page.room(static_cast<std::size_t>(count));
    if (buf != nullptr) {
      return parse_plain_in_place(infp, outfp, excerptfp, offset, buf, static_cast<std::size_t>(count), strhan);
    }
  }
  if (std::fseek(infp, offset, SEEK_SET) != 0) {
    error(A_ERR, "parse_rec", PARSE_REC_004, errno);
    return ERROR;
  }

  char tmpname[kNameSize];
  char ctmpname[kNameSize];
  FILE *target = nullptr;
  // A name that someone takes between the probe and the creation is drawn again.
  for (int attempt = 0; attempt < 3 && target == nullptr; ++attempt) {
    if (get_tmpfiles(root.c_str(), tmpname, ctmpname, suffix) == ERROR) return ERROR;
    target = create_exclusive(ctmpname);
    if (target == nullptr && errno != EEXIST) break;
  }
  if (target == nullptr) {
    error(A_ERR, "parse_rec", PARSE_REC_003, ctmpname, errno);
    return ERROR;
  }
  const bool copied = zindle_fpcopy(infp, target, count) == A_OK;
  const bool flushed = std::fflush(target) == 0 && !std::ferror(target);
  const int copy_errno = errno;
  const bool closed = std::fclose(target) == 0;
  if (!copied || !flushed || !closed) {
    unlink(ctmpname);
    error(A_ERR, "parse_rec", PARSE_REC_004, copy_errno);
    return ERROR;
  }

  if (suffix != nullptr) {
    if (ctmpname[0] == '\0') {
      error(A_SYSERR, "parse_rec", "%s", PARSE_REC_005);
      return ERROR;
    }
    if (run_uncompress(ctmpname) == ERROR) {
      unlink(ctmpname);
      unlink(tmpname);
      return ERROR;
    }
  }

  const int fd = open(tmpname, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  FILE *fp = fd >= 0 ? fdopen(fd, "r") : nullptr;
  if (fp == nullptr) {
    const int err = errno;
    if (fd >= 0) close(fd);
    error(A_ERR, "parse_rec", PARSE_REC_003, tmpname, err);
    if (suffix != nullptr) unlink(ctmpname);
    return ERROR;
  }
  keyword_extract(fp, outfp, strhan);
  excerpt_extract(fp, excerptfp);
  std::fclose(fp);
  unlink(tmpname);
  return A_OK;
}
