// Opening a database for search: the strings file, the index file with the split that belongs
// to it (read under the shared lock), the type, and the mapping of the unindexed text.
//
// Nothing read from the directory is trusted blindly:
//   - the strings file must begin with the key separator, and the split must lie within it
//     with a separator at split - 1 (the backward walks to a key's start stop there);
//   - Stridx.Index must be a whole number of pages with a sound root page (the trie walker
//     checks every other page's header as it reads it);
//   - the unindexed text ends at the last key separator of the file, so a key that another
//     process is still writing is not seen half-written.
#include <sys/mman.h>
#include <unistd.h>


#include "morvit.h"
#include "stridx_internal.h"
#include "stridx_report.h"

namespace {

long g_page_size = -1;  // the system's page size, asked for once per run

// Reads one byte at offset from the stream's descriptor without moving the stream.
bool byte_at(std::FILE* fp, long offset, char* c) {
  return ::pread(fileno(fp), c, 1, offset) == 1;
}

int load_unindexed_text(zind_stridx_handle* h) {
  const long fsz = _zindFileSizeFP(h->strsFP);
  if (fsz < 0) {
    zind::report("load_unindexed_text", "can't get size of strings file.\n");
    return 0;
  }
  if (fsz < h->split) {
    zind::report("load_unindexed_text", "strings file (%ld bytes) is shorter than the split.\n",
                 fsz);
    return 0;
  }
  if (fsz == h->split) return 1;
  if (g_page_size == -1) g_page_size = _zindSystemPageSize();
  if (g_page_size <= 0) {
    g_page_size = -1;
    zind::report("load_unindexed_text", "can't get system page size.\n");
    return 0;
  }
  const long rem = (h->split - 1) % g_page_size;
  const long off = h->split - 1 - rem;
  const std::size_t len = static_cast<std::size_t>(fsz - off);
  void* mem = ::mmap(nullptr, len, PROT_READ, MAP_SHARED, fileno(h->strsFP), off);
  if (mem == MAP_FAILED) {
    zind::report_sys("load_unindexed_text", "mmap", "can't map file: ");
    return 0;
  }
  char* text = static_cast<char*>(mem) + (h->split - 1 - off);
  std::size_t ulen = static_cast<std::size_t>(fsz - h->split + 1);
  if (text[0] != kKeySep) {
    zind::report("load_unindexed_text", "no key separator before the split.\n");
    ::munmap(mem, len);
    return 0;
  }
  while (text[ulen - 1] != kKeySep) --ulen;  // stops at text[0] at the latest
  h->uiMem = mem;
  h->uiText = text;
  h->uiLen = ulen;
  return 1;
}

}  // namespace

int _zindOpenSearch(zind_stridx_handle* h) {
  if (!morvitAlloc(&h->cf)) {
    zind::report("open_search", "can't allocate Morvit structure.\n");
    return 0;
  }
  morvitSetCaseSensitive(h->cf, 0);
  if (!_zindFileOpen(h->dbdir, kStringsFile, "r", 1, &h->strsFP)) {
    zind::report("open_search", "can't open strings file `%s/%s'.\n", h->dbdir, kStringsFile);
    return 0;
  }
  char first = 0;
  if (!byte_at(h->strsFP, 0, &first) || first != kKeySep) {
    zind::report("open_search", "strings file `%s/%s' does not begin with a key separator.\n",
                 h->dbdir, kStringsFile);
    return 0;
  }
  morvitSetTextFP(h->cf, h->strsFP);
  h->lock = _zindLockShared(h->dbdir, kLockFile);
  if (h->lock == nullptr) {
    zind::report("open_search", "can't get shared lock.\n");
    return 0;
  }
  if (!_zindFileOpen(h->dbdir, kIndexFile, "rb", 0, &h->idxFP)) h->idxFP = nullptr;
  if (h->idxFP != nullptr) {
    morvitSetPagedFP(h->cf, h->idxFP);
  } else {
    morvitFree(&h->cf);
  }
  if (!_zindReadSplit(h)) {
    _zindUnlock(&h->lock);
    zind::report("open_search", "can't read split.\n");
    return 0;
  }
  _zindUnlock(&h->lock);
  if (h->idxFP != nullptr && !_zindIndexRootSane(h->idxFP, h->cf)) {
    zind::report("open_search", "index file `%s/%s' is damaged.\n", h->dbdir, kIndexFile);
    return 0;
  }
  if (!_zindReadType(h)) {
    zind::report("open_search", "can't determine how database was indexed.\n");
    return 0;
  }
  if (!load_unindexed_text(h)) {
    zind::report("open_search", "can't load unindexed text into buffer.\n");
    return 0;
  }
  return 1;
}
