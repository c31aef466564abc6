// The infix stage: the sorted index points with their heights, many runs against one window,
// and the texts and settings it refuses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "infix_file.h"
#include "morvit.h"
#include "testsupport.h"
#include "trie_build_util.h"

namespace {

using trie_test::build_fixture;
using trie_test::points;

std::vector<std::int32_t> run_infix(build_fixture &f) {
  EXPECT_EQ(1, _morvitInfixBuild(f.cf));
  return trie_test::file_words(f.infix.get());
}

TEST(Infix, EmptyTextGivesTwoZeroWords) {
  build_fixture f;
  EXPECT_EQ((std::vector<std::int32_t>{0, 0}), run_infix(f));
}

TEST(Infix, OneIndexPointIsItsComplementBetweenZeros) {
  build_fixture f;
  f.set_text("x");
  EXPECT_EQ((std::vector<std::int32_t>{0, -1, 0}), run_infix(f));
}

TEST(Infix, TwoSuffixesAbAcDifferInBit16) {
  build_fixture f;
  f.set_text("\nab\nac");
  trie_test::after_newline_state state;
  morvitSetIndexPointsFunction(f.cf, trie_test::index_after_newline, &state);
  // "ab\nac" and "ac": byte 1 'b' 0x62 against 'c' 0x63 differ in the lowest bit.
  EXPECT_EQ((std::vector<std::int32_t>{0, ~1, 16, ~4, 0}), run_infix(f));
}

TEST(Infix, MatchesTheSortedSuffixModelInEveryMode) {
  const std::string kTexts[] = {
      "banana",
      "\nabc\nABD\nab\n\xC9T\xC9\nete\nzebra\n",
      "mississippi\nMISSISSIPPI\nMi\xDFi",
      "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab",
  };
  for (const std::string &text : kTexts) {
    for (int mode = 0; mode <= 3; ++mode) {
      for (points which : {points::every_byte, points::after_newline}) {
        SCOPED_TRACE(testing::Message() << "text `" << text << "' mode " << mode << " points "
                                        << static_cast<int>(which));
        std::vector<std::int32_t> want = trie_test::model_infix(text, mode, which);
        build_fixture f;
        f.set_text(text);
        morvitSetCaseSensitive(f.cf, mode);
        trie_test::after_newline_state state;
        if (which == points::after_newline)
          morvitSetIndexPointsFunction(f.cf, trie_test::index_after_newline, &state);
        EXPECT_EQ(want, run_infix(f));
      }
    }
  }
}

// Random text whose suffixes all differ within `pad` bytes, so that the windows can't change
// the order.
std::string random_text(std::mt19937 &rng, std::size_t n, std::size_t pad, bool words) {
  const std::string kAlphabet = "abcdeABCDE\xE9\xC9\xE8xyz";
  for (;;) {
    std::string text;
    if (words) text += '\n';
    while (text.size() < n) {
      if (words && rng() % 6 == 0 && text.back() != '\n')
        text += '\n';
      else
        text += kAlphabet[rng() % kAlphabet.size()];
    }
    // Longest common prefix of any two suffixes, raw bytes (at least that of folded bytes is
    // what matters, and folding only lengthens agreements, so check folded mode 0).
    std::string folded = text;
    for (char &c : folded) {
      unsigned char u = _morvitChNoAccent[static_cast<unsigned char>(c)];
      c = static_cast<char>(_morvitChLowerCase[u]);
    }
    std::size_t longest = 0;
    for (std::size_t a = 0; a < folded.size(); ++a)
      for (std::size_t b = a + 1; b < folded.size(); ++b) {
        std::size_t i = 0;
        while (b + i < folded.size() && folded[a + i] == folded[b + i]) ++i;
        longest = std::max(longest, i);
      }
    if (longest + 1 < pad) return text;
  }
}

TEST(Infix, ManyRunsGiveTheFileOfOneLargeWindow) {
  struct window_case {
    std::size_t window, pad;
  };
  // A short window with a long pad makes a hundred runs; a short pad limits what each window
  // sees of the text beyond it.
  const window_case kWindows[] = {{7, 2000}, {33, 24}, {60, 24}, {100000, 24}};
  std::mt19937 rng(20261215);
  for (int round = 0; round < 12; ++round) {
    bool words = round % 2 == 1;
    int mode = round % 4;
    std::string text = random_text(rng, 300 + rng() % 400, 24, words);
    SCOPED_TRACE(testing::Message() << "round " << round << " mode " << mode << " words "
                                    << words << " seed 20261215");
    std::vector<std::int32_t> want =
        trie_test::model_infix(text, mode, words ? points::after_newline : points::every_byte);
    for (const window_case &w : kWindows) {
      SCOPED_TRACE(testing::Message() << "window " << w.window << " pad " << w.pad);
      build_fixture f;
      f.set_text(text);
      morvitSetCaseSensitive(f.cf, mode);
      morvitSetSortPadLen(f.cf, w.pad);
      morvitSetSortMaxMem(f.cf, 26 * w.window + 2 * w.pad + 2);
      trie_test::after_newline_state state;
      if (words) morvitSetIndexPointsFunction(f.cf, trie_test::index_after_newline, &state);
      EXPECT_EQ(want, run_infix(f));
    }
  }
}

// A strings file whose suffixes agree on long stretches, the way keys that repeat words do:
// long words, their pairs joined by "-" (a word that ends one pair begins the next), the same
// words with a capital, a block of about 600 bytes written three times with different keys
// after it, the last time with every seventh letter a capital, and the block's first 100
// bytes or so at the end.  Any two suffixes agree on fewer than 1000 bytes.
std::string repeating_keys(std::mt19937 &rng) {
  const std::string kWords[] = {"configuration", "configurations", "documentation",
                                "international", "internationalization", "representation",
                                "tables",        "tide",           "for",
                                "the"};
  auto word = [&] { return kWords[rng() % std::size(kWords)]; };
  std::string text = "\n";
  for (const std::string &w : kWords) text += w + "\n";
  std::string block;
  std::string prev = word();
  while (block.size() < 600) {
    std::string next = word();
    block += prev + "-" + next + "\n";
    prev = next;
  }
  text += block + "tide-tables\n";
  for (int i = 0; i < 30; ++i) {
    std::string a = word(), b = word();
    if (rng() % 5 == 0) a[0] = static_cast<char>(a[0] - 'a' + 'A');
    text += a + "-" + b + "\n" + b + "-" + word() + "\n";
  }
  text += block + "tables-for\n";
  // Only a fold makes this copy equal to the others.
  std::string capitals = block;
  for (std::size_t i = 0; i < capitals.size(); i += 7)
    if (capitals[i] >= 'a' && capitals[i] <= 'z')
      capitals[i] = static_cast<char>(capitals[i] - 'a' + 'A');
  text += capitals + "for-the\n";
  // The text ends in the block's first keys: their suffixes end where the others go on.
  text += block.substr(0, block.find('\n', 100) + 1);
  return text;
}

TEST(Infix, SuffixesAgreeingBeyondThePrefixesMergeAsInOneWindow) {
  // With windows of 80 or 300 bytes nearly every pair of neighbours comes from two runs, so
  // the merge orders them and finds their first differing bit itself, here mostly past the
  // prefix it keeps of every item and, for the repeated block, past the 512 bytes that a
  // text it can't map is read in, and through bytes that differ only before folding.  The
  // files must be those of one window over the text.
  std::mt19937 rng(15);
  const std::string text = repeating_keys(rng);
  constexpr std::size_t kPad = 1024;
  for (int mode : {0, 3}) {
    for (points which : {points::every_byte, points::after_newline}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " points " << static_cast<int>(which));
      auto build = [&](std::size_t window, bool map) {
        build_fixture f;
        f.set_text(text);
        morvitSetCaseSensitive(f.cf, mode);
        if (window != 0) {
          morvitSetSortPadLen(f.cf, kPad);
          morvitSetSortMaxMem(f.cf, 26 * window + 2 * kPad + 2);
        }
        _morvitSetMapText(f.cf, map ? 1 : 0);
        trie_test::after_newline_state state;
        if (which == points::after_newline)
          morvitSetIndexPointsFunction(f.cf, trie_test::index_after_newline, &state);
        EXPECT_EQ(1, morvitBuild(f.cf));
        return std::make_pair(trie_test::file_words(f.infix.get()),
                              testsupport::stream_bytes(f.paged.get()));
      };
      const auto one_window = build(0, true);
      EXPECT_EQ(trie_test::model_infix(text, mode, which), one_window.first);
      for (std::size_t window : {80, 300}) {
        for (bool map : {true, false}) {
          SCOPED_TRACE(testing::Message() << "window " << window << " mapped " << map);
          const auto windows = build(window, map);
          EXPECT_EQ(one_window.first, windows.first);
          EXPECT_TRUE(one_window.second == windows.second) << "the paged files differ";
        }
      }
    }
  }
}

TEST(Infix, LargeWindowIsDistributedThenSortedAsTheModel) {
  // More than 65536 index points in one window go through several byte distributions; a
  // block repeated a hundred times makes groups of a hundred suffixes that agree on hundreds
  // of bytes (distributions where every key shares its top bytes, or all keys are equal).
  std::mt19937 rng(99);
  std::string text;
  while (text.size() < 90000) text += "abcdefgh\xE9\xC9 XYZ\n"[rng() % 14];
  std::string block;
  while (block.size() < 23) block += "abcdefgh\xE9\xC9 XYZ\n"[rng() % 14];
  std::string repeated;
  for (int i = 0; i < 100; ++i) repeated += block;
  repeated += "tail";
  for (const std::string &t : {text, repeated}) {
    for (int mode : {0, 3}) {
      SCOPED_TRACE(testing::Message() << "text of " << t.size() << " bytes, mode " << mode);
      build_fixture f;
      f.set_text(t);
      morvitSetCaseSensitive(f.cf, mode);
      EXPECT_EQ(trie_test::model_infix(t, mode, points::every_byte), run_infix(f));
    }
  }
}

TEST(Infix, DefaultsGiveWindowOf383985Bytes) {
  build_fixture f;
  f.set_text("some text");
  morvitSetStats(f.cf, 1);
  testing::internal::CaptureStdout();
  ASSERT_EQ(1, _morvitInfixBuild(f.cf));
  std::fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("\ninfix 9 108 76 10000000 383985 ")) << out;
}

struct refusal {
  const char *name;
  std::string text;
  std::size_t max_mem, pad;
  const char *message;
};

TEST(Infix, RefusesWhatItCannotSortWithAMessage) {
  const refusal kCases[] = {
      {"memory below one window", "abc", 2 * 16 + 27, 16, "too small for a window"},
      {"more runs than buffer slots", std::string(400, 'q') + "abcdefghij" , 26 * 1 + 2 * 8 + 2,
       8, "leave no room"},
      {"NUL byte", std::string("ab\0cd", 5), 10000, 100, "NUL byte at offset 2"},
      {"suffixes agreeing on 8 KB", std::string(9000, 'a'), 10000000, 8192,
       "a trie can't tell them apart"},
      {"visible suffixes identical across windows", [] {
         std::string s;
         for (int i = 0; i < 20; ++i) s += "abc";
         return s;
       }(), 26 * 10 + 2 * 4 + 2, 4, "identical within their windows"},
  };
  for (const refusal &c : kCases) {
    SCOPED_TRACE(c.name);
    build_fixture f;
    f.set_text(c.text);
    morvitSetSortMaxMem(f.cf, c.max_mem);
    morvitSetSortPadLen(f.cf, c.pad);
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, _morvitInfixBuild(f.cf));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find(c.message)) << err;
    EXPECT_EQ(0u, err.find(std::string(prog) + ": ")) << err;
  }
}

TEST(Infix, RefusesAnIndexPointFunctionMarkingOutsideItsWindow) {
  build_fixture f;
  f.set_text("abcdef");
  morvitSetIndexPointsFunction(
      f.cf, [](void *run, morvit_mark_fn mark, long n, const char *, void *) { mark(run, n); },
      nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, _morvitInfixBuild(f.cf));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("outside its window"));
}

TEST(Infix, RefusesATextBeyondTheOffsetRange) {
  build_fixture f;
  unique_file big = trie_test::temp_file();
  // A sparse file one byte larger than offsets below 2^30 - 1 allow.
  ASSERT_EQ(0, ftruncate(fileno(big.get()), kMaxTextSize + 1));
  morvitSetTextFP(f.cf, big.get());
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, _morvitInfixBuild(f.cf));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("too large for a trie"));
  EXPECT_EQ(0u, testsupport::stream_bytes(f.infix.get()).size());
}

}  // namespace
