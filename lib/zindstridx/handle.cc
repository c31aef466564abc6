// Life of a string index handle: creation, the open with its mode dispatch, closing and
// freeing, and the two size queries.
//
// Closing nulls every field it releases, so a handle whose open failed (the open has closed
// it already) or that was closed can be searched (it finds nothing) and closed again without
// releasing anything twice.
#include <sys/mman.h>

#include <cstdlib>

#include "morvit.h"
#include "stridx_internal.h"
#include "stridx_report.h"

namespace {

void close_stream(std::FILE** fp) {
  if (*fp != nullptr) {
    // The pointer is nulled so that a second close of the same handle does nothing.
    std::fclose(*fp);
    *fp = nullptr;
  }
}

// Each field gets the value that zindCloseStrIdx and the size queries treat as "nothing held":
// null pointers, tmpdir at the static tmpDir, and -1 in split and next for "unknown".
void init_handle(zind_stridx_handle* h) {
  h->mode = -1;
  h->dbdir = nullptr;
  h->tmpdir = tmpDir;
  h->buildMaxMem = 15000000;
  h->strsFP = nullptr;
  h->idxFP = nullptr;
  h->nidxFP = nullptr;
  h->infxFP = nullptr;
  h->levFP = nullptr;
  h->idxType = 0;
  h->prevnl = 0;
  h->uiMem = nullptr;
  h->uiText = nullptr;
  h->uiLen = 0;
  h->uState = 0;
  h->rState = 0;
  h->key = nullptr;
  h->caseAccentSens = 0;
  h->cf = nullptr;
  h->pState = nullptr;
  h->srchType = SRCH_UNSET;
  h->split = -1;
  h->next = -1;
  h->loadFactor = -1.0f;
  h->nsc = nullptr;
  h->lock = nullptr;
  h->numKeysProcessed = 0;
  h->numNewKeysAdded = 0;
  h->regexBudget = 0;
  h->regexStepsLeft = 0;
  h->regexOutOfSteps = 0;
}

}  // namespace

zind_stridx_handle* zindNewStrIdx() {
  // The handle is allocated with malloc and released with free, so no constructor or destructor
  // ever runs; init_handle does all the setup.
  auto* h = static_cast<zind_stridx_handle*>(std::malloc(sizeof(zind_stridx_handle)));
  if (h == nullptr) {
    zind::report_sys("zindNewStrIdx", "malloc", "can't allocate %lu bytes: ",
                     static_cast<unsigned long>(sizeof(zind_stridx_handle)));
    return nullptr;
  }
  init_handle(h);
  return h;
}

// Only the handle's own memory is freed. Its files, mapping, cache and lock are released only by
// zindCloseStrIdx, which must be called first.
void zindFreeStrIdx(zind_stridx_handle** h) {
  if (h == nullptr) return;
  std::free(*h);
  *h = nullptr;
}

int zindOpenStrIdx(zind_stridx_handle* h, const char* dbdir, int mode) {
  std::free(h->dbdir);
  h->dbdir = _zindStrDup(dbdir);
  if (h->dbdir == nullptr) {
    zind::report("zindOpenStrIdx", "can't duplicate string `%s'.\n", dbdir);
    zindCloseStrIdx(h);
    return 0;
  }
  // The mode is recorded before the dispatch. On a failed open, the close below releases whatever
  // the mode's opener acquired.
  h->mode = mode;
  int ok;
  const char* what;
  switch (mode) {
    case STRIDX_APPEND:
      ok = _zindOpenAppend(h);
      what = "appending";
      break;
    case STRIDX_BUILD:
      ok = _zindOpenBuild(h);
      what = "building";
      break;
    case STRIDX_SEARCH:
      ok = _zindOpenSearch(h);
      what = "searching";
      break;
    // An invalid mode fails before any file is opened, so only the new dbdir copy is held.
    default:
      zind::report("zindOpenStrIdx", "invalid value, %d, for mode argument.\n", mode);
      return 0;
  }
  if (!ok) {
    zind::report("zindOpenStrIdx", "can't open database for %s.\n", what);
    zindCloseStrIdx(h);
    return 0;
  }
  return 1;
}

// A null handle is accepted. split, next, idxType and the counters are not reset, so the size
// queries and zindPrintStats still answer from them after a close.
void zindCloseStrIdx(zind_stridx_handle* h) {
  if (h == nullptr) return;
  std::free(h->dbdir);
  h->dbdir = nullptr;
  if (h->tmpdir != tmpDir) std::free(h->tmpdir);
  h->tmpdir = tmpDir;
  close_stream(&h->strsFP);
  close_stream(&h->idxFP);
  close_stream(&h->nidxFP);
  close_stream(&h->infxFP);
  close_stream(&h->levFP);
  if (h->uiMem != nullptr) {
    ::munmap(h->uiMem, static_cast<std::size_t>(h->uiText - static_cast<char*>(h->uiMem)) +
                           h->uiLen);
  }
  h->uiMem = nullptr;
  h->uiText = nullptr;
  h->uiLen = 0;
  h->uState = 0;
  h->rState = 0;
  std::free(h->key);
  h->key = nullptr;
  h->srchType = SRCH_UNSET;
  if (h->pState != nullptr) morvitFreeState(&h->pState);
  h->pState = nullptr;
  if (h->cf != nullptr) morvitFree(&h->cf);
  h->cf = nullptr;
  if (h->nsc != nullptr) _zindFreeStringCache(&h->nsc);
  h->nsc = nullptr;
  // Every operation releases its lock before it returns; this only guards a failed path.
  if (h->lock != nullptr) _zindUnlock(&h->lock);
}

int zindGetIndexedSize(zind_stridx_handle* h, long* sz) {
  // The split is read from disk only while it is still unknown (-1). A split of 1 means only the
  // leading separator is indexed, so it is reported as 0; a split of 5000 is reported as 5000.
  if (h->split == -1 && (h->dbdir == nullptr || !_zindReadSplit(h))) {
    zind::report("zindGetSplit", "can't read split.\n");
    return 0;
  }
  *sz = h->split == 1 ? 0 : h->split;
  return 1;
}

int zindGetStringsFileSize(zind_stridx_handle* h, long* sz) {
  // In append mode, next is the logical end of the strings file, including bytes still buffered.
  // Otherwise the size comes from fstat, or is -1 when there is no stream; the call still returns
  // 1, so callers must check *sz.
  if (h->next != -1) {
    *sz = h->next;
  } else {
    *sz = h->strsFP != nullptr ? _zindFileSizeFP(h->strsFP) : -1;
  }
  return 1;
}
