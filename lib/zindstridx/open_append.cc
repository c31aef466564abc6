// Opening a database for appending keys: the strings file (mode "a+"), the split, the index
// file with its trie handle (read under the shared lock), the type, and the new-string cache
// loaded with every key beyond the split.  The unindexed text is not mapped: the cache stands
// in for it.
#include <unistd.h>

#include "morvit.h"
#include "stridx_internal.h"
#include "stridx_report.h"

int _zindOpenAppend(zind_stridx_handle* h) {
  if (!_zindFileOpen(h->dbdir, kStringsFile, "a+", 1, &h->strsFP)) {
    zind::report("open_append", "can't open strings file `%s/%s'.\n", h->dbdir, kStringsFile);
    return 0;
  }
  if (!_zindReadSplit(h)) {
    zind::report("open_append", "can't read the split value.\n");
    return 0;
  }
  // The strings file must begin with a separator and reach the split; otherwise new keys
  // would get starts that the index claims to cover.
  char first = 0;
  const long fsz = _zindFileSizeFP(h->strsFP);
  if (::pread(fileno(h->strsFP), &first, 1, 0) != 1 || first != kKeySep || fsz < h->split) {
    zind::report("open_append", "strings file `%s/%s' does not match the split %ld.\n", h->dbdir,
                 kStringsFile, h->split);
    return 0;
  }
  h->lock = _zindLockShared(h->dbdir, kLockFile);
  if (h->lock == nullptr) {
    zind::report("open_append", "can't get shared lock.\n");
    return 0;
  }
  if (!morvitAlloc(&h->cf)) {
    _zindUnlock(&h->lock);
    zind::report("open_append", "can't allocate Morvit structure.\n");
    return 0;
  }
  if (!_zindFileOpen(h->dbdir, kIndexFile, "rb", 0, &h->idxFP)) {
    _zindUnlock(&h->lock);
    zind::report("open_append", "can't open index file `%s/%s'.\n", h->dbdir, kIndexFile);
    return 0;
  }
  if (h->idxFP != nullptr) {
    morvitSetTextFP(h->cf, h->strsFP);
    morvitSetPagedFP(h->cf, h->idxFP);
    morvitSetCaseSensitive(h->cf, 0);
  } else {
    morvitFree(&h->cf);
  }
  _zindUnlock(&h->lock);
  if (h->idxFP != nullptr && !_zindIndexFileSane(h->idxFP, h->cf)) {
    zind::report("open_append", "can't open index file `%s/%s'.\n", h->dbdir, kIndexFile);
    return 0;
  }
  if (!_zindReadType(h)) {
    zind::report("open_append", "can't determine how database was indexed.\n");
    return 0;
  }
  h->nsc = _zindNewStringCache(h->dbdir);
  if (h->nsc == nullptr) {
    zind::report("open_append", "can't create new string cache.\n");
    return 0;
  }
  if (h->loadFactor > 0) (void)_zindStringCacheLoadFactor(h->nsc, h->loadFactor);
  if (!_zindInitStringCache(h->nsc, h->strsFP, static_cast<std::size_t>(h->split))) {
    zind::report("open_append", "can't initialize new strings cache.\n");
    return 0;
  }
  h->next = _zindFileSizeFP(h->strsFP);
  return h->next >= 0 ? 1 : 0;
}
