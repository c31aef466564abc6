// The configuration record of a trie: allocation with defaults, release, the mode and
// directory setters, the plain setters and getters, and the reset of the statistics.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "morvit.h"

namespace {

// The built-in directory of the runs file; never released.
char tempDir[] = "/tmp";

// Frees the search's page buffer with both of its arrays; a null page, as on a record that never
// searched, does nothing.
void release_page(morvit_page *page) {
  if (page == nullptr) return;
  std::free(page->tCount);
  std::free(page->bits);
  std::free(page);
}

}  // namespace

int morvitAlloc(morvit_config **cf) {
  auto *c = static_cast<morvit_config *>(std::malloc(sizeof(morvit_config)));
  if (c == nullptr) {
    // On failure the diagnostic is completed by perror's text for malloc, 0 is returned and *cf is
    // left unchanged.
    std::fprintf(stderr, "%s: morvitAlloc: can't allocate %lu bytes for config structure: ",
                 prog, static_cast<unsigned long>(sizeof(morvit_config)));
    std::perror("malloc");
    return 0;
  }
  // Value-initialising the raw block sets every field not assigned below to zero or null,
  // including the four file pointers, the statistics and triePage.
  new (c) morvit_config{};
  c->doInfix = 1;
  c->doInfixDistrib = 1;
  c->doInfixMerge = 1;
  c->doLevels = 1;
  c->doPaged = 1;
  c->buildCaseAccentSens = CsAs;
  c->levelPageSize = 1024;
  c->pagedPageSize = 8192;
  c->levelsPerPage = 8;
  c->bitsPerSkip = 31;
  c->bitsPerStart = 31;
  // Points at the static built-in directory; the free and the directory setter compare against
  // tempDir so it is never passed to free.
  c->sortTempDir = tempDir;
  c->sortStart = -1;
  c->sortEnd = -1;
  c->sortMaxMem = 10000000;
  c->sortPadLen = 8192;
  c->mapText = 1;
  c->setIndexPoints = _morvitSetIndexPoints;
  c->strcomp = std::strcmp;
  c->diffbit = _morvitDiffBit;
  // The minima start at the largest unsigned long so that the first recorded value always lowers
  // them; _morvitZeroStats restores the same start.
  c->debugMinHeight = ~0UL;
  c->debugMinStart = ~0UL;
  *cf = c;
  return 1;
}

// A null pointer or null record does nothing; afterwards *cf is null, so a second call is
// harmless. The four FILE streams are not closed.
void morvitFree(morvit_config **cf) {
  if (cf == nullptr || *cf == nullptr) return;
  morvit_config *c = *cf;
  if (c->sortTempDir != tempDir) std::free(c->sortTempDir);
  release_page(c->triePage);
  std::free(c);
  *cf = nullptr;
}

void _morvitZeroStats(morvit_config *cf) {
  cf->statsMaxHeight = 0;
  cf->statsMaxSkip = 0;
  cf->statsExtNodes = 0;
  cf->statsIntNodes = 0;
  cf->statsNodesOutput = 0;
  cf->statsSortCmpDA = 0;
  cf->statsSortHgtDA = 0;
  cf->statsSortNumCmp = 0;
  cf->statsSortNumHgt = 0;
  cf->statsSortNumSs = 0;
  // Clears all 126 entries of the height distribution.
  for (unsigned long &n : cf->statsSortHgtDist) n = 0;
  cf->debugMaxHeight = 0;
  cf->debugMaxStart = 0;
  cf->debugMinHeight = ~0UL;
  cf->debugMinStart = ~0UL;
  cf->debugNodesLoaded = 0;
  cf->debugNodesWritten = 0;
}

// The mode is stored as given, even outside 0..3; any such value takes the default branch and gets
// the case- and accent-sensitive functions.
int morvitSetCaseSensitive(morvit_config *cf, int mode) {
  cf->buildCaseAccentSens = mode;
  switch (mode) {
    case CiAi:
      cf->strcomp = _morvitUStrCiAiCmp;
      cf->diffbit = _morvitDiffBitCiAi;
      break;
    case CiAs:
      cf->strcomp = _morvitUStrCiAsCmp;
      cf->diffbit = _morvitDiffBitCiAs;
      break;
    case CsAi:
      cf->strcomp = _morvitUStrCsAiCmp;
      cf->diffbit = _morvitDiffBitCsAi;
      break;
    default:
      cf->strcomp = _morvitUStrCsAsCmp;
      cf->diffbit = _morvitDiffBitCsAs;
      break;
  }
  return 1;
}

int morvitSetSortTempDir(morvit_config *cf, const char *dir) {
  // errno is cleared so that perror reports only what went wrong during the copy.
  errno = 0;
  char *copy = stringcopy(dir);
  if (copy == nullptr) {
    std::fprintf(stderr,
                 "%s: morvitSetSortTempDir: can't allocate memory for copy of directory name: ",
                 prog);
    std::perror("stringcopy");
    return 0;
  }
  // The old directory is released only after the copy succeeded, so a failed call keeps the
  // previous setting.
  if (cf->sortTempDir != tempDir) std::free(cf->sortTempDir);
  cf->sortTempDir = copy;
  return 1;
}

int morvitSetCreateInfix(morvit_config *cf, int doInfix, int sortKeep, int infixKeepTemp) {
  cf->doInfix = doInfix;
  cf->sortKeep = sortKeep;
  cf->infixKeepTemp = infixKeepTemp;
  return 1;
}

// Each one-line setter stores its value through a comma expression and always returns 1.
int morvitSetCreateLevels(morvit_config *cf, int doLevels) { return cf->doLevels = doLevels, 1; }
int morvitSetCreatePaged(morvit_config *cf, int doPaged) { return cf->doPaged = doPaged, 1; }
int morvitSetSortDistribute(morvit_config *cf, int d) { return cf->doInfixDistrib = d, 1; }
int morvitSetSortMerge(morvit_config *cf, int m) { return cf->doInfixMerge = m, 1; }

// The record only keeps the stream; the caller still opens and closes it.
int morvitSetInfixFP(morvit_config *cf, FILE *fp) { return cf->infixTrieFP = fp, 1; }
FILE *morvitGetInfixFP(const morvit_config *cf) { return cf->infixTrieFP; }
int morvitSetLevelFP(morvit_config *cf, FILE *fp) { return cf->levelTrieFP = fp, 1; }
FILE *morvitGetLevelFP(const morvit_config *cf) { return cf->levelTrieFP; }
int morvitSetPagedFP(morvit_config *cf, FILE *fp) { return cf->pagedTrieFP = fp, 1; }
FILE *morvitGetPagedFP(const morvit_config *cf) { return cf->pagedTrieFP; }
int morvitSetTextFP(morvit_config *cf, FILE *fp) { return cf->textFP = fp, 1; }
FILE *morvitGetTextFP(const morvit_config *cf) { return cf->textFP; }

int morvitSetLevelPageSize(morvit_config *cf, int size) { return cf->levelPageSize = size, 1; }
int morvitSetPagedPageSize(morvit_config *cf, int size) { return cf->pagedPageSize = size, 1; }
int morvitSetLevelsPerPage(morvit_config *cf, int n) { return cf->levelsPerPage = n, 1; }
int morvitSetSortMaxMem(morvit_config *cf, std::size_t n) { return cf->sortMaxMem = n, 1; }
int morvitSetSortPadLen(morvit_config *cf, std::size_t n) { return cf->sortPadLen = n, 1; }

// arg is kept beside fn and handed to it unchanged as its last argument.
int morvitSetIndexPointsFunction(morvit_config *cf, morvit_index_points_fn fn, void *arg) {
  cf->setIndexPoints = fn;
  cf->indexArg = arg;
  return 1;
}

int morvitSetTextStart(morvit_config *cf, long start) { return cf->sortStart = start, 1; }
int morvitSetStats(morvit_config *cf, int on) { return cf->printStats = on, 1; }
int morvitSetDebug(morvit_config *cf, int on) { return cf->printDebug = on, 1; }
int morvitSetAssert(morvit_config *cf, int on) { return cf->assertCheck = on, 1; }
int _morvitSetMapText(morvit_config *cf, int on) { return cf->mapText = on, 1; }
