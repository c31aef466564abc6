// Creating an empty database: every file of an earlier database in the directory is removed
// (the lock file stays), then a strings file holding the one leading separator, a split of 1
// and the type file are written, and the new-string cache is made for appending.
#include <cstdlib>

#include "stridx_internal.h"
#include "stridx_report.h"

namespace {

bool destroy_db_files(const char* dbdir) {
  const char* files[] = {kAppendFile, kNewIndexFile, kIndexFile, kSplitFile, kStringsFile,
                         kTypeFile};
  for (const char* file : files) {
    if (!_zindUnlinkFile(dbdir, file)) {
      zind::report("destroy_db_files", "can't clean out database directory `%s'.\n", dbdir);
      return false;
    }
  }
  // Berkeley DB keeps the cache's fallback database in "<name>.db".
  char* name = nullptr;
  if (_zindMemSprintf(&name, "%s.db", kAppendFile) >= 0) {
    _zindUnlinkFile(dbdir, name);
    std::free(name);
  }
  return true;
}

bool open_create(zind_stridx_handle* h) {
  if (!destroy_db_files(h->dbdir)) {
    zind::report("open_create", "error cleaning up database directory.\n");
    return false;
  }
  if (!_zindFileOpen(h->dbdir, kStringsFile, "w", 1, &h->strsFP)) {
    zind::report("open_create", "can't open strings file `%s/%s'.\n", h->dbdir, kStringsFile);
    return false;
  }
  if (std::fputc(kKeySep, h->strsFP) == EOF || std::fflush(h->strsFP) != 0) {
    zind::report_sys("open_create", "fputs",
                     "can't initialize strings list with a key separator: ");
    return false;
  }
  h->split = 1;
  h->next = 1;
  if (!_zindWriteSplit(h)) {
    zind::report("open_create", "can't write split file.\n");
    return false;
  }
  if (!_zindWriteType(h)) {
    zind::report("open_create", "can't write type file.\n");
    return false;
  }
  h->nsc = _zindNewStringCache(h->dbdir);
  if (h->nsc == nullptr) {
    zind::report("open_create", "can't create new string cache.\n");
    return false;
  }
  if (h->loadFactor > 0) (void)_zindStringCacheLoadFactor(h->nsc, h->loadFactor);
  return true;
}

}  // namespace

int zindCreateStrIdx(zind_stridx_handle* h, const char* dbdir, int indexType) {
  std::free(h->dbdir);
  h->dbdir = _zindStrDup(dbdir);
  if (h->dbdir == nullptr) {
    zind::report("zindCreateStrIdx", "can't duplicate string `%s'.\n", dbdir);
    zindCloseStrIdx(h);
    return 0;
  }
  if (indexType != STRIDX_CHARS && indexType != STRIDX_WORDS) {
    zind::report("zindCreateStrIdx", "invalid index type (%d).\n", indexType);
    return 0;
  }
  h->idxType = indexType;
  if (!open_create(h)) {
    zind::report("zindCreateStrIdx", "can't open database for creation.\n");
    zindCloseStrIdx(h);
    return 0;
  }
  return 1;
}
