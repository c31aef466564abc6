// The level stage: byte layouts of the smallest tries, page chains of long levels against the
// trie model, and an index without index points.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "level_file.h"
#include "morvit.h"
#include "testsupport.h"
#include "trie_build_util.h"

namespace {

using trie_test::build_fixture;

// Writes the words raw and flushes, so the build reading the infix file sees all of them. The
// tests below show ~k standing for an index point at offset k, a positive word between two points
// for their height, and 0 at each end.
void write_infix(build_fixture &f, const std::vector<std::int32_t> &words) {
  std::fwrite(words.data(), sizeof words[0], words.size(), f.infix.get());
  std::fflush(f.infix.get());
}

// A level page as 32-bit words: the nodes, the closing word, then filler words.
std::vector<std::uint32_t> page_words(const std::string &bytes, int page, int page_size) {
  // The copy reads page_size bytes from offset page * page_size, so callers assert the file size
  // before taking a page.
  std::vector<std::uint32_t> w(static_cast<std::size_t>(page_size) / 4);
  std::memcpy(w.data(), bytes.data() + static_cast<std::size_t>(page) * page_size,
              static_cast<std::size_t>(page_size));
  return w;
}

constexpr std::uint32_t kFill = 0x7F7F7F7F;

TEST(LevelFile, OneIndexPointIsOneLevelOfOnePage) {
  build_fixture f;
  morvitSetLevelPageSize(f.cf, 16);
  write_infix(f, {0, ~41, 0});
  // The single point ~41 comes back as a start node of value 42, one more than its offset, just as
  // ~0 and ~1 give 1 and 2 in the next test.
  ASSERT_EQ(1, _morvitLevelBuild(f.cf));
  std::string bytes = testsupport::stream_bytes(f.level.get());
  // One 16-byte page plus a trailer of 4 * (nlevs + 1) bytes, here 8: the first page of each
  // level, then nlevs.
  ASSERT_EQ(16u + 8u, bytes.size());
  EXPECT_EQ((std::vector<std::uint32_t>{make_node(kStartNode, 42), make_node(kEndNode, 0), kFill,
                                        kFill}),
            page_words(bytes, 0, 16));
  std::vector<std::int32_t> words = trie_test::file_words(f.level.get());
  EXPECT_EQ(0, words[4]);  // first page of level 1
  EXPECT_EQ(1, words[5]);  // nlevs
}

TEST(LevelFile, TwoIndexPointsAreASkipRootOverTwoStarts) {
  build_fixture f;
  morvitSetLevelPageSize(f.cf, 16);
  write_infix(f, {0, ~0, 7, ~1, 0});
  ASSERT_EQ(1, _morvitLevelBuild(f.cf));
  std::string bytes = testsupport::stream_bytes(f.level.get());
  // Two pages and a 12-byte trailer: the first pages 0 and 1 of levels 1 and 2, then nlevs 2, as
  // the last check reads them.
  ASSERT_EQ(2u * 16u + 12u, bytes.size());
  // The root level is written first (page 0), the level of the two starts next (page 1).
  EXPECT_EQ((std::vector<std::uint32_t>{make_node(kSkipNode, 7), make_node(kEndNode, 0), kFill,
                                        kFill}),
            page_words(bytes, 0, 16));
  EXPECT_EQ((std::vector<std::uint32_t>{make_node(kStartNode, 1), make_node(kStartNode, 2),
                                        make_node(kEndNode, 0), kFill}),
            page_words(bytes, 1, 16));
  std::vector<std::int32_t> words = trie_test::file_words(f.level.get());
  EXPECT_EQ((std::vector<std::int32_t>{0, 1, 2}),
            std::vector<std::int32_t>(words.end() - 3, words.end()));
}

TEST(LevelFile, LowerHeightClosesThePendingPair) {
  // Heights 9 then 5: a and b close under 9 before c joins them under the root 5.
  build_fixture f;
  write_infix(f, {0, ~0, 9, ~1, 5, ~2, 0});
  ASSERT_EQ(1, _morvitLevelBuild(f.cf));
  EXPECT_EQ("L1: k5\nL2: k3 s3\nL3: s1 s2\n",
            trie_test::render(trie_test::read_level_file(f.level.get(), 1024)));
}

TEST(LevelFile, EmptyIndexHasNoLevels) {
  build_fixture f;
  write_infix(f, {0, 0});
  ASSERT_EQ(1, _morvitLevelBuild(f.cf));
  // With no index points the file is only its trailer, the single word nlevs = 0.
  EXPECT_EQ((std::vector<std::int32_t>{0}), trie_test::file_words(f.level.get()));
}

TEST(LevelFile, LongLevelsChainThroughPagesAsTheModelTrie) {
  std::mt19937 rng(4242);
  // A size of 8 holds just one node and its closing word, so long levels spread over many chained
  // pages.
  for (int page_size : {8, 12, 16, 64, 1024}) {
    for (int round = 0; round < 3; ++round) {
      std::string text;
      for (int n = 200 + static_cast<int>(rng() % 300); n > 0; --n) text += "abcdxyz\n"[rng() % 8];
      SCOPED_TRACE(testing::Message() << "page " << page_size << " round " << round
                                      << " seed 4242");
      build_fixture f;
      f.set_text(text);
      morvitSetLevelPageSize(f.cf, page_size);
      ASSERT_EQ(1, _morvitInfixBuild(f.cf));
      ASSERT_EQ(1, _morvitLevelBuild(f.cf));
      std::vector<std::int32_t> infix = trie_test::file_words(f.infix.get());
      EXPECT_EQ(trie_test::render(trie_test::model_trie(infix)),
                trie_test::render(trie_test::read_level_file(f.level.get(), page_size)));
      // Every page is a whole page, followed by the trailer.
      std::string bytes = testsupport::stream_bytes(f.level.get());
      std::vector<std::int32_t> words = trie_test::file_words(f.level.get());
      std::size_t nlevs = static_cast<std::size_t>(words.back());
      // Strip the trailer of nlevs + 1 words; what remains must be whole pages. For example, 3
      // levels leave 16 trailer bytes and a multiple of page_size before them.
      EXPECT_EQ(0u, (bytes.size() - 4 * (nlevs + 1)) % static_cast<std::size_t>(page_size));
    }
  }
}

TEST(LevelFile, RefusesAPageThatCannotHoldANodeAndItsClosingWord) {
  // Sizes 0 and 4 hold fewer than two words. Size 10 is refused as well, while 8 and 12 pass in
  // the test above.
  for (int size : {0, 4, 10}) {
    SCOPED_TRACE(size);
    build_fixture f;
    write_infix(f, {0, ~0, 0});
    morvitSetLevelPageSize(f.cf, size);
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, _morvitLevelBuild(f.cf));
    EXPECT_NE(std::string::npos,
              testing::internal::GetCapturedStderr().find("_morvitLevelBuild: a level page of"));
  }
}

TEST(LevelFileDeathTest, TruncatedInfixFileIsFatal) {
  build_fixture f;
  // The infix lacks its closing 0, so the build's fread of the next word finds end of file and its
  // assertion aborts the process.
  write_infix(f, {0, ~0, 7});
  EXPECT_DEATH(_morvitLevelBuild(f.cf),
               "\\.\\./levels:[0-9]+: failed assertion `fread\\(&val, sizeof val, 1, "
               "config->infixTrieFP\\) != 0'");
}

}  // namespace
