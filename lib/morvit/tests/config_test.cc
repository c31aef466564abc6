// The configuration record: defaults, the mode setter, the directory copy and release.
#include <gtest/gtest.h>

#include <cstring>

#include "morvit.h"

namespace {

// Passes the handle's address so that morvitFree can clear it, and lets unique_ptr release each
// record even when a test stops early.
struct ConfigDeleter {
  void operator()(morvit_config *cf) const { morvitFree(&cf); }
};
using config_ptr = std::unique_ptr<morvit_config, ConfigDeleter>;

// A failed allocation is recorded as a test failure, but whatever pointer came back is still
// wrapped and returned.
config_ptr make_config() {
  morvit_config *cf = nullptr;
  EXPECT_EQ(1, morvitAlloc(&cf));
  return config_ptr(cf);
}

TEST(Config, FreshRecordHoldsDefaults) {
  config_ptr cf = make_config();
  EXPECT_EQ(1, cf->doInfix);
  EXPECT_EQ(1, cf->doLevels);
  EXPECT_EQ(1, cf->doPaged);
  EXPECT_EQ(CsAs, cf->buildCaseAccentSens);
  // By default strcomp is the C library's strcmp. The pointers are compared as void * so the check
  // does not depend on strcomp's declared type.
  EXPECT_EQ(reinterpret_cast<void *>(&std::strcmp), reinterpret_cast<void *>(cf->strcomp));
  // The default diffbit is the general _morvitDiffBit rather than one of the mode-specific
  // functions.
  EXPECT_EQ(&_morvitDiffBit, cf->diffbit);
  EXPECT_EQ(&_morvitSetIndexPoints, cf->setIndexPoints);
  EXPECT_EQ(1024, cf->levelPageSize);
  EXPECT_EQ(8192, cf->pagedPageSize);
  EXPECT_EQ(8, cf->levelsPerPage);
  EXPECT_EQ(31, cf->bitsPerSkip);
  EXPECT_EQ(31, cf->bitsPerStart);
  EXPECT_STREQ("/tmp", cf->sortTempDir);
  EXPECT_EQ(10000000u, cf->sortMaxMem);
  EXPECT_EQ(8192u, cf->sortPadLen);
  EXPECT_EQ(-1, cf->sortStart);
  // ~0UL, the largest unsigned long, is the starting value of both debug bounds.
  EXPECT_EQ(~0UL, cf->debugMinHeight);
  EXPECT_EQ(~0UL, cf->debugMinStart);
  EXPECT_EQ(0u, cf->trailerSize);
  EXPECT_EQ(nullptr, cf->triePage);
  EXPECT_EQ(nullptr, cf->textFP);
}

TEST(Config, CaseSensitiveInstallsTheModesFunctions) {
  struct Case {
    int mode;
    int (*cmp)(const char *, const char *);
    long (*bit)(const char *, const char *);
  };
  // Modes 7 and -1 lie outside 0 to 3. They install the CsAs functions, yet the mode field still
  // keeps the raw value passed in.
  const Case kCases[] = {{0, _morvitUStrCiAiCmp, _morvitDiffBitCiAi},
                         {1, _morvitUStrCiAsCmp, _morvitDiffBitCiAs},
                         {2, _morvitUStrCsAiCmp, _morvitDiffBitCsAi},
                         {3, _morvitUStrCsAsCmp, _morvitDiffBitCsAs},
                         {7, _morvitUStrCsAsCmp, _morvitDiffBitCsAs},
                         {-1, _morvitUStrCsAsCmp, _morvitDiffBitCsAs}};
  config_ptr cf = make_config();
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.mode);
    // Reusing one record shows that each call replaces both function pointers, whatever the
    // previous mode was.
    morvitSetCaseSensitive(cf.get(), c.mode);
    EXPECT_EQ(c.mode, cf->buildCaseAccentSens);
    EXPECT_EQ(c.cmp, cf->strcomp);
    EXPECT_EQ(c.bit, cf->diffbit);
  }
}

TEST(Config, SortTempDirIsAPrivateCopyReplacedAndReleased) {
  config_ptr cf = make_config();
  // The directory is a writable array so the caller's copy can be changed after the call.
  char dir[] = "/var/tmp/one";
  ASSERT_EQ(1, morvitSetSortTempDir(cf.get(), dir));
  // Changing the caller's buffer must leave the stored directory as it was, which shows the record
  // holds its own copy.
  dir[1] = 'X';
  EXPECT_STREQ("/var/tmp/one", cf->sortTempDir);
  ASSERT_EQ(1, morvitSetSortTempDir(cf.get(), "/var/tmp/two"));  // the first copy is released
  EXPECT_STREQ("/var/tmp/two", cf->sortTempDir);
}

// Freeing the record must also set the handle to null.
TEST(Config, FreeClearsTheHandleAndLeavesTheBuiltInDirectory) {
  morvit_config *cf = nullptr;
  ASSERT_EQ(1, morvitAlloc(&cf));
  morvitFree(&cf);  // under ASan a release of the built-in string would be reported
  EXPECT_EQ(nullptr, cf);
  morvitFree(&cf);  // a second free releases nothing
}

TEST(Config, PlainSettersStoreTheirFields) {
  config_ptr cf = make_config();
  FILE *fp = tmpfile();
  ASSERT_NE(nullptr, fp);
  morvitSetInfixFP(cf.get(), fp);
  morvitSetLevelFP(cf.get(), fp);
  morvitSetPagedFP(cf.get(), fp);
  morvitSetTextFP(cf.get(), fp);
  EXPECT_EQ(fp, morvitGetInfixFP(cf.get()));
  EXPECT_EQ(fp, morvitGetLevelFP(cf.get()));
  EXPECT_EQ(fp, morvitGetPagedFP(cf.get()));
  EXPECT_EQ(fp, morvitGetTextFP(cf.get()));
  // The three flags land, in order, in doInfix, sortKeep and infixKeepTemp, as the checks below
  // show.
  morvitSetCreateInfix(cf.get(), 0, 1, 1);
  morvitSetCreateLevels(cf.get(), 0);
  morvitSetCreatePaged(cf.get(), 0);
  morvitSetLevelPageSize(cf.get(), 64);
  morvitSetPagedPageSize(cf.get(), 256);
  morvitSetLevelsPerPage(cf.get(), 3);
  morvitSetSortMaxMem(cf.get(), 123456);
  morvitSetSortPadLen(cf.get(), 17);
  int arg = 0;
  // Only the argument pointer is checked, since the function installed here is the default one.
  morvitSetIndexPointsFunction(cf.get(), _morvitSetIndexPoints, &arg);
  EXPECT_EQ(0, cf->doInfix);
  EXPECT_EQ(1, cf->sortKeep);
  EXPECT_EQ(1, cf->infixKeepTemp);
  EXPECT_EQ(0, cf->doLevels);
  EXPECT_EQ(0, cf->doPaged);
  EXPECT_EQ(64, cf->levelPageSize);
  EXPECT_EQ(256, cf->pagedPageSize);
  EXPECT_EQ(3, cf->levelsPerPage);
  EXPECT_EQ(123456u, cf->sortMaxMem);
  EXPECT_EQ(17u, cf->sortPadLen);
  EXPECT_EQ(&arg, cf->indexArg);
  std::fclose(fp);
}

// Counters, histogram entries included, go back to zero, while debugMinStart returns to its
// all-ones default rather than to zero.
TEST(Config, ZeroStatsResetsCountersAndDebugBounds) {
  config_ptr cf = make_config();
  cf->statsMaxHeight = 5;
  cf->statsSortHgtDist[125] = 9;
  cf->debugMinStart = 3;
  cf->debugNodesWritten = 4;
  _morvitZeroStats(cf.get());
  EXPECT_EQ(0u, cf->statsMaxHeight);
  EXPECT_EQ(0u, cf->statsSortHgtDist[125]);
  EXPECT_EQ(~0UL, cf->debugMinStart);
  EXPECT_EQ(0u, cf->debugNodesWritten);
}

}  // namespace
