// The k-way merge gives every record of every source once, smallest first, for any number of
// sources (a power of two or not, some empty), and stops at the first failure.
#include "merge_sources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using sources = std::vector<std::vector<int>>;

outcome merge(const sources &in, std::vector<int> *out, std::size_t fail_source = SIZE_MAX,
              std::size_t fail_emit = SIZE_MAX) {
  std::vector<std::size_t> at(in.size(), 0);
  return merge_sources<int>(
      in.size(),
      [&](std::size_t i, int *r, outcome *error) {
        if (at[i] == in[i].size()) return false;
        if (i == fail_source && at[i] == 1) {
          *error = outcome::failure("source");
          return false;
        }
        *r = in[i][at[i]++];
        return true;
      },
      [](int a, int b) { return a < b; },
      [&](int r) {
        if (out->size() == fail_emit) return outcome::failure("emit");
        out->push_back(r);
        return outcome::success();
      });
}

TEST(MergeSources, GivesEveryRecordSmallestFirst) {
  std::mt19937 random(3);
  for (const std::size_t count : {0, 1, 2, 3, 7, 8, 9, 100}) {
    SCOPED_TRACE(count);
    sources in(count);
    std::vector<int> all;
    for (std::size_t i = 0; i < count; ++i) {
      // Every third source empty; values repeat within and across sources.
      const std::size_t n = i % 3 == 2 ? 0 : random() % 200;
      for (std::size_t k = 0; k < n; ++k) in[i].push_back(static_cast<int>(random() % 500));
      std::sort(in[i].begin(), in[i].end());
      all.insert(all.end(), in[i].begin(), in[i].end());
    }
    std::sort(all.begin(), all.end());
    std::vector<int> got;
    ASSERT_TRUE(merge(in, &got).ok());
    EXPECT_EQ(got, all);
  }
}

TEST(MergeSources, StopsAtTheFirstFailure) {
  const sources in = {{1, 4, 7}, {2, 5, 8}, {3, 6, 9}};
  std::vector<int> got;
  outcome o = merge(in, &got, SIZE_MAX, 4);
  EXPECT_EQ(o.message(), "emit");
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4}));
  got.clear();
  // Source 1 fails when asked for its second record, after giving 2.
  o = merge(in, &got, 1);
  EXPECT_EQ(o.message(), "source");
  EXPECT_EQ(got, (std::vector<int>{1, 2}));
}

}  // namespace
