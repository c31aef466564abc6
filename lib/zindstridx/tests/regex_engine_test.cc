// The basic regular-expression engine: a table of patterns against texts, each error
// code with its text, and agreement with GNU grep's basic expressions on the patterns
// where both languages mean the same.
#include "regex_engine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using zind_regexp::kExpBufSize;
using zind_regexp::regexp_state;

// Compiles pattern; returns the error code (0 on success).
int compile_into(regexp_state& st, const std::string& pattern, char* expbuf) {
  return zind_regexp::compile(st, pattern.c_str(), expbuf, expbuf + kExpBufSize, 0);
}

// "-" for no match, else "loc1-loc2" as offsets into text.
std::string match(const std::string& pattern, const std::string& text) {
  regexp_state st;
  char expbuf[kExpBufSize];
  if (int e = compile_into(st, pattern, expbuf); e != 0) return "error " + std::to_string(e);
  if (!zind_regexp::step(st, text.c_str(), expbuf)) return "-";
  return std::to_string(st.loc1 - text.c_str()) + "-" + std::to_string(st.loc2 - text.c_str());
}

TEST(RegexEngine, PatternTable) {
  struct Case {
    const char* pattern;
    const char* text;
    const char* want;  // "-" no match, else "loc1-loc2"
  };
  const Case kCases[] = {
      // literals and "."
      {"abc", "xxabcxx", "2-5"},
      {"abc", "ab", "-"},
      {"a.c", "abc", "0-3"},
      {"a.c", "ac", "-"},
      {"...", "ab", "-"},
      // "*": greedy, leftmost, zero repetitions allowed
      {"ab*c", "ac", "0-2"},
      {"ab*c", "abbbc", "0-5"},
      {"b*", "abbb", "0-0"},
      {"ab*", "xabbbby", "1-6"},
      {"a.*b", "aXbYbZ", "0-5"},
      {"*a", "x*a", "1-3"},         // leading "*" stands for itself
      {"a**", "aaa", "0-3"},        // "a**" is "a*"
      // brackets
      {"[abc]", "xxb", "2-3"},
      {"[a-c]x", "dxbx", "2-4"},
      {"[^a-c]", "abcd", "3-4"},
      {"[]a]", "x]", "1-2"},        // "]" first is a member
      {"[^]a]", "]a!", "2-3"},
      {"[a-]", "-", "0-1"},         // "-" last is a member
      {"[-a]", "-", "0-1"},
      {"[.*]", "a*", "1-2"},        // "." and "*" are plain inside brackets
      {"[\\]", "\\", "0-1"},        // so is the backslash
      {"[z-a]", "z", "0-1"},        // a reversed range holds only its start
      {"[z-a]", "m", "-"},
      {"[^a]", "\xe9", "0-1"},      // an ASCII class negated matches 8-bit bytes
      {"[\xe0-\xef]", "caf\xe9", "3-4"},
      {"[\xe0-\xef]", "cafe", "-"},
      {"[^\xe0-\xef]*", "ab\xe9", "0-2"},
      {"[\xe9]x", "\xc9x\xe9x", "2-4"},
      // anchors
      {"^ab", "abc", "0-2"},
      {"^ab", "cab", "-"},
      {"c$", "abc", "2-3"},
      {"c$", "cab", "-"},
      {"^$", "", "0-0"},
      {"^$", "a", "-"},
      {"a^b", "a^b", "0-3"},        // "^" not first stands for itself
      {"a$b", "a$b", "0-3"},        // "$" not last stands for itself
      {"^*a", "*a", "0-2"},         // "*" after a leading "^" stands for itself
      // groups and back-references
      {"\\(ab\\)\\1", "xababy", "1-5"},
      {"\\(a*\\)b\\1", "aabaa", "0-5"},
      {"\\(a*\\)b\\1$", "aaba", "1-4"},
      {"\\(.\\)\\1", "abccd", "2-4"},
      {"\\(a\\)\\(b\\)\\2\\1", "abba", "0-4"},
      {"\\(a\\)\\1*", "aaab", "0-3"},
      {"\\(ab\\)*", "ab*", "0-3"},  // "*" after "\)" stands for itself
      // intervals
      {"a\\{3\\}", "aaaa", "0-3"},
      {"a\\{3\\}", "aa", "-"},
      {"ba\\{2,\\}", "baaaa", "0-5"},
      {"ba\\{2,\\}", "ba", "-"},
      {"ba\\{1,2\\}", "baaa", "0-3"},
      {"^a\\{0,1\\}$", "", "0-0"},
      {"x[ab]\\{2\\}y", "xaby", "0-4"},
      {"\\(ab\\)\\1\\{2\\}", "ababab", "0-6"},
      // escapes
      {"a\\.b", "axb a.b", "4-7"},
      {"\\*", "a*", "1-2"},
      {"\\[", "[", "0-1"},
      {"\\n", "a", "-"},
      {"\\q", "q", "0-1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("pattern ") + c.pattern + " text " + c.text);
    EXPECT_EQ(c.want, match(c.pattern, c.text));
  }
}

TEST(RegexEngine, NewlineEscapeMatchesNewlineByte) {
  EXPECT_EQ("1-4", match("a\\nb", "xa\nb"));
}

TEST(RegexEngine, LargestBoundIsAllowed) {
  EXPECT_EQ("0-254", match("a\\{254\\}", std::string(300, 'a')));
}

TEST(RegexEngine, OpenIntervalAllowsTwentyThousandMore) {
  const std::string ok = std::string(20002, 'a');
  EXPECT_EQ("0-20002", match("^a\\{2,\\}$", ok));
  EXPECT_EQ("-", match("^a\\{2,\\}$", ok + "a"));
}

TEST(RegexEngine, ErrorCodesAndTexts) {
  struct Case {
    std::string pattern;
    int code;
    const char* text;
  };
  std::string too_long;
  for (int i = 0; i < 300; ++i) too_long += "ab";  // 2 bytes per literal
  const Case kCases[] = {
      {"a\\{255\\}", 11, "range endpoint too large"},
      {"a\\{1,300\\}", 11, "range endpoint too large"},
      {"a\\{\\}", 16, "bad number"},
      {"a\\{,3\\}", 16, "bad number"},
      {"a\\{1,x\\}", 16, "bad number"},
      {"\\(a\\)\\2", 25, "\\ digit out of range"},
      {"\\(a\\1\\)", 25, "\\ digit out of range"},
      // group 1 is still open where \1 stands, although group 2 has been closed
      {"\\(\\(\\)\\1x\\)", 25, "\\ digit out of range"},
      {"\\(a\\(b\\)\\1\\)", 25, "\\ digit out of range"},
      {"a\\", 36, "illegal or missing delimiter"},
      {"a\nb", 36, "illegal or missing delimiter"},
      {"", 41, "no remembered search string"},
      {"\\(a", 42, "\\( \\) imbalance"},
      {"a\\)", 42, "\\( \\) imbalance"},
      {"\\(\\(\\(\\(\\(\\(\\(\\(\\(\\(a\\)\\)\\)\\)\\)\\)\\)\\)\\)\\)", 43, "too many \\("},
      {"a\\{1,2,3\\}", 44, "more than two numbers given in \\{ \\}"},
      {"a\\{1x", 45, "} expected after \\"},
      {"a\\{1,2}", 45, "} expected after \\"},
      {"a\\{3,2\\}", 46, "first number exceeds second in \\{ \\}"},
      {"[abc", 49, "[] imbalance"},
      {"[]", 49, "[] imbalance"},
      {too_long, 50, "regular expression too long"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("pattern " + c.pattern);
    regexp_state st;
    char expbuf[kExpBufSize];
    int code = compile_into(st, c.pattern, expbuf);
    EXPECT_EQ(c.code, code);
    ASSERT_NE(nullptr, zind_regexp::regerr_text(code));
    EXPECT_STREQ(c.text, zind_regexp::regerr_text(code));
  }
  EXPECT_EQ(nullptr, zind_regexp::regerr_text(12));
}

TEST(RegexEngine, ReferenceToAClosedGroupInsideAnOpenOneIsAccepted) {
  EXPECT_EQ("0-3", match("\\(a\\(b\\)\\2\\)", "abbx"));
  EXPECT_EQ("1-3", match("\\(\\(\\)x\\2\\)\\1", "yxx"));
}

TEST(RegexEngine, CompiledSizeLimitIsExact) {
  // Each literal takes 2 bytes and the end 1: 255 literals fit 511 bytes, 256 do not.
  regexp_state st;
  char expbuf[kExpBufSize];
  EXPECT_EQ(0, compile_into(st, std::string(255, 'x'), expbuf));
  EXPECT_EQ(50, compile_into(st, std::string(256, 'x'), expbuf));
  // A class of ASCII bytes takes 17 bytes, one with an 8-bit byte 33.
  std::string ascii_classes;
  for (int i = 0; i < 30; ++i) ascii_classes += "[ab]";  // 510 bytes
  EXPECT_EQ(0, compile_into(st, ascii_classes, expbuf));
  std::string wide_classes;
  for (int i = 0; i < 16; ++i) wide_classes += "[a\xe9]";  // 528 bytes
  EXPECT_EQ(50, compile_into(st, wide_classes, expbuf));
}

TEST(RegexEngine, NineGroupsAreAllowed) {
  std::string nine;
  for (int i = 0; i < 9; ++i) nine += "\\(.\\)";
  nine += "\\9\\1";
  EXPECT_EQ("0-11", match(nine, "abcdefghiia"));
}

// What a matcher answers: "-" or the match and every group's bounds, as offsets.
std::string outcome(int matched, const regexp_state& st, const std::string& text) {
  if (!matched) return "-";
  std::string out = std::to_string(st.loc1 - text.c_str()) + "-" + std::to_string(st.loc2 - text.c_str());
  for (int g = 0; g < st.nbra; ++g) {
    out += " (" + std::to_string(st.braslist[g] - text.c_str()) + "," +
           std::to_string(st.braelist[g] - text.c_str()) + ")";
  }
  return out;
}

// A random pattern of up to `items` pieces over the bytes a, b and 0xE9: literals, ".",
// classes, "*" and intervals (some open), groups (some nested, some never referenced),
// back-references to closed groups when `refs`, and the anchors.
std::string random_pattern(std::mt19937& rng, int items, bool refs) {
  const char* const kAtoms[] = {"a", "b", "\xe9", ".", "[ab]", "[^a]", "[a\xe9]", "[^b\xe9]"};
  const char* const kRepeats[] = {"*", "\\{2\\}", "\\{0,1\\}", "\\{1,3\\}", "\\{2,\\}", "\\{0,\\}"};
  std::string p;
  if (rng() % 4 == 0) p += '^';
  int open = 0;
  int opened = 0;
  std::vector<int> closed;
  std::vector<int> stack;
  const int n = 1 + static_cast<int>(rng() % static_cast<unsigned>(items));
  for (int i = 0; i < n; ++i) {
    const unsigned r = rng() % 10;
    if (r == 0 && opened < 9) {
      p += "\\(";
      stack.push_back(opened++);
      ++open;
      continue;
    }
    if (r == 1 && open > 0) {
      p += "\\)";
      closed.push_back(stack.back());
      stack.pop_back();
      --open;
      continue;
    }
    if (r == 2 && refs && !closed.empty()) {
      p += "\\" + std::to_string(closed[rng() % closed.size()] + 1);
    } else {
      p += kAtoms[rng() % std::size(kAtoms)];
    }
    if (rng() % 3 == 0) p += kRepeats[rng() % std::size(kRepeats)];
  }
  for (; open > 0; --open) p += "\\)";
  if (rng() % 4 == 0) p += '$';
  return p;
}

std::string random_text(std::mt19937& rng, int most) {
  const char kBytes[] = {'a', 'b', '\xe9'};
  std::string t;
  for (int n = static_cast<int>(rng() % static_cast<unsigned>(most + 1)); n > 0; --n) t += kBytes[rng() % 3];
  return t;
}

// The table matcher answers exactly what backtracking answers: the same keys match, at the
// same place, with the same group bounds.
TEST(RegexEngine, TableMatcherAgreesWithBacktracking) {
  std::mt19937 rng(1412);
  for (int round = 0; round < 4000; ++round) {
    const std::string pattern = random_pattern(rng, 7, false);
    regexp_state st;
    char expbuf[kExpBufSize];
    ASSERT_EQ(0, compile_into(st, pattern, expbuf)) << pattern;
    for (int k = 0; k < 8; ++k) {
      const std::string text = random_text(rng, 9);
      SCOPED_TRACE("pattern " + pattern + " text " + text);
      regexp_state table = st;
      regexp_state back = st;
      const int by_table = zind_regexp::step(table, text.c_str(), expbuf);
      const int by_backtracking = zind_regexp::step_backtracking(back, text.c_str(), expbuf);
      ASSERT_EQ(outcome(by_backtracking, back, text), outcome(by_table, table, text));
      // Anchored at every position, through advance.
      for (std::size_t at = 0; at <= text.size(); ++at) {
        regexp_state a = st;
        regexp_state b = st;
        const int x = zind_regexp::advance(a, text.c_str() + at, expbuf);
        const int y = zind_regexp::advance_backtracking(b, text.c_str() + at, expbuf);
        ASSERT_EQ(y, x) << "at " << at;
        if (x) {
          ASSERT_EQ(b.loc2, a.loc2) << "at " << at;
        }
      }
    }
  }
}

// A pattern that splits a key among many repetitions costs the table (items x length), not
// the number of splittings: this one takes backtracking minutes on a 36-byte key.
TEST(RegexEngine, ManyRepetitionsOfDotStarStayCheap) {
  std::string pattern;
  for (int i = 0; i < 10; ++i) pattern += ".*";
  pattern += ".\x1a.*";
  const std::string key = "abcdefghijklmnopqrstuvwxyzabcdefghij";
  EXPECT_EQ("-", match(pattern, key));
  EXPECT_EQ("0-37", match(pattern, key.substr(0, 20) + "\x1a" + key.substr(20)));
}

// With back-references only backtracking can answer; a step budget ends it.
TEST(RegexEngine, StepBudgetEndsBacktrackingOnBackReferences) {
  std::string pattern = "\\(.*\\)";
  for (int i = 0; i < 8; ++i) pattern += ".*";
  pattern += "\\1x";
  const std::string text(40, 'a');
  regexp_state st;
  char expbuf[kExpBufSize];
  ASSERT_EQ(0, compile_into(st, pattern, expbuf));
  st.steps_left = 100000;
  EXPECT_EQ(0, zind_regexp::step(st, text.c_str(), expbuf));
  EXPECT_EQ(1, st.out_of_steps);
  EXPECT_EQ(0u, st.steps_left);
  // Out of steps stays out: even a text that matches at once is not tried.
  EXPECT_EQ(0, zind_regexp::step(st, "x", expbuf));
  EXPECT_EQ(1, st.out_of_steps);

  // Enough steps give the answer, on a key short enough to finish.
  regexp_state fresh;
  ASSERT_EQ(0, compile_into(fresh, pattern, expbuf));
  fresh.steps_left = 100000;
  const std::string short_text = "aaxbbax";
  EXPECT_EQ(1, zind_regexp::step(fresh, short_text.c_str(), expbuf));
  EXPECT_EQ(0, fresh.out_of_steps);
  EXPECT_EQ("0-7 (0,1)", outcome(1, fresh, short_text));
}

// GNU grep's basic expressions agree with the engine on these patterns (no "*" or "\{"
// after a group, no anchors inside groups, no reversed ranges), so both must select the
// same keys.
TEST(RegexEngine, AgreesWithGrepOnSharedPatterns) {
  const char* kPatterns[] = {
      "ab",           "^ab",        "b$",          "^a.*b$",      "a.c",
      "[a-c][^a-c]",  "^[^ab]*$",   "x*y",         "\\(ab\\)\\1", "\\(.\\)\\1",
      "\\(a\\).\\1",  "a\\{2\\}",   "^b\\{1,2\\}a", "c\\{2,\\}",   "[]b]",
      "[\xe0-\xff]",  "^[\xc0-\xde]", "\xe9.",     "a\\.b",       "\\(a*\\)b\\1$",
      "^\\(.\\).*\\1$", "[.]",      "d*",          "^...$",       "a[bc]*d",
  };
  // Keys drawn from a small alphabet so that every pattern selects some and not all.
  const char alphabet[] = {'a', 'b', 'c', 'd', 'x', 'y', '.', ']', '\xe9', '\xc9', '\xff'};
  std::mt19937 rng(20261215);
  std::vector<std::string> keys = {"ab", "abab", "aab", "cab", "a.b", "axb", "cc", "ccc",
                                   "\xe9t\xe9", "\xc9t\xe9", "abcd", "abccd", "ba", "bba"};
  for (int i = 0; i < 300; ++i) {
    std::string k;
    int len = 1 + static_cast<int>(rng() % 7);
    for (int j = 0; j < len; ++j) k += alphabet[rng() % sizeof alphabet];
    keys.push_back(k);
  }
  char path[] = "/tmp/regex_grep_XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  {
    std::ofstream out(path, std::ios::binary);
    for (const std::string& k : keys) out << k << '\n';
  }
  std::string pat_path = std::string(path) + ".pat";
  for (const char* pattern : kPatterns) {
    SCOPED_TRACE(std::string("pattern ") + pattern);
    {
      std::ofstream out(pat_path, std::ios::binary);
      out << pattern << '\n';
    }
    std::string cmd = "LC_ALL=C grep -n -f '" + pat_path + "' '" + path + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(nullptr, p);
    std::vector<int> grep_lines;
    char line[256];
    while (std::fgets(line, sizeof line, p) != nullptr) grep_lines.push_back(std::atoi(line));
    ::pclose(p);

    regexp_state st;
    char expbuf[kExpBufSize];
    ASSERT_EQ(0, compile_into(st, pattern, expbuf));
    std::vector<int> ours;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (zind_regexp::step(st, keys[i].c_str(), expbuf)) ours.push_back(static_cast<int>(i) + 1);
    }
    EXPECT_EQ(grep_lines, ours);
    EXPECT_FALSE(ours.empty());
  }
  std::remove(pat_path.c_str());
  std::remove(path);
}

}  // namespace
