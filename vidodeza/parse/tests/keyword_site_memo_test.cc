// The memo of sites per keyword: keys equal ignoring ASCII case, bounded slots, one pair of handles at a time.
#include <gtest/gtest.h>

#include <string>

#include "keyword_site_memo.h"

namespace {

int db_a, db_b, idx_a;  // stand-ins for handles: only their addresses matter

TEST(KeywordSiteMemo, FindsWhatWasRememberedByKeyIgnoringCase) {
  keyword_site_memo memo(1024);
  EXPECT_EQ(-1, memo.find("harbour", &db_a, &idx_a));
  memo.remember("harbour", 7, &db_a, &idx_a);
  memo.remember("tide", 0, &db_a, &idx_a);
  EXPECT_EQ(7, memo.find("harbour", &db_a, &idx_a));
  EXPECT_EQ(0, memo.find("tide", &db_a, &idx_a));
  // The string index is searched ignoring case: another spelling finds the same count.
  EXPECT_EQ(7, memo.find("HarBOUR", &db_a, &idx_a));
  memo.remember("TIDE", 3, &db_a, &idx_a);  // replaces, takes no second slot
  EXPECT_EQ(3, memo.find("tide", &db_a, &idx_a));
  // Only ASCII letters fold; nothing else is equal.
  EXPECT_EQ(-1, memo.find("harbou", &db_a, &idx_a));
  EXPECT_EQ(-1, memo.find("harbour ", &db_a, &idx_a));
  memo.remember("\xe9t\xe9", 5, &db_a, &idx_a);
  EXPECT_EQ(-1, memo.find("\xc9t\xc9", &db_a, &idx_a));
  memo.remember("a[b@", 6, &db_a, &idx_a);  // bytes one case bit away from "{" and "`"
  EXPECT_EQ(-1, memo.find("a{b`", &db_a, &idx_a));
  EXPECT_EQ(6, memo.find("A[B@", &db_a, &idx_a));
  memo.forget();
  EXPECT_EQ(-1, memo.find("harbour", &db_a, &idx_a));
}

TEST(KeywordSiteMemo, OtherHandlesEmptyIt) {
  keyword_site_memo memo(16);
  memo.remember("harbour", 7, &db_a, &idx_a);
  EXPECT_EQ(-1, memo.find("harbour", &db_b, &idx_a));
  // Asking about the other pair emptied it for the first pair too.
  EXPECT_EQ(-1, memo.find("harbour", &db_a, &idx_a));
}

TEST(KeywordSiteMemo, CollidingKeysReplaceEachOtherAndNeverMix) {
  keyword_site_memo memo(2);
  // With two slots, of many keys each slot holds only the last one remembered there; every
  // key found must carry its own count.
  for (int i = 0; i < 50; ++i) memo.remember(("k" + std::to_string(i)).c_str(), i, &db_a, &idx_a);
  int found = 0;
  for (int i = 0; i < 50; ++i) {
    const int c = memo.find(("k" + std::to_string(i)).c_str(), &db_a, &idx_a);
    if (c >= 0) {
      EXPECT_EQ(i, c);
      ++found;
    }
  }
  EXPECT_GE(found, 1);
  EXPECT_LE(found, 2);
}

TEST(KeywordSiteMemo, ASetKeepsItsNewestKeys) {
  keyword_site_memo memo(4);  // one set of four slots
  for (int i = 0; i < 4; ++i) memo.remember(("k" + std::to_string(i)).c_str(), i, &db_a, &idx_a);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(i, memo.find(("k" + std::to_string(i)).c_str(), &db_a, &idx_a));
  // Remembering a key again takes no second slot; it only becomes the newest.
  memo.remember("k0", 40, &db_a, &idx_a);
  memo.remember("k4", 4, &db_a, &idx_a);  // pushes out the oldest, k1
  EXPECT_EQ(40, memo.find("k0", &db_a, &idx_a));
  EXPECT_EQ(-1, memo.find("k1", &db_a, &idx_a));
  EXPECT_EQ(2, memo.find("k2", &db_a, &idx_a));
  EXPECT_EQ(3, memo.find("k3", &db_a, &idx_a));
  EXPECT_EQ(4, memo.find("k4", &db_a, &idx_a));
}

}  // namespace
