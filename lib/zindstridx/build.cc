// Building a new index: the trie library builds the paged trie over the strings file into
// Stridx.Index.new; then, under the exclusive lock, it is renamed to Stridx.Index and the split
// (the strings file's size at the build open) is written.  A searcher that has the old index
// open keeps using it: the rename only replaces the name.
#include <cstdio>
#include <cstdlib>

#include "morvit.h"
#include "stridx_internal.h"
#include "stridx_report.h"

// Index points of a "words" database: the first byte of every key, i.e. every position whose
// previous byte is a key separator.  *arg carries that fact from one piece to the next.
void index_words(void* run, morvit_mark_fn mark, long tlen, const char* text, void* arg) {
  int* prevnl = static_cast<int*>(arg);
  int p = *prevnl;
  for (long i = 0; i < tlen; ++i) {
    if (p == 1) {
      mark(run, i);
      p = 0;
    }
    if (text[i] == kKeySep) p = 1;
  }
  *prevnl = p;
}

int zindBuildStrIdx(zind_stridx_handle* h) {
  if (h->cf == nullptr || h->nidxFP == nullptr || h->dbdir == nullptr) {
    zind::report("zindBuildStrIdx", "database is not open for building.\n");
    return 0;
  }
  (void)morvitSetSortMaxMem(h->cf, h->buildMaxMem);
  if (!morvitSetSortTempDir(h->cf, h->tmpdir)) {
    zind::report("zindBuildStrIdx", "error setting Morvit temporary directory.\n");
    return 0;
  }
  if (!morvitBuild(h->cf) || std::fflush(h->nidxFP) != 0) {
    zind::report("zindBuildStrIdx", "error building index.\n");
    return 0;
  }
  char* idx = _zindMakePath(h->dbdir, "/", kIndexFile);
  char* nidx = _zindMakePath(h->dbdir, "/", kNewIndexFile);
  if (idx == nullptr || nidx == nullptr) {
    zind::report("zindBuildStrIdx", "can't build paths to index files.\n");
    std::free(idx);
    std::free(nidx);
    return 0;
  }
  int ok = 1;
  h->lock = _zindLockExclusive(h->dbdir, kLockFile);
  if (h->lock == nullptr) {
    zind::report("zindBuildStrIdx", "can't get exclusive lock.\n");
    ok = 0;
  } else if (std::rename(nidx, idx) != 0) {
    zind::report_sys("zindBuildStrIdx", "rename", "error installing new index file: ");
    ok = 0;
  } else if (!_zindWriteSplit(h)) {
    zind::report("zindBuildStrIdx", "can't write split.\n");
    ok = 0;
  }
  if (h->lock != nullptr) _zindUnlock(&h->lock);
  std::free(idx);
  std::free(nidx);
  return ok;
}

int zindSetTempDir(zind_stridx_handle* h, const char* newdir) {
  char* copy = _zindStrDup(newdir);
  if (copy == nullptr) {
    zind::report_sys("zindSetTempDir", "_zindStrDup",
                     "can't allocate memory for directory name `%s': ", newdir);
    return 0;
  }
  if (h->tmpdir != tmpDir) std::free(h->tmpdir);
  h->tmpdir = copy;
  return 1;
}

int zindSetBuildMaxMem(zind_stridx_handle* h, std::size_t mem) {
  h->buildMaxMem = mem;
  return 1;
}
