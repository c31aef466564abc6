// Keyword weighting end to end: a real string index and start database in the web-index
// directory, and the number of stored sites deciding whether rarity counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "content_db_util.h"
#include "file_info.h"
#include "keyword_extract.h"
#include "keyword_weight.h"
#include "startdb.h"
#include "stored_weight.h"
#include "stridx_handle.h"
#include "zindstridx.h"

namespace {

// Closes the start database that weighting opened, as pagesift does when its run ends (not
// in TearDown, which build_index also calls).
class KeywordWeight : public content_db {
 protected:
  ~KeywordWeight() override { keyword_extract_close_start_database(); }
};

const std::vector<content_db::held_key> kKeys = {
    {"alpha", 3},  {"rare", 10}, {"common", 100}, {"orphan", 0}, {"ing", 5},
    {"ed", 5},     {"web", 50},  {"site", 20},    {"zulu", 1},
};

std::string inf() { return std::to_string(STORED_WEIGHT_INFINITE); }

TEST_F(KeywordWeight, NineSitesOrFewerGiveFrequencyShares) {
  add_sites(9);
  build_index(kKeys);
  const keyword_run run = run_keywords("Web web WEB site", strhan());
  EXPECT_EQ(A_OK, run.status);
  EXPECT_EQ("Web=1610612735 site=536870911", render(run.records));
}

TEST_F(KeywordWeight, TenSitesOrMoreWeighByRarity) {
  add_sites(100);
  build_index(kKeys);
  // Each keyword once of four: rare (10 of 100 sites) 0.25 x log10(10); common (all sites)
  // 0; orphan (indexed, no site) and unknown (not indexed) infinite, first. The second page
  // takes the counts the first one found from the memo.
  for (int page = 0; page < 2; ++page) {
    const keyword_run run = run_keywords("Rare common unknown orphan", strhan());
    EXPECT_EQ(A_OK, run.status);
    EXPECT_EQ("orphan=" + inf() + " unknown=" + inf() + " Rare=" +
                  std::to_string(scaled(0.25 * std::log10(100.0 / 10))) + " common=0",
              render(run.records));
    ASSERT_EQ(4u, run.records.size());
    EXPECT_EQ(536870911u, run.records[2].size);
  }
}

TEST_F(KeywordWeight, StemGroupsPoolTheirSites) {
  add_sites(100);
  build_index(kKeys);
  // "ing" and "ed" share a stem: 2 of 4 occurrences, 5 + 5 sites: 0.5 x log10(100 / 10).
  const keyword_run run = run_keywords("ing ed common COMMON", strhan());
  EXPECT_EQ("ed=" + std::to_string(scaled(0.5)) + " ing=" + std::to_string(scaled(0.5)) +
                " common=0",
            render(run.records));
}

TEST_F(KeywordWeight, EverySpellingOfAKeywordCountsTheSameSites) {
  // The index holds two spellings with different holders. A search ignoring case finds one of
  // them whatever the spelling asked, so every spelling weighs the same, whether asked afresh
  // or taken from what an earlier page found (which the memo of counts relies on).
  add_sites(100);
  build_index({{"Harbour", 10}, {"harbour", 50}, {"other", 100}});
  std::string first;
  for (const char *spelling : {"harbour", "HARBOUR", "Harbour", "hArBoUr"}) {
    SCOPED_TRACE(spelling);
    for (const bool afresh : {true, false}) {
      if (afresh) keyword_sites_forget();
      const keyword_run run = run_keywords(std::string(spelling) + " other", strhan());
      ASSERT_EQ(2u, run.records.size());
      EXPECT_EQ(spelling, run.records[0].key);
      if (first.empty()) first = std::to_string(run.records[0].size);
      EXPECT_EQ(first, std::to_string(run.records[0].size));
    }
  }
  // One of the two counts, not a mix of them: 0.5 x log10(100 / 10) or 0.5 x log10(100 / 50).
  EXPECT_TRUE(first == std::to_string(scaled(0.5)) ||
              first == std::to_string(scaled(0.5 * std::log10(2.0))))
      << first;
}

TEST_F(KeywordWeight, ATableOfOccurrencesWeighsAsExtractionDoes) {
  // The table interface (add_keyword, then compute_weight on every occurrence) merges,
  // stems and weighs as extraction, which counts a page's keywords as it meets them.
  add_sites(100);
  build_index(kKeys);
  const std::vector<std::string> words = {"Web", "rare", "web", "ing", "WEB",  "Rare", "ed",
                                          "site", "zulu", "ed", "unknown", "wEb", "common"};
  std::string page;
  for (const std::string &w : words) page += w + " ";
  const std::string extracted = render(run_keywords(page, strhan()).records);
  keyword_sites_forget();

  keyword_elmt_t *table = nullptr;
  int num = 0;
  int max = 0;
  for (const std::string &w : words) table = add_keyword(table, &num, &max, w.c_str());
  ASSERT_EQ(static_cast<int>(words.size()), num);
  std::vector<keyword_elmt_t *> list;
  for (int i = 0; i < num; ++i) list.push_back(&table[i]);
  file_info_t *start_db = create_finfo();
  ASSERT_EQ(A_OK, open_start_dbs(start_db, nullptr, 0));
  int num_keys = 0;
  EXPECT_EQ(A_OK, compute_weight(list.data(), num, &num_keys, start_db, strhan()));
  std::vector<keyword_record> records;
  int web = 0;
  for (int i = 0; i < num_keys; ++i) {
    records.push_back({list[i]->key, stored_weight_to_size(list[i]->w), 0});
    if (std::string(list[i]->key) == "Web") web = list[i]->num;
    if (list[i]->stem != list[i]->key) std::free(list[i]->stem);
  }
  EXPECT_EQ(extracted, render(records));
  EXPECT_EQ(8, num_keys);
  EXPECT_EQ(4, web);  // four spellings, counted as the first
  std::free(table);
  EXPECT_EQ(A_OK, close_start_dbs(start_db, nullptr));
  destroy_finfo(start_db);
}

TEST_F(KeywordWeight, TenSitesWithoutAStartDatabaseMakeEveryKeywordRare) {
  add_sites(10);
  const unique_stridx handle(zindNewStrIdx());
  zind_stridx_handle *h = handle.get();
  ASSERT_EQ(1, zindCreateStrIdx(h, wfiles_dir().c_str(), STRIDX_WORDS));
  unsigned long start = 0;
  ASSERT_EQ(1, zindAppendKey(h, "alpha", &start));
  zindCloseStrIdx(h);
  ASSERT_EQ(1, zindOpenStrIdx(h, wfiles_dir().c_str(), STRIDX_SEARCH));
  const keyword_run run = run_keywords("alpha beta", h);
  EXPECT_EQ("alpha=" + inf() + " beta=" + inf(), render(run.records));
}

TEST_F(KeywordWeight, FailedSearchWritesNoKeywordRecords) {
  // Before the mend the page's records carried weights that were never computed.
  add_sites(10);
  const keyword_run run = run_keywords("some words here", nullptr);
  EXPECT_EQ(ERROR, run.status);
  EXPECT_TRUE(run.records.empty());
  // The next page with a usable index gets its records. (The start database was looked for
  // on the first page, when there was none, so no site holds anything for this process.)
  build_index(kKeys);
  EXPECT_EQ("zulu=" + inf(), render(run_keywords("zulu", strhan()).records));
}

TEST_F(KeywordWeight, ClosedStartDatabaseIsLookedForAgainByTheNextPage) {
  add_sites(100);
  build_index(kKeys);
  const std::string counted =
      "rare=" + std::to_string(scaled(0.5 * std::log10(100.0 / 10))) + " common=0";
  EXPECT_EQ(counted, render(run_keywords("rare common", strhan()).records));

  // Closed and reopened by the next page: the same counts.
  keyword_extract_close_start_database();
  EXPECT_EQ(counted, render(run_keywords("rare common", strhan()).records));

  // Closed, then gone: the next page finds no start database, and no count from the closed
  // handle is remembered, so every keyword is rare.
  keyword_extract_close_start_database();
  keyword_extract_close_start_database();  // a second close finds nothing to close
  ASSERT_EQ(0, std::remove((dir_.path() + "/db/vidodeza_db/start_db/start-db.db").c_str()));
  EXPECT_EQ("common=" + inf() + " rare=" + inf(),
            render(run_keywords("rare common", strhan()).records));
}

TEST(KeywordWeightCompare, OrdersHeaviestFirst) {
  keyword_elmt_t a{1, nullptr, nullptr, 0, 0.5};
  keyword_elmt_t b{1, nullptr, nullptr, 0, 0.25};
  keyword_elmt_t n{1, nullptr, nullptr, 0, std::nan("")};
  keyword_elmt_t *pa = &a, *pb = &b, *pn = &n;
  EXPECT_EQ(-1, weightcmp(&pa, &pb));
  EXPECT_EQ(1, weightcmp(&pb, &pa));
  EXPECT_EQ(0, weightcmp(&pa, &pa));
  EXPECT_EQ(0, weightcmp(&pa, &pn));
  char k1[] = "Web", k2[] = "web", s1[] = "x", s2[] = "Y";
  a.key = k1;
  b.key = k2;
  a.stem = s1;
  b.stem = s2;
  EXPECT_EQ(0, cmptable(&pa, &pb));
  EXPECT_LT(stemcmp(&pa, &pb), 0);
}

}  // namespace
