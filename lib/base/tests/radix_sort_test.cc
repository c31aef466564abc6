// stable_sort_by_int32 against std::stable_sort: negative and extreme keys, equal keys that
// must keep their order, keys that share some digits (passes skipped) and many random ones.
#include "radix_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

namespace {

struct item {
  std::int32_t key;
  int tag;  // the position before the sort
  bool operator==(const item &) const = default;
};

std::vector<item> tagged(const std::vector<std::int32_t> &keys) {
  std::vector<item> v;
  for (std::int32_t k : keys) v.push_back({k, static_cast<int>(v.size())});
  return v;
}

TEST(RadixSort, OrdersLikeAStableSort) {
  std::mt19937 rng(7);
  std::vector<std::int32_t> random;
  for (int i = 0; i < 20000; ++i) random.push_back(static_cast<std::int32_t>(rng() % 5000) - 2500);
  const std::vector<std::vector<std::int32_t>> cases = {
      {},
      {42},
      {INT32_MAX, -1, 0, INT32_MIN, 1, -2048, 2047, 2048},
      {7, 7, 7, 7},                             // every pass skipped
      {5 << 22, 3 << 22, 5 << 22, 1 << 22, 0},  // only the highest digit differs
      {3, 1, 3, 2, 1, 3},                       // equal keys keep their order
      random,
  };
  for (const std::vector<std::int32_t> &keys : cases) {
    SCOPED_TRACE(keys.size());
    std::vector<item> got = tagged(keys);
    std::vector<item> want = got;
    stable_sort_by_int32(&got, [](const item &x) { return x.key; });
    std::stable_sort(want.begin(), want.end(), [](const item &a, const item &b) { return a.key < b.key; });
    EXPECT_EQ(got, want);
  }
}

}  // namespace
