// Debugging prints of the level file: the level table and the dump against the pages of a
// small trie, and the words of one level buffer.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "level_file.h"
#include "morvit.h"
#include "testsupport.h"
#include "trie_build_util.h"

namespace {

using trie_test::build_fixture;

constexpr int kPageSize = 16;  // three nodes and the closing word

// A trie over a short text, in a level file of small pages, with one level record per level
// (its first page and its counts, taken from the file's words).
struct small_trie {
  build_fixture f;
  trie_test::model_levels nodes;  // per level, as the file's chains hold them
  std::vector<trie_single_level *> levels;

  small_trie() {
    f.set_text("mississippi banks and bananas");
    morvitSetLevelPageSize(f.cf, kPageSize);
    EXPECT_EQ(1, _morvitInfixBuild(f.cf));
    EXPECT_EQ(1, _morvitLevelBuild(f.cf));
    nodes = trie_test::read_level_file(f.level.get(), kPageSize);
    std::vector<std::int32_t> words = trie_test::file_words(f.level.get());
    const auto nlevs = static_cast<std::size_t>(words.back());
    for (std::size_t k = 0; k < nlevs; ++k) {
      trie_single_level *l;
      _morvitNewSingleLevel(f.cf, &l);
      l->firstPageNum = words[words.size() - 1 - nlevs + k];
      // Pages of the chain: the first one and one per link word met on the way.
      for (std::size_t at = static_cast<std::size_t>(l->firstPageNum) * kPageSize / 4;;) {
        auto w = static_cast<std::uint32_t>(words[at]);
        if (node_type(w) == kEndNode) break;
        if (node_type(w) == kLinkNode) {
          ++l->statsBlocks;
          at = node_value(w) * kPageSize / 4;
        } else {
          ++at;
        }
      }
      ++l->statsBlocks;
      for (const trie_test::model_node &n : nodes[k]) ++(n.start ? l->statsExtNodes : l->statsIntNodes);
      levels.push_back(l);
    }
  }
  ~small_trie() {
    for (trie_single_level *l : levels) _morvitFreeSingleLevel(&l);
  }
  int n() const { return static_cast<int>(levels.size()); }
};

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct table_row {
  int level, blocks, skips, starts, total, expected;
  double used;
  bool marked;
};

table_row parse_row(const std::string &line) {
  table_row r{};
  EXPECT_EQ(7, std::sscanf(line.c_str(), "%d %d %d %d %d %d %lf", &r.level, &r.blocks, &r.skips,
                           &r.starts, &r.total, &r.expected, &r.used))
      << line;
  r.marked = line.back() == '*';
  return r;
}

TEST(LevelDump, LevelInfoTabulatesEveryLevelAndMarksAWrongCount) {
  small_trie t;
  ASSERT_GE(t.n(), 4);
  testing::internal::CaptureStdout();
  printLevelInfo(t.f.cf, t.n(), t.levels.data());
  std::vector<std::string> lines = lines_of(testing::internal::GetCapturedStdout());
  ASSERT_EQ(static_cast<std::size_t>(2 + t.n() + 6), lines.size());
  EXPECT_EQ("Level   blocks   int nodes   ext nodes   total nodes   expected   %used", lines[0]);
  EXPECT_EQ("-----   ------   ---------   ---------   -----------   --------   -----", lines[1]);
  int want_expected = 1, blocks = 0, total = 0;
  bool some_chain = false;
  for (int k = 0; k < t.n(); ++k) {
    SCOPED_TRACE(lines[static_cast<std::size_t>(2 + k)]);
    table_row r = parse_row(lines[static_cast<std::size_t>(2 + k)]);
    int skips = 0, starts = 0;
    for (const trie_test::model_node &n : t.nodes[static_cast<std::size_t>(k)])
      ++(n.start ? starts : skips);
    EXPECT_EQ(k, r.level);
    EXPECT_EQ(t.levels[static_cast<std::size_t>(k)]->statsBlocks, r.blocks);
    EXPECT_EQ(skips, r.skips);
    EXPECT_EQ(starts, r.starts);
    EXPECT_EQ(skips + starts, r.total);
    // Every skip node has two children, so the counts of a whole trie are what is expected.
    EXPECT_EQ(want_expected, r.expected);
    EXPECT_FALSE(r.marked);
    EXPECT_NEAR(100.0 * r.total / (r.blocks * (kPageSize / 4 - 1)), r.used, 0.05);
    some_chain |= r.blocks > 1;
    want_expected = 2 * skips;
    blocks += r.blocks;
    total += r.total;
  }
  EXPECT_TRUE(some_chain) << "no level continues on a second page";
  const std::size_t g = static_cast<std::size_t>(2 + t.n());
  EXPECT_EQ("", lines[g]);
  EXPECT_EQ("Grand totals", lines[g + 1]);
  EXPECT_EQ("", lines[g + 2]);
  EXPECT_EQ(lines[0], lines[g + 3]);
  table_row sum = parse_row(lines[g + 5]);
  EXPECT_EQ(blocks, sum.blocks);
  EXPECT_EQ(total, sum.total);
  EXPECT_EQ(total, sum.expected);
  EXPECT_FALSE(sum.marked);

  // One start node too many on level 2: that line and the totals are marked, no other.
  ++t.levels[2]->statsExtNodes;
  testing::internal::CaptureStdout();
  printLevelInfo(t.f.cf, t.n(), t.levels.data());
  lines = lines_of(testing::internal::GetCapturedStdout());
  for (int k = 0; k < t.n(); ++k)
    EXPECT_EQ(k == 2, parse_row(lines[static_cast<std::size_t>(2 + k)]).marked) << k;
  EXPECT_TRUE(parse_row(lines[g + 5]).marked);
}

TEST(LevelDump, DumpListsEveryLevelChainInOrder) {
  small_trie t;
  std::string want_bare;
  std::string want_headed;
  for (std::size_t k = 0; k < t.nodes.size(); ++k) {
    want_headed += "\nLevel " + std::to_string(k) + "\n\n";
    for (const trie_test::model_node &n : t.nodes[k]) {
      std::string line = (n.start ? "-" : "") + std::to_string(n.value) + "\n";
      want_bare += line;
      want_headed += line;
    }
  }
  const std::string rule = "-------------------- Trie levels --------------------\n";
  testing::internal::CaptureStdout();
  dumpTrieLevels(t.f.cf, 1, t.n(), t.levels.data());
  EXPECT_EQ(rule + want_headed, testing::internal::GetCapturedStdout());
  testing::internal::CaptureStdout();
  dumpTrieLevels(t.f.cf, 0, t.n(), t.levels.data());
  EXPECT_EQ(rule + want_bare, testing::internal::GetCapturedStdout());
}

TEST(LevelDump, AllTrieNodesShowsTheBufferOrTheReadPageUpToItsClosingWord) {
  build_fixture f;
  trie_single_level *l;
  _morvitNewSingleLevel(f.cf, &l);
  l->node = {make_node(kSkipNode, 5), make_node(kStartNode, 7), make_node(kLinkNode, 3),
             make_node(kEndNode, 0), make_node(kSkipNode, 9)};
  struct want {
    int used;
    const char *text;
  };
  // A buffer being filled shows `used` words; one read from the file (used 0) stops at its
  // first closing word, whatever follows.
  for (const want &w : {want{2, "(5) .7.\n"}, want{5, "(5) .7. [3] T (9)\n"},
                        want{0, "(5) .7. [3]\n"}}) {
    l->used = w.used;
    unique_file out = trie_test::temp_file();
    printAllTrieNodes(out.get(), l);
    std::fflush(out.get());
    EXPECT_EQ(w.text, testsupport::stream_bytes(out.get())) << w.used;
  }
  _morvitFreeSingleLevel(&l);
}

}  // namespace
