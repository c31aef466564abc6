// The gathered list changes of a batch come back grouped by keyword in the order of the start
// database's hash table (start_db_key_order, then start), each keyword's changes in step order,
// whether they stayed in memory or went through sorted runs.
#include "list_changes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "testsupport.h"

namespace {

using changes_by_keyword = std::vector<std::pair<std::int32_t, std::vector<std::pair<int, int>>>>;

TEST(ListChanges, ComeBackByKeywordInStepOrderFromMemoryOrRuns) {
  // Steps of a few changes each (one slot per step, as a file loads one site), keywords drawn
  // from a range small enough that most keywords get changes from many steps; enough changes
  // that the sort in memory spreads them by place before it sorts each share, and that pieces
  // are sorted in a second thread while changes come.
  std::mt19937 random(7);
  struct change {
    std::int32_t start;
    int slot;
    int what;
  };
  std::vector<std::vector<change>> steps(12000);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const int slot = static_cast<int>(random() % 40);
    std::map<std::int32_t, int> keywords;  // one change per keyword and step
    for (int k = 0; k < 12; ++k) keywords[static_cast<std::int32_t>(random() % 20000)] = 1 + static_cast<int>(random() % 2);
    for (const auto &[start, what] : keywords) steps[i].push_back({start, slot, what});
  }
  // What they must give: each keyword's changes in step order, the keywords in table order.
  std::map<std::int32_t, std::vector<std::pair<int, int>>> want_map;
  for (const auto &step : steps)
    for (const change &c : step) want_map[c.start].emplace_back(c.slot, c.what);
  changes_by_keyword want(want_map.begin(), want_map.end());
  std::sort(want.begin(), want.end(), [](const auto &a, const auto &b) {
    return std::pair(start_db_key_order(a.first), a.first) < std::pair(start_db_key_order(b.first), b.first);
  });

  struct Case {
    const char *what;
    std::size_t memory;
    bool runs;
  };
  for (const Case &c : {Case{"in memory", std::size_t{4} << 20, false}, Case{"in many runs", 1000 * 16, true},
                        Case{"in a few runs", 20000 * 16, true},
                        Case{"in runs after pieces sorted meanwhile", 100000 * 16, true}}) {
    SCOPED_TRACE(c.what);
    testsupport::scratch_dir dir;
    const std::string spill = dir.path() + "/sort";
    changes_by_keyword got;
    {
      list_changes changes(spill, c.memory);
      for (const auto &step : steps) {
        changes.next_step();
        for (const change &ch : step) ASSERT_TRUE(changes.add(ch.start, ch.slot, ch.what).ok());
      }
      const outcome o = changes.apply([&](std::int32_t start, const std::vector<start_db_change> &list) {
        std::vector<std::pair<int, int>> v;
        for (const start_db_change &l : list) v.emplace_back(l.index, l.what);
        got.emplace_back(start, std::move(v));
        return outcome::success();
      });
      ASSERT_TRUE(o.ok()) << o.message();
      EXPECT_EQ(changes.runs_written() > 1, c.runs) << changes.runs_written();
      EXPECT_TRUE(changes.empty());
      EXPECT_FALSE(std::filesystem::exists(spill));  // the runs are gone once applied
    }
    EXPECT_EQ(got, want);
  }
}

TEST(ListChanges, AFailureStopsTheApplication) {
  // Through runs, and in memory while the next range is being merged.
  for (const auto &[keywords, memory] : {std::pair(100, std::size_t{16 * 16}), std::pair(200000, std::size_t{8} << 20)}) {
    SCOPED_TRACE(keywords);
    testsupport::scratch_dir dir;
    list_changes changes(dir.path() + "/sort", memory);
    std::vector<std::int32_t> order;
    for (int i = 0; i < keywords; ++i) {
      changes.next_step();
      ASSERT_TRUE(changes.add(i, 1, 1).ok());
      order.push_back(i);
    }
    std::sort(order.begin(), order.end(),
              [](std::int32_t a, std::int32_t b) { return start_db_key_order(a) < start_db_key_order(b); });
    int calls = 0;
    const outcome o = changes.apply([&](std::int32_t start, const std::vector<start_db_change> &) {
      ++calls;
      return start == order[10] ? outcome::failure("stop") : outcome::success();
    });
    EXPECT_FALSE(o.ok());
    EXPECT_EQ(calls, 11);
  }
}

TEST(ListChanges, RefusesAChangeThatNamesNoSlotOrOperation) {
  testsupport::scratch_dir dir;
  list_changes changes(dir.path() + "/sort", 1 << 20);
  changes.next_step();
  struct Case {
    int slot;
    int what;
    bool ok;
  };
  for (const Case &c : {Case{0, 1, true}, Case{kHostTableLimit, 2, true}, Case{-1, 1, false},
                        Case{kHostTableLimit + 1, 1, false}, Case{3, 0, false}, Case{3, 3, false}}) {
    SCOPED_TRACE(std::to_string(c.slot) + " " + std::to_string(c.what));
    EXPECT_EQ(changes.add(5, c.slot, c.what).ok(), c.ok);
  }
  // Only the changes taken come back.
  std::vector<start_db_change> got;
  ASSERT_TRUE(changes.apply([&](std::int32_t, const std::vector<start_db_change> &c) {
    got = c;
    return outcome::success();
  }).ok());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].index, 0);
  EXPECT_EQ(got[1].index, kHostTableLimit);
}

}  // namespace
