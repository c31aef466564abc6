// Structural check of a paged trie file, run before the trie reader may use it.  The file
// must be a non-empty whole number of pages, and every page's header must name child pages
// inside the file, with t-counts that fit a page and never decrease; the root page (the
// last) must have no siblings before it.  The trie reader treats a page outside the file as
// a fatal error, so a file that fails these checks is refused instead.  Node words are not
// checked here; a start beyond the strings file is refused where it is turned into a key start.
#include <unistd.h>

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
  std::vector<unsigned char> page(static_cast<std::size_t>(psz));
  const int fd = fileno(fp);
  for (long n = 0; n < npages; ++n) {
    if (::pread(fd, page.data(), page.size(), n * psz) != static_cast<ssize_t>(psz)) {
      zind::report_sys("check_index", "pread", "can't read page %ld of the index file: ", n);
      return 0;
    }
    const std::int32_t bcount = word_at(page.data());
    const std::int32_t first_child = word_at(page.data() + 4);
    const std::int32_t ntcounts = word_at(page.data() + 8);
    bool ok = bcount >= 0 && ntcounts >= 0 && ntcounts <= capacity &&
              12 + 4L * ntcounts <= psz;
    if (ok && ntcounts > 0) {
      // Child pages firstChildPage .. firstChildPage + ntcounts - 2 are read by the walk.
      ok = first_child >= 0 && first_child + static_cast<long>(ntcounts) - 2 < npages;
      std::int32_t prev = 0;
      for (std::int32_t i = 0; ok && i < ntcounts; ++i) {
        const std::int32_t t = word_at(page.data() + 12 + 4 * i);
        ok = t >= prev;
        prev = t;
      }
    }
    if (n == npages - 1) ok = ok && bcount == 0;  // the root page is the only one of its band
    if (!ok) {
      zind::report("check_index", "page %ld of the index file is corrupt.\n", n);
      return 0;
    }
  }
  return 1;
}

