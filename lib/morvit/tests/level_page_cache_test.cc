// Page caches of the level file: pages queued in any order land at their places, and chunked
// reads give back every page whatever was evicted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "level_page_cache.h"
#include "testsupport.h"
#include "trie_build_util.h"

namespace {

constexpr std::size_t kPage = 16;
constexpr long kPages = 300;

struct tmp_file {
  unique_file fp{std::tmpfile()};
  int fd() const { return fileno(fp.get()); }
};

// Page p: p % 13 + 1 bytes of (p * 7 + i) & 0xFF, the rest filled with p & 1 ? 0 : 0x7F.
std::string page_bytes(long p) {
  std::string bytes;
  for (long i = 0; i < p % 13 + 1; ++i) bytes += static_cast<char>((p * 7 + i) & 0xFF);
  bytes.resize(kPage, static_cast<char>(p & 1 ? 0 : 0x7F));
  return bytes;
}

TEST(LevelPageCache, PagesWrittenInAnyOrderLandAtTheirPlaces) {
  std::mt19937 rng(7);
  std::vector<long> order(kPages);
  std::iota(order.begin(), order.end(), 0);
  // Mostly ascending with local swaps and a few far jumps, like the level stage; and fully
  // shuffled.
  std::vector<long> nearly = order;
  for (long i = 0; i + 1 < kPages; i += 3) std::swap(nearly[static_cast<std::size_t>(i)],
                                                     nearly[static_cast<std::size_t>(i + 1)]);
  std::swap(nearly[5], nearly[250]);
  std::vector<long> shuffled = order;
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  for (const std::vector<long> *writes : {&nearly, &shuffled}) {
    for (std::size_t cache_pages : {1u, 7u, 1000u}) {
      SCOPED_TRACE(testing::Message() << "cache of " << cache_pages << " pages, order "
                                      << (writes == &nearly ? "nearly ascending" : "shuffled"));
      tmp_file f;
      level_page_writer w(f.fd(), kPage, cache_pages * kPage);
      for (long p : *writes) {
        std::string full = page_bytes(p);
        std::size_t bytes = static_cast<std::size_t>(p % 13 + 1);
        ASSERT_TRUE(w.put(p, full.data(), bytes, static_cast<unsigned char>(full.back())));
      }
      ASSERT_TRUE(w.flush());
      std::string want;
      for (long p = 0; p < kPages; ++p) want += page_bytes(p);
      EXPECT_EQ(want, testsupport::stream_bytes(f.fp.get()));
    }
  }
}

TEST(LevelPageCache, ChunkedReadsGiveEveryPageAndRefuseThePastEnd) {
  tmp_file f;
  std::string all;
  for (long p = 0; p < kPages; ++p) all += page_bytes(p);
  all += "tail";  // a trailer shorter than a page
  ASSERT_EQ(all.size(), std::fwrite(all.data(), 1, all.size(), f.fp.get()));
  ASSERT_EQ(0, std::fflush(f.fp.get()));
  // Two chunks of four pages: a random walk evicts chunks all the time.
  level_page_reader r(f.fd(), kPage, 4 * kPage, 2);
  std::mt19937 rng(11);
  std::vector<char> page(kPage);
  for (int i = 0; i < 2000; ++i) {
    long p = static_cast<long>(rng() % kPages);
    ASSERT_TRUE(r.read(p, page.data())) << p;
    ASSERT_EQ(page_bytes(p), std::string(page.data(), kPage)) << p;
  }
  EXPECT_FALSE(r.read(kPages, page.data()));  // only the short trailer is there
  EXPECT_FALSE(r.read(kPages + 10, page.data()));
  EXPECT_FALSE(r.read(-1, page.data()));
  EXPECT_TRUE(r.read(kPages - 1, page.data()));
}

}  // namespace
