// The trie search against brute force: random texts of repeated words with ISO 8859-1
// letters, built with every index mode, with all offsets or word starts as index points,
// and with sizes small enough to force several sort runs, level pages, bands and pages.
// Every key (empty ones and ones longer than any match among them) is searched under every
// search mode and drawn in batches of varied sizes; the offsets must be exactly the index
// points whose text begins with the key under the search mode, each once, and in the trie's
// order (the folded suffixes sorted) when the search mode is the index mode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fold.h"
#include "morvit.h"
#include "search_mapping.h"
#include "trie_fixture.h"

namespace {

using V = std::vector<unsigned long>;

// The residual-check table of the search: -1 where the pair of modes can find nothing.
int match_type(int s, int i) {
  static constexpr int kMap[4][4] = {{0, -1, -1, -1}, {1, 1, -1, -1}, {2, -1, 2, -1}, {3, 2, 1, 3}};
  return kMap[s][i];
}

std::string fold(const std::string& s, int mode) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(_morvitFoldTable(mode)[static_cast<unsigned char>(c)]);
  return out;
}

// Words over letters that collide under the folds, joined by newlines and blanks, with a
// few arbitrary bytes 1..255 between them.
std::string make_text(std::mt19937& rng, std::size_t length) {
  const std::string letters = "aAeE\xe9\xc9\xe8oO\xf6\xd6n\xf1\xd1st";
  std::vector<std::string> vocabulary;
  for (int i = 0; i < 14; ++i) {
    std::string w;
    const int len = 1 + static_cast<int>(rng() % 7);
    for (int j = 0; j < len; ++j) w += letters[rng() % letters.size()];
    vocabulary.push_back(w);
  }
  std::string text;
  while (text.size() < length) {
    if (rng() % 8 == 0) {
      text += static_cast<char>(1 + rng() % 255);
    } else {
      text += vocabulary[rng() % vocabulary.size()];
    }
    switch (rng() % 4) {
      case 0: case 1: text += '\n'; break;
      case 2: text += ' '; break;
      default: break;
    }
  }
  return text;
}

// A byte whose mode-0 fold is the same as c's (another case or accent of the letter).
char variant_of(char c, std::mt19937& rng) {
  const auto& f = _morvitFoldTable(0);
  std::vector<char> same;
  for (int b = 1; b < 256; ++b) {
    if (f[b] == f[static_cast<unsigned char>(c)]) same.push_back(static_cast<char>(b));
  }
  return same[rng() % same.size()];
}

std::vector<std::string> make_keys(const std::string& text, const V& points, std::mt19937& rng) {
  std::vector<std::string> keys = {"", "\n", std::string(300, 'e')};
  for (int i = 0; i < 40; ++i) {
    const unsigned long p = points[rng() % points.size()];
    std::string k = text.substr(p, 1 + rng() % 12);
    if (rng() % 2 == 0) {
      for (char& c : k) {
        if (rng() % 3 == 0) c = variant_of(c, rng);
      }
    }
    if (rng() % 6 == 0) k += std::string(40, 'n');  // longer than any match
    keys.push_back(k);
  }
  for (int i = 0; i < 6; ++i) keys.push_back("\n" + text.substr(points[rng() % points.size()], 3) + "\n");
  return keys;
}

struct search_result {
  int rc = 0;
  V offsets;
};

// morvitSearchSub and then morvitGetMoreStarts in batches of varied sizes until none come.
search_result search_in_batches(morvit_config* cf, const std::string& key, int mode,
                                std::mt19937& rng) {
  search_result r;
  morvit_state* st = nullptr;
  unsigned long maxhits = 1 + rng() % 6;
  if (rng() % 5 == 0) maxhits = 100000;
  V buf(maxhits);
  unsigned long n = 0;
  r.rc = morvitSearchSub(cf, key.c_str(), mode, maxhits, &n, buf.data(), &st);
  if (r.rc == 0) return r;
  EXPECT_NE(nullptr, st);
  EXPECT_LE(n, maxhits);
  r.offsets.assign(buf.begin(), buf.begin() + static_cast<long>(n));
  bool short_batch = n < maxhits;
  for (int rounds = 0; rounds < 1000000; ++rounds) {
    maxhits = 1 + rng() % 9;
    buf.assign(maxhits, 0);
    n = 0;
    EXPECT_EQ(1, morvitGetMoreStarts(cf, maxhits, &n, buf.data(), st));
    EXPECT_LE(n, maxhits);
    if (n == 0) break;
    EXPECT_FALSE(short_batch) << "a batch with fewer hits than asked was not the last";
    short_batch = n < maxhits;
    r.offsets.insert(r.offsets.end(), buf.begin(), buf.begin() + static_cast<long>(n));
  }
  morvitFreeState(&st);
  return r;
}

// Checks every key under every search mode against the brute-force answer.
void check_trie(const std::string& text, const trie_options& opt, std::mt19937& rng) {
  built_trie trie(text, opt);
  ASSERT_TRUE(trie.ok());
  search_config sc(trie.dir(), opt);
  const V points = trie.index_points();
  const std::vector<std::string> keys = make_keys(text, points, rng);
  const int index_mode = opt.index_mode;
  const std::string folded_index_text = fold(text, index_mode);

  for (const std::string& key : keys) {
    for (int mode = 0; mode < 4; ++mode) {
      SCOPED_TRACE("key `" + key + "' search mode " + std::to_string(mode));
      testing::internal::CaptureStderr();
      const search_result got = search_in_batches(sc.get(), key, mode, rng);
      const std::string err = testing::internal::GetCapturedStderr();
      if (mode == 0 && index_mode != 0) {
        EXPECT_EQ(0, got.rc);
        EXPECT_THAT(err, testing::HasSubstr("is not implemented"));
        continue;
      }
      ASSERT_EQ(1, got.rc) << err;
      EXPECT_EQ("", err);
      V want;
      if (match_type(mode, index_mode) >= 0) {
        const std::string fkey = fold(key, mode);
        for (unsigned long p : points) {
          if (p + key.size() <= text.size() && fold(text.substr(p, key.size()), mode) == fkey)
            want.push_back(p);
        }
      }
      if (mode == index_mode) {
        // The trie's order: the folded suffixes sorted, the end of the text first.
        std::sort(want.begin(), want.end(), [&](unsigned long a, unsigned long b) {
          return folded_index_text.compare(a, std::string::npos, folded_index_text, b,
                                           std::string::npos) < 0;
        });
        EXPECT_EQ(want, got.offsets);
      } else {
        V sorted = got.offsets;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted.end(), std::adjacent_find(sorted.begin(), sorted.end()));
        EXPECT_EQ(want, sorted);
      }
    }
  }
}

void check_all_index_modes(const trie_options& base, std::size_t text_length, unsigned seed,
                           long min_pages = 1) {
  std::mt19937 rng(seed);
  for (int index_mode = 0; index_mode < 4; ++index_mode) {
    for (bool words : {false, true}) {
      trie_options opt = base;
      opt.index_mode = index_mode;
      opt.word_starts = words;
      const std::string text = make_text(rng, text_length);
      SCOPED_TRACE("seed " + std::to_string(seed) + " index mode " + std::to_string(index_mode) +
                   (words ? " word starts" : " every offset"));
      check_trie(text, opt, rng);
      if (min_pages > 1 && !words) {
        built_trie trie(text, opt);
        EXPECT_GE(trie.paged_pages(), min_pages);
      }
    }
  }
}

TEST(SearchProperty, DefaultBuild) {
  check_all_index_modes(trie_options{}, 3000, 1);
}

TEST(SearchProperty, SeveralSortRuns) {
  trie_options opt;
  opt.sort_max_mem = 2 * 8192 + 2 + 26 * 500;  // windows of 500 bytes
  check_all_index_modes(opt, 3000, 2);
}

TEST(SearchProperty, SeveralLevelPagesPerLevel) {
  trie_options opt;
  opt.level_page_size = 32;
  check_all_index_modes(opt, 2500, 3);
}

TEST(SearchProperty, SeveralBandsAndPages) {
  trie_options opt;
  opt.paged_page_size = 512;
  opt.levels_per_page = 3;
  check_all_index_modes(opt, 3000, 4, 20);
}

TEST(SearchProperty, PagesReadWithStdioAndTextWithPread) {
  _morvitSearchUseMappings(0);
  trie_options opt;
  opt.paged_page_size = 1024;
  opt.levels_per_page = 4;
  check_all_index_modes(opt, 2500, 6, 5);
  _morvitSearchUseMappings(1);
}

TEST(SearchProperty, OneLevelPerPageAndEverythingSmall) {
  trie_options opt;
  opt.sort_max_mem = 2 * 8192 + 2 + 26 * 300;
  opt.level_page_size = 64;
  opt.paged_page_size = 256;
  opt.levels_per_page = 1;
  check_all_index_modes(opt, 2000, 5, 50);
}

}  // namespace
