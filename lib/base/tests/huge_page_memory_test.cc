#include "huge_page_memory.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A byte pattern that tells every position apart.
void fill(unsigned char *p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(i * 131 + (i >> 12));
}
bool holds(const unsigned char *p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] != static_cast<unsigned char>(i * 131 + (i >> 12))) return false;
  return true;
}

TEST(HugePageMemory, ResizingKeepsTheContentsAcrossTheMappedSize) {
  constexpr std::size_t kSmall = 1000;
  constexpr std::size_t kLarge = 3 * kHugePageMinimum + 123;
  // Small to small, small to mapped, mapped to larger mapped, mapped to smaller mapped, mapped
  // to small.
  const std::vector<std::size_t> sizes = {kSmall, 5 * kSmall, kLarge, 2 * kLarge, kLarge, kSmall};
  auto *p = static_cast<unsigned char *>(huge_page_alloc(sizes[0]));
  ASSERT_NE(p, nullptr);
  fill(p, sizes[0]);
  for (std::size_t i = 1; i < sizes.size(); ++i) {
    auto *q = static_cast<unsigned char *>(huge_page_realloc(p, sizes[i - 1], sizes[i]));
    ASSERT_NE(q, nullptr) << sizes[i];
    EXPECT_TRUE(holds(q, std::min(sizes[i - 1], sizes[i]))) << sizes[i - 1] << " -> " << sizes[i];
    fill(q, sizes[i]);
    p = q;
  }
  huge_page_free(p, sizes.back());
}

TEST(HugePageMemory, PrefaultingAndReleasingKeepTheContentsAroundThem) {
  // Written before and after, with unaligned ends and inside a malloc block.
  for (const std::size_t size : {std::size_t{5000}, 3 * kHugePageMinimum + 123}) {
    auto *p = static_cast<unsigned char *>(huge_page_alloc(size));
    ASSERT_NE(p, nullptr);
    fill(p, size / 2);
    huge_page_prefault(p + 7, size - 7);
    huge_page_prefault(p, 0);
    EXPECT_TRUE(holds(p, size / 2)) << size;
    fill(p, size);
    EXPECT_TRUE(holds(p, size)) << size;
    // Released past the middle: the first half stays, the rest can be written again.
    huge_page_release(p + size / 2, size - size / 2);
    EXPECT_TRUE(holds(p, size / 2)) << size;
    fill(p, size);
    EXPECT_TRUE(holds(p, size)) << size;
    huge_page_free(p, size);
  }
}

TEST(HugePageMemory, VectorThroughTheAllocator) {
  std::vector<std::uint64_t, huge_page_allocator<std::uint64_t>> v;
  for (std::uint64_t i = 0; i < (kHugePageMinimum / 8) * 3; ++i) v.push_back(i * i);
  for (std::uint64_t i = 0; i < v.size(); i += 4097) ASSERT_EQ(v[i], i * i);
  v.clear();
  v.shrink_to_fit();
  EXPECT_EQ(v.capacity(), 0u);
}

}  // namespace
