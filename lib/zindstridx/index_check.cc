// Structural check of a paged trie file, run before the trie reader may use it.  The file
// must be a non-empty whole number of pages, and every page's header must name child pages
// inside the file, with t-counts that fit a page and never decrease; the root page (the
// last) must have no siblings before it.  The trie reader treats a page outside the file as
// a fatal error, so a file that fails these checks is refused instead.  Node words are not
// checked here; a start beyond the strings file is refused where it is turned into a key start.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "morvit.h"
#include "stridx_internal.h"
#include "stridx_report.h"

namespace {

std::int32_t word_at(const unsigned char* p) {
  std::int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// A read-only mapping of `size` bytes of a file from `offset` (a multiple of the system's
// page size), unmapped when it goes; bytes() is null when the file can't be mapped.
class file_mapping {
 public:
  file_mapping(int fd, off_t offset, std::size_t size) : size_(size) {
    void* addr = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, offset);
    if (addr != MAP_FAILED) bytes_ = static_cast<const unsigned char*>(addr);
  }
  ~file_mapping() {
    if (bytes_ != nullptr) ::munmap(const_cast<unsigned char*>(bytes_), size_);
  }
  file_mapping(const file_mapping&) = delete;
  file_mapping& operator=(const file_mapping&) = delete;
  const unsigned char* bytes() const { return bytes_; }

 private:
  const unsigned char* bytes_ = nullptr;
  std::size_t size_;
};

// The check maps the file this many bytes at a time, so that a large index does not stay
// resident.
constexpr long kWindowBytes = 4L << 20;

// Whether page n (its psz bytes at `page`) of a file of npages pages has a sound header.
bool page_sane(const unsigned char* page, long n, long npages, long psz, long capacity) {
  const std::int32_t bcount = word_at(page);
  const std::int32_t first_child = word_at(page + 4);
  const std::int32_t ntcounts = word_at(page + 8);
  bool ok = bcount >= 0 && ntcounts >= 0 && ntcounts <= capacity && 12 + 4L * ntcounts <= psz;
  if (ok && ntcounts > 0) {
    // Child pages firstChildPage .. firstChildPage + ntcounts - 2 are read by the walk.
    ok = first_child >= 0 && first_child + static_cast<long>(ntcounts) - 2 < npages;
    std::int32_t prev = 0;
    for (std::int32_t i = 0; ok && i < ntcounts; ++i) {
      const std::int32_t t = word_at(page + 12 + 4 * i);
      ok = t >= prev;
      prev = t;
    }
  }
  if (n == npages - 1) ok = ok && bcount == 0;  // the root page is the only one of its band
  return ok;
}

}  // namespace

int _zindIndexFileSane(std::FILE* fp, const morvit_config* cf) {
  const long size = _zindFileSizeFP(fp);
  const long psz = cf->pagedPageSize;
  if (size <= 0 || psz <= 12 || size % psz != 0) {
    zind::report("check_index", "index file size %ld is not a whole number of %ld-byte pages.\n",
                 size, psz);
    return 0;
  }
  const long npages = size / psz;
  if (npages > INT32_MAX) {
    zind::report("check_index", "index file has too many pages (%ld).\n", npages);
    return 0;
  }
  const long capacity = 8 * psz / (cf->bitsPerSkip + 1);
  const int fd = fileno(fp);
  const long system_page = std::max(1L, ::sysconf(_SC_PAGESIZE));
  const long window_pages = std::max(1L, kWindowBytes / psz);
  // The headers are read through mappings (no copy of the pages), or page by page when the
  // file can't be mapped.
  std::vector<unsigned char> page;
  for (long first = 0; first < npages; first += window_pages) {
    const long end = std::min(npages, first + window_pages);
    const long from = first * psz / system_page * system_page;
    const file_mapping map(fd, from, static_cast<std::size_t>(end * psz - from));
    for (long n = first; n < end; ++n) {
      const unsigned char* bytes = nullptr;
      if (map.bytes() != nullptr) {
        bytes = map.bytes() + (n * psz - from);
      } else {
        page.resize(static_cast<std::size_t>(psz));
        if (::pread(fd, page.data(), page.size(), n * psz) != static_cast<ssize_t>(psz)) {
          zind::report_sys("check_index", "pread", "can't read page %ld of the index file: ", n);
          return 0;
        }
        bytes = page.data();
      }
      if (!page_sane(bytes, n, npages, psz, capacity)) {
        zind::report("check_index", "page %ld of the index file is corrupt.\n", n);
        return 0;
      }
    }
  }
  return 1;
}
