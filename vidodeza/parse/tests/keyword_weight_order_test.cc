// The final keyword order against a plain stable sort by weight, on tables full of ties,
// signed zeros, infinities and NaNs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "keyword_weight_order.h"

namespace {

// Heavier first; NaN after every number; equal weights (and all NaNs) tie.
bool heavier(const keyword_elmt_t *a, const keyword_elmt_t *b) {
  // When either weight is NaN, the result is true only for a number before a NaN. So NaNs follow
  // every number and tie with each other, keeping their input order under a stable sort.
  if (std::isnan(a->w) || std::isnan(b->w)) return !std::isnan(a->w) && std::isnan(b->w);
  // 0.0 and -0.0 are not greater than each other, so they tie.
  return a->w > b->w;
}

TEST(KeywordWeightOrder, SameOrderAsAStableSortByWeight) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = HUGE_VAL;
  // Drawing from this small pool forces many ties. The pool includes both zero signs, both NaN
  // signs, both infinities, the smallest subnormals and the largest finite double.
  const double few[] = {0.0, -0.0, 0.25, 0.5, 1.0 / 3, -0.125, inf, -inf, nan, -nan,
                        std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
                        std::numeric_limits<double>::max()};
  std::mt19937 rng(7);
  for (const int count : {0, 1, 2, 3, 17, 64, 65, 600, 5000}) {
    for (const bool all_distinct : {false, true}) {
      SCOPED_TRACE(::testing::Message() << count << (all_distinct ? " distinct" : " ties"));
      std::vector<keyword_elmt_t> elements(static_cast<std::size_t>(count));
      std::uniform_real_distribution<double> any(-2.0, 2.0);
      for (keyword_elmt_t &e : elements) {
        e = keyword_elmt_t{};
        e.w = all_distinct ? any(rng) : few[rng() % std::size(few)];
      }
      std::vector<keyword_elmt_t *> got;
      for (keyword_elmt_t &e : elements) got.push_back(&e);
      std::vector<keyword_elmt_t *> want = got;
      // Comparing the pointer vectors exactly means sort_by_weight must match a stable sort,
      // keeping the table order of equal weights.
      std::stable_sort(want.begin(), want.end(), heavier);
      ASSERT_TRUE(sort_by_weight(got.data(), count));
      EXPECT_EQ(got, want);
    }
  }
}

TEST(KeywordWeightOrder, KeysOrderAsTheWeights) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The weights run lightest to heaviest. Each key must be greater than the next one's, so
  // ascending keys put the heaviest first, and NaN's key must exceed every number's.
  const double ascending[] = {-HUGE_VAL, -1e300, -1.0, -std::numeric_limits<double>::denorm_min(), 0.0,
                              std::numeric_limits<double>::denorm_min(), 1e-300, 0.5, 1.0, 1e300, HUGE_VAL};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_GT(weight_order_key(ascending[i]), weight_order_key(ascending[i + 1])) << ascending[i];
    EXPECT_LT(weight_order_key(ascending[i]), weight_order_key(nan)) << ascending[i];
  }
  // Equal keys for both zeros and both NaNs keep them as ties in the key order.
  EXPECT_EQ(weight_order_key(0.0), weight_order_key(-0.0));
  EXPECT_EQ(weight_order_key(nan), weight_order_key(-nan));
}

}  // namespace
