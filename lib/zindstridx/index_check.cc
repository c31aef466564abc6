// Structural checks of a paged trie file.  The file must be a non-empty whole number of
// pages, and a page's header must name child pages inside the file, with t-counts that fit a
// page and never decrease; the root page (the last) must have no siblings before it.
//
// _zindIndexFileSane checks every page before a build appends to the index.  A search only
// checks the size and the root page when it opens the index: the trie walker checks each
// other page's header the same way when it reads the page, so a search that meets a damaged
// page fails with a message, and opening a large index costs one read instead of a pass over
// the whole file.  Node words are not checked here; a start beyond the strings file is
// refused where it is turned into a key start.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "morvit.h"
#include "paged_file.h"
#include "stridx_internal.h"
#include "stridx_report.h"

namespace {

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

// Whether page n (its bytes at `page`) of a file of npages pages has a sound header; a
// message names the page when it has not.
bool page_sound(const unsigned char* page, long n, long npages, const morvit_config* cf) {
  if (paged_header_sane(reinterpret_cast<const char*>(page), n, npages, cf->pagedPageSize,
                        paged_tcount_capacity(cf->pagedPageSize, cf->bitsPerSkip))) {
    return true;
  }
  zind::report("check_index", "page %ld of the index file is corrupt.\n", n);
  return false;
}

// The file's page count, after a message when its size is not a whole number of pages
// (0 then).
long whole_pages(std::FILE* fp, long psz) {
  const long size = _zindFileSizeFP(fp);
  if (size <= 0 || psz <= 12 || size % psz != 0) {
    zind::report("check_index", "index file size %ld is not a whole number of %ld-byte pages.\n",
                 size, psz);
    return 0;
  }
  if (size / psz > INT32_MAX) {
    zind::report("check_index", "index file has too many pages (%ld).\n", size / psz);
    return 0;
  }
  return size / psz;
}

}  // namespace

int _zindIndexFileSane(std::FILE* fp, const morvit_config* cf) {
  const long psz = cf->pagedPageSize;
  const long npages = whole_pages(fp, psz);
  if (npages == 0) return 0;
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
      if (!page_sound(bytes, n, npages, cf)) return 0;
    }
  }
  return 1;
}

int _zindIndexRootSane(std::FILE* fp, const morvit_config* cf) {
  const long psz = cf->pagedPageSize;
  const long npages = whole_pages(fp, psz);
  if (npages == 0) return 0;
  std::vector<unsigned char> page(static_cast<std::size_t>(psz));
  if (::pread(fileno(fp), page.data(), page.size(), (npages - 1) * psz) != static_cast<ssize_t>(psz)) {
    zind::report_sys("check_index", "pread", "can't read the root page of the index file: ");
    return 0;
  }
  return page_sound(page.data(), npages - 1, npages, cf) ? 1 : 0;
}
