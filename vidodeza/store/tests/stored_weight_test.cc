// The weight rule of keyword records: parser integers from weights, and the doubles of
// stored keyword records that give the integers back.
#include "stored_weight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Weights in [-1, 1] scale by 2147483647 and truncate toward zero: 0.25 gives 536870911.75, which
// becomes 536870911, and -0.5 gives -1073741823. Values outside that range, the infinities and NaN
// give 0x80000000.
TEST(StoredWeightTest, MapsWeightsToStoredIntegers) {
  struct Case {
    double w;
    std::uint32_t want;
  };
  const Case cases[] = {
      {0.0, 0u},
      {0.25, 536870911u},
      {0.75, 1610612735u},
      {1.0, 2147483647u},
      {1.0000001, 0x80000000u},
      {HUGE_VAL, 0x80000000u},
      {-HUGE_VAL, 0x80000000u},
      {std::nan(""), 0x80000000u},
      {-0.5, static_cast<std::uint32_t>(-1073741823)},
      {-1.0, static_cast<std::uint32_t>(-2147483647)},
      {-1.0000001, 0x80000000u},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.w);
    EXPECT_EQ(c.want, stored_weight_to_size(c.w));
  }
}

// Every 32-bit value except 0x80000000 must round-trip. The double must be that value, read as
// int32, over 2147483647, within 1e-15. 0x80000000 gives +infinity, and infinity and NaN map back
// to it.
TEST(StoredWeightTest, IntegersSurviveTheDouble) {
  std::vector<std::uint32_t> values = {0, 1, 2, 3, 0x7fffffffu, 0x80000001u, 0xffffffffu, 1073741824u, 858993459u};
  std::mt19937 rng(20261215);
  // The fixed seed makes every run check the same values.
  for (int i = 0; i < 200000; ++i) values.push_back(static_cast<std::uint32_t>(rng()));
  for (std::uint32_t v : values) {
    if (v == 0x80000000u) continue;
    const double d = stored_weight_from_size(v);
    ASSERT_EQ(stored_weight_to_size(d), v) << "value " << v;
    ASSERT_NEAR(d, static_cast<std::int32_t>(v) / 2147483647.0, 1e-15) << "value " << v;
  }
  EXPECT_TRUE(std::isinf(stored_weight_from_size(0x80000000u)));
  EXPECT_GT(stored_weight_from_size(0x80000000u), 0);
  EXPECT_EQ(stored_weight_to_size(HUGE_VAL), 0x80000000u);
  EXPECT_EQ(stored_weight_to_size(NAN), 0x80000000u);
}

}  // namespace
