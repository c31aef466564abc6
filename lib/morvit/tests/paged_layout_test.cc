// The paged stage: byte layouts of one-band and two-band tries, exact and overflowing pages,
// the page-size check, and whole tries read back through the t-counts for several settings.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "morvit.h"
#include "paged_file.h"
#include "testsupport.h"
#include "trie_build_util.h"

namespace {

using trie_test::build_fixture;

constexpr std::uint32_t kFill = 0x7F7F7F7F;
// Start flag ORed into every leaf word of a paged page; each leaf below is its offset + 1 with
// this flag.
constexpr std::uint32_t S = kPagedStartFlag;

void write_infix(build_fixture &f, const std::vector<std::int32_t> &words) {
  std::fwrite(words.data(), sizeof words[0], words.size(), f.infix.get());
  std::fflush(f.infix.get());
}

// The infix words of 2^depth leaves at offsets 0, 1, ... forming a full binary trie.
std::vector<std::int32_t> full_trie_infix(int depth) {
  // Between leaf i - 1 and leaf i goes the height depth - countr_zero(i). For depth 2 the words
  // are 0, ~0, 2, ~1, 1, ~2, 2, ~3, 0, so the lowest height 1 splits the leaves in halves and
  // every level is full.
  std::vector<std::int32_t> w{0, ~0};
  for (int i = 1; i < (1 << depth); ++i) {
    w.push_back(depth - std::countr_zero(static_cast<unsigned>(i)));
    w.push_back(~i);
  }
  w.push_back(0);
  return w;
}

std::vector<std::uint32_t> page_words(const std::string &bytes, int page, int page_size) {
  std::vector<std::uint32_t> w(static_cast<std::size_t>(page_size) / 4);
  std::memcpy(w.data(), bytes.data() + static_cast<std::size_t>(page) * page_size,
              static_cast<std::size_t>(page_size));
  return w;
}

// Pads the expected words with kFill up to one page, as the build fills the unused tail of each
// page.
std::vector<std::uint32_t> with_fill(std::vector<std::uint32_t> w, int page_size) {
  w.resize(static_cast<std::size_t>(page_size) / 4, kFill);
  return w;
}

// The level stage runs first because the paged build reads the level file. EXPECT rather than
// ASSERT is used because ASSERT cannot return a value, so failures are still reported and the
// bytes still come back.
std::string build_paged(build_fixture &f, const std::vector<std::int32_t> &infix, int page_size,
                        int levels_per_page) {
  write_infix(f, infix);
  morvitSetPagedPageSize(f.cf, page_size);
  morvitSetLevelsPerPage(f.cf, levels_per_page);
  EXPECT_EQ(1, _morvitLevelBuild(f.cf));
  EXPECT_EQ(1, _morvitPagedBuild(f.cf));
  return testsupport::stream_bytes(f.paged.get());
}

TEST(PagedLayout, TrieOfAtMostLLevelsIsOneRootPage) {
  build_fixture f;
  std::string bytes = build_paged(f, {0, ~0, 7, ~1, 0}, 512, 8);
  ASSERT_EQ(512u, bytes.size());
  // A three-word header, the root skip 7, then both leaves flagged with S; filler makes up the
  // rest of the 512 bytes.
  EXPECT_EQ(with_fill({0, kFill, 0, 7, S | 1, S | 2}, 512), page_words(bytes, 0, 512));
}

TEST(PagedLayout, OneMoreLevelThanLWritesTheDeepestBandFirst) {
  {
    SCOPED_TRACE("L 1, two levels");
    build_fixture f;
    std::string bytes = build_paged(f, {0, ~0, 7, ~1, 0}, 128, 1);
    ASSERT_EQ(2u * 128u, bytes.size());
    // With one level per page the leaves form their own band and come first on page 0; the root
    // band, holding only the skip 7, follows on page 1.
    EXPECT_EQ(with_fill({0, kFill, 0, S | 1, S | 2}, 128), page_words(bytes, 0, 128));
    EXPECT_EQ(with_fill({0, 0, 2, 0, 2, 7}, 128), page_words(bytes, 1, 128));
  }
  {
    SCOPED_TRACE("L 2, three levels: root k3 over s1 and k5 over s2 s3");
    build_fixture f;
    std::string bytes = build_paged(f, {0, ~0, 3, ~1, 9, ~2, 0}, 128, 2);
    ASSERT_EQ(2u * 128u, bytes.size());
    // Levels 1 and 2 form the root band on page 1, with the leaf s1 among them. The deepest band,
    // level 3 alone with s2 and s3, fills page 0.
    EXPECT_EQ(with_fill({0, kFill, 0, S | 2, S | 3}, 128), page_words(bytes, 0, 128));
    EXPECT_EQ(with_fill({0, 0, 2, 0, 2, 3, S | 1, 5}, 128), page_words(bytes, 1, 128));
  }
}

TEST(PagedLayout, ExactlyFullPageKeepsAllItsSubtriesAnOverfullOneDefersTheLast) {
  // 32 leaves in a full trie of six levels; with two levels per page the deepest band holds
  // 16 subtries of three nodes, 96 bits each, after a 96-bit header.
  struct Case {
    int page_size;
    std::vector<int> deepest_pages;  // subtries per page of the deepest band
  };
  // At 108 bytes the 12-byte header leaves 96, exactly eight 12-byte subtries, so the 16 split 8
  // and 8. At 104 it leaves 92, room for seven, so the pages hold 7, 7 and the last 2.
  const Case kCases[] = {{108, {8, 8}}, {104, {7, 7, 2}}};
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.page_size);
    build_fixture f;
    std::string bytes = build_paged(f, full_trie_infix(5), c.page_size, 2);
    int leaf = 1;
    // Each expected page lists all its subtries' skips first, then two leaves for each subtrie,
    // the leaf numbers running on from page to page.
    for (std::size_t p = 0; p < c.deepest_pages.size(); ++p) {
      std::vector<std::uint32_t> want{0, kFill, 0};
      for (int i = 0; i < c.deepest_pages[p]; ++i) want.push_back(0);  // skips of level 5
      for (int i = 0; i < 2 * c.deepest_pages[p]; ++i) want.push_back(S | leaf++);
      EXPECT_EQ(with_fill(want, c.page_size), page_words(bytes, static_cast<int>(p), c.page_size))
          << "page " << p;
    }
    EXPECT_EQ(trie_test::render(trie_test::model_trie(full_trie_infix(5))),
              trie_test::render(trie_test::read_paged_file(f.paged.get(), c.page_size, 2)));
  }
}

TEST(PagedLayout, PageSizeCheckRefusesImpossibleBands) {
  struct Case {
    int levels_per_page, page_size;
    const char *message;
  };
  const Case kCases[] = {
      {0, 8192, "pageTooSmall: at least one trie level per page is required.\n"},
      {32, 8192, "pageTooSmall: too many trie levels for page.\n"},
      {13, 8192, "pageTooSmall: page can't hold potentially 4095 nodes.\n"},
      {1, 64, "pageTooSmall: page can't hold potentially 0 nodes.\n"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.message);
    build_fixture f;
    write_infix(f, {0, ~0, 7, ~1, 0});
    // Every case shares the same two-point level file, built with the defaults before the paged
    // settings change.
    ASSERT_EQ(1, _morvitLevelBuild(f.cf));
    morvitSetLevelsPerPage(f.cf, c.levels_per_page);
    morvitSetPagedPageSize(f.cf, c.page_size);
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, _morvitPagedBuild(f.cf));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find(c.message)) << err;
    EXPECT_NE(std::string::npos, err.find("_morvitPagedBuild: page size too small.\n")) << err;
  }
}

TEST(PagedLayout, SubtrieLargerThanAPageFailsInsteadOfLooping) {
  // Eight levels per page of 480 bytes pass the size check, but the root band of a full trie
  // of 256 leaves holds 255 nodes, more than the page's 117 words.
  build_fixture f;
  write_infix(f, full_trie_infix(8));
  ASSERT_EQ(1, _morvitLevelBuild(f.cf));
  // 480 bytes are 120 words, 117 after the header. The root band's 255 nodes need more, so the
  // build must report the misfit rather than loop.
  morvitSetPagedPageSize(f.cf, 480);
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, _morvitPagedBuild(f.cf));
  EXPECT_NE(std::string::npos,
            testing::internal::GetCapturedStderr().find("does not fit in a page of 480 bytes"));
}

TEST(PagedLayout, EmptyIndexGivesAnEmptyPagedFile) {
  build_fixture f;
  // No index points give no pages at all, not even a header page.
  EXPECT_EQ("", build_paged(f, {0, 0}, 8192, 8));
}

TEST(PagedLayout, NonEmptyPagedFileIsRefused) {
  build_fixture f;
  write_infix(f, {0, ~0, 0});
  ASSERT_EQ(1, _morvitLevelBuild(f.cf));
  // Leaves three bytes in the paged file; the build refuses to write after them and reports the
  // file as not empty.
  std::fputs("old", f.paged.get());
  std::fflush(f.paged.get());
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, _morvitPagedBuild(f.cf));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("not empty"));
}

// Whole builds read back top-down through every page's counts give the model trie.
TEST(PagedLayout, BuiltTriesReadBackAsTheModelForManySettings) {
  struct Setting {
    int level_page, paged_page, levels_per_page;
  };
  // Every setting lets a band's widest subtrie fit in a page, so every build succeeds.
  const Setting kSettings[] = {{1024, 8192, 8}, {16, 128, 1}, {12, 128, 2}, {64, 128, 3},
                               {8, 512, 4},     {32, 160, 4}, {1024, 8192, 10}};
  std::mt19937 rng(777);
  for (int round = 0; round < 6; ++round) {
    std::string text;
    // The first three rounds draw texts of 50 to 349 bytes, the last three texts of up to 3049
    // bytes.
    int n = 50 + static_cast<int>(rng() % (round < 3 ? 300 : 3000));
    for (int i = 0; i < n; ++i) text += "ab\xE9xY\n"[rng() % 6];
    // The step of 3 builds only modes 0 and 3.
    for (int mode = 0; mode < 4; mode += 3) {
      std::vector<std::int32_t> infix;
      {
        build_fixture f;
        f.set_text(text);
        morvitSetCaseSensitive(f.cf, mode);
        ASSERT_EQ(1, _morvitInfixBuild(f.cf));
        infix = trie_test::file_words(f.infix.get());
      }
      std::string want = trie_test::render(trie_test::model_trie(infix));
      for (const Setting &s : kSettings) {
        SCOPED_TRACE(testing::Message() << "round " << round << " mode " << mode << " level page "
                                        << s.level_page << " paged page " << s.paged_page
                                        << " L " << s.levels_per_page << " seed 777");
        build_fixture f;
        // Set before build_paged, since that runs the level stage with whatever level page size
        // the fixture holds.
        morvitSetLevelPageSize(f.cf, s.level_page);
        std::string bytes = build_paged(f, infix, s.paged_page, s.levels_per_page);
        EXPECT_EQ(want, trie_test::render(trie_test::read_paged_file(f.paged.get(), s.paged_page,
                                                                     s.levels_per_page)));
      }
    }
  }
}

}  // namespace
