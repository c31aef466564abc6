// Opening a database for building a new index: the trie handle with the index-points
// function of the database's type, the strings file, two anonymous temporary files for the
// trie library's infix and level stages, and Stridx.Index.new.  No lock is taken here; the
// build takes the exclusive lock only to install its result.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "morvit.h"
#include "stridx_internal.h"
#include "stridx_report.h"
#include "unique_fd.h"
#include "unique_file.h"

void index_words(void* run, morvit_mark_fn mark, long tlen, const char* text, void* arg);

// The temporary file is made with mkstemp from the pattern dir/infxXXXXXX, so it always lies
// in dir: a directory that does not exist or cannot be written is reported instead of
// silently using another one.
int tempOpen(const char* dir, const char* mode, std::FILE** fp) {
  *fp = nullptr;
  char* name = nullptr;
  if (_zindMemSprintf(&name, "%s/infxXXXXXX", dir) < 0) {
    zind::report_sys("tempOpen", "tempnam", "can't get temporary file name: ");
    return 0;
  }
  unique_fd fd(::mkstemp(name));
  if (!fd) {
    std::fprintf(stderr,
                 "%s: tempOpen: can't create file in `%s': check existence or permissions of "
                 "directory.\n",
                 zind::program_name(), dir);
    std::free(name);
    return 0;
  }
  unique_file f(::fdopen(fd.get(), mode));
  if (!f) {
    zind::report_sys("tempOpen", "fopen", "can't open `%s' with mode `%s': ", name, mode);
    ::unlink(name);
    std::free(name);
    return 0;
  }
  fd.release();  // the stream's now
  if (::unlink(name) == -1) {
    zind::report_sys("tempOpen", "unlink", "can't unlink temporary file `%s': ", name);
    std::free(name);
    return 0;
  }
  std::free(name);
  *fp = f.release();
  return 1;
}

int _zindOpenBuild(zind_stridx_handle* h) {
  if (!morvitAlloc(&h->cf)) {
    zind::report("open_build", "can't allocate Morvit structure.\n");
    return 0;
  }
  if (!_zindReadType(h)) {
    zind::report("open_build", "can't read type.\n");
    return 0;
  }
  if (h->idxType == STRIDX_WORDS) {
    h->prevnl = 0;
    morvitSetIndexPointsFunction(h->cf, index_words, &h->prevnl);
  } else if (h->idxType != STRIDX_CHARS) {
    zind::report("open_build", "unknown database type (%d).\n", h->idxType);
    return 0;
  }
  morvitSetCaseSensitive(h->cf, 0);
  const bool opened = _zindFileOpen(h->dbdir, kStringsFile, "r", 1, &h->strsFP) &&
                      tempOpen(h->tmpdir, "w+b", &h->infxFP) &&
                      tempOpen(h->tmpdir, "w+b", &h->levFP) &&
                      _zindFileOpen(h->dbdir, kNewIndexFile, "wb", 1, &h->nidxFP);
  if (!opened) {
    zind::report("open_build", "can't open new index files.\n");
    return 0;
  }
  char first = 0;
  if (::pread(fileno(h->strsFP), &first, 1, 0) != 1 || first != kKeySep) {
    zind::report("open_build", "strings file `%s/%s' does not begin with a key separator.\n",
                 h->dbdir, kStringsFile);
    return 0;
  }
  morvitSetTextFP(h->cf, h->strsFP);
  morvitSetInfixFP(h->cf, h->infxFP);
  morvitSetLevelFP(h->cf, h->levFP);
  morvitSetPagedFP(h->cf, h->nidxFP);
  h->split = _zindFileSizeFP(h->strsFP);
  return h->split > 0 ? 1 : 0;
}
