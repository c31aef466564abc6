// Search requests and state strings from outside: regular expressions that once crashed or
// ran without end, the step budget of back-references, and state strings whose numbers were
// damaged or forged. A state string is either refused or continues exactly the search that
// wrote it (or, for an offset moved to another key boundary, the same search from there).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "stridx_test_util.h"
#include "testsupport.h"

namespace {

using stridx_test::handle_ptr;
using stridx_test::kind;
using stridx_test::model_key;
using stridx_test::render;
using testsupport::scratch_dir;
using testing::HasSubstr;
using V = std::vector<unsigned long>;

std::string testdata(const std::string& name) {
  return testsupport::read_file(std::string(PAGESIFT_TESTDATA_DIR) + "/stridx/" + name);
}

struct regex_answer {
  int rc = 0;
  V starts;
  std::string err;
};

regex_answer regex(zind_stridx_handle* h, const std::string& pattern, unsigned long maxhits) {
  regex_answer a;
  V buf(maxhits + 1);
  unsigned long n = 0;
  testing::internal::CaptureStderr();
  a.rc = zindSearchRegex(h, pattern.c_str(), 0, maxhits, &n, buf.data());
  a.err = testing::internal::GetCapturedStderr();
  buf.resize(n);
  a.starts = buf;
  return a;
}

TEST(HostileInput, BackReferenceToAnOpenGroupIsRefusedAtCompileTime) {
  const std::string pattern = testdata("regex_open_group_reference.pat");
  scratch_dir dir;
  stridx_test::create_db(dir.path(), STRIDX_WORDS, {"x", "xx", "abc"});
  handle_ptr h = stridx_test::open_search(dir.path());
  ASSERT_NE(h, nullptr);
  const regex_answer a = regex(h.get(), pattern, 10);
  EXPECT_EQ(1, a.rc);
  EXPECT_EQ(V{}, a.starts);
  EXPECT_THAT(a.err, HasSubstr(": regerr: \\ digit out of range in `" + pattern + "'.\n"));
}

TEST(HostileInput, ManyDotStarsOverA36ByteKeyFinishPromptly) {
  const std::string pattern = testdata("regex_many_dot_stars.pat");
  const std::string key = "abcdefghijklmnopqrstuvwxyzabcdefghij";
  ASSERT_EQ(36u, key.size());
  {
    scratch_dir dir;
    stridx_test::create_db(dir.path(), STRIDX_WORDS, {key});
    ASSERT_TRUE(stridx_test::build_index(dir.path()));
    handle_ptr h = stridx_test::open_search(dir.path());
    const regex_answer a = regex(h.get(), pattern, 1);
    EXPECT_EQ(1, a.rc) << a.err;
    EXPECT_EQ(V{}, a.starts);  // the key holds no byte 0x1a
  }
  {
    // With the byte in the key (after at least one other byte), the pattern matches it.
    scratch_dir dir;
    stridx_test::create_db(dir.path(), STRIDX_WORDS, {key, key.substr(0, 9) + "\x1a" + key.substr(9)});
    handle_ptr h = stridx_test::open_search(dir.path());
    const regex_answer a = regex(h.get(), pattern, 1);
    EXPECT_EQ(1, a.rc) << a.err;
    EXPECT_EQ(V{38}, a.starts);
  }
}

TEST(HostileInput, BackReferencesThatOutrunTheStepBudgetFailTheSearch) {
  std::string pattern = "\\(.*\\)";
  for (int i = 0; i < 10; ++i) pattern += ".*";
  pattern += "\\1x";
  scratch_dir dir;
  stridx_test::create_db(dir.path(), STRIDX_CHARS, {"aax", std::string(36, 'a'), "bab"});
  handle_ptr h = stridx_test::open_search(dir.path());
  const regex_answer a = regex(h.get(), pattern, 10);
  EXPECT_EQ(0, a.rc);
  EXPECT_THAT(a.err, HasSubstr(": _zindRegexSearch: back-references in `" + pattern +
                               "' need more than 10000000 steps plus 1000 per byte of key text; "
                               "search abandoned at offset 5.\n"));
  // The handle stays usable, and a cheap search with back-references answers.
  const regex_answer b = regex(h.get(), "\\(a\\)\\1", 10);
  EXPECT_EQ(1, b.rc) << b.err;
  EXPECT_EQ(V({1, 5}), b.starts);
}

// A caller's budget covers all the batches of its searches: what one batch spends the next
// does not get again, a search that needs one step more than is left fails without a word
// from the library, and setting the budget again (or 0, for the budget per batch) starts over.
TEST(HostileInput, CallersStepBudgetSpansBatches) {
  std::vector<std::string> keys;
  for (int i = 0; i < 20; ++i) {
    const std::string pair = {static_cast<char>('a' + i), static_cast<char>('b' + i)};
    keys.push_back(pair + pair);                                 // matches
    keys.push_back(pair + "xyz" + std::to_string(i) + "uvwq");  // does not
  }
  scratch_dir dir;
  stridx_test::create_db(dir.path(), STRIDX_WORDS, keys);
  handle_ptr h = stridx_test::open_search(dir.path());
  const std::string pattern = "^\\(..\\)\\1$";
  // All matches one batch at a time: their starts, and whether a batch failed.
  auto run = [&](unsigned long long budget, V* starts, std::string* err) {
    zindSetRegexBudget(h.get(), budget);
    starts->clear();
    testing::internal::CaptureStderr();
    unsigned long one[1];
    unsigned long n = 0;
    int rc = zindSearchRegex(h.get(), pattern.c_str(), 0, 1, &n, one);
    while (rc != 0 && n == 1) {
      starts->push_back(one[0]);
      rc = zindGetMoreMatches(h.get(), 1, &n, one);
    }
    *err = testing::internal::GetCapturedStderr();
    return rc;
  };
  V all;
  std::string err;
  const unsigned long long big = 1000000000000ULL;
  ASSERT_EQ(1, run(big, &all, &err)) << err;
  ASSERT_EQ(20u, all.size());
  const unsigned long long needed = big - h->regexStepsLeft;
  ASSERT_GT(needed, 20u);

  V got;
  EXPECT_EQ(1, run(needed, &got, &err)) << err;
  EXPECT_EQ(all, got);
  EXPECT_EQ(0, zindRegexBudgetSpent(h.get()));

  EXPECT_EQ(0, run(needed - 1, &got, &err));
  EXPECT_EQ(1, zindRegexBudgetSpent(h.get()));
  EXPECT_EQ("", err);
  EXPECT_EQ(V(all.begin(), all.begin() + static_cast<long>(got.size())), got);
  EXPECT_GT(got.size(), 10u) << "the budget ran out in a late batch, not the first";

  EXPECT_EQ(1, run(0, &got, &err)) << err;
  EXPECT_EQ(all, got);
  EXPECT_EQ(0, zindRegexBudgetSpent(h.get()));
}

// --- state strings -------------------------------------------------------------------------

std::vector<std::string> split_fields(const std::string& s) {
  std::vector<std::string> out(1);
  for (char c : s) {
    if (c == ' ') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

std::string join_fields(const std::vector<std::string>& f) {
  std::string out;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (i > 0) out += ' ';
    out += f[i];
  }
  return out;
}

// Base-94 numbers of the trie's state strings, least significant digit first.
std::uint32_t from_b94(const std::string& t) {
  std::uint32_t v = 0;
  std::uint32_t scale = 1;
  for (char c : t) {
    v += static_cast<std::uint32_t>(static_cast<unsigned char>(c) - 33) * scale;
    scale *= 94;
  }
  return v;
}
std::string to_b94(std::uint32_t v) {
  std::string out;
  do {
    out += static_cast<char>('!' + v % 94);
    v /= 94;
  } while (v != 0);
  return out;
}

struct continuation {
  int accepted = 0;
  bool failed = false;  // a continuation of an accepted state failed
  V starts;
  std::string err;
};

// Restores state into a fresh handle and continues it to the end in batches of `batch`.
continuation continue_state(const std::string& dir, const std::string& state, unsigned long batch) {
  continuation c;
  handle_ptr h = stridx_test::open_search(dir);
  EXPECT_NE(h, nullptr);
  testing::internal::CaptureStderr();
  c.accepted = zindSetStateFromString(h.get(), state.c_str());
  if (c.accepted) {
    V buf(batch);
    for (int rounds = 0; rounds < 100000; ++rounds) {
      unsigned long n = 0;
      if (!zindGetMoreMatches(h.get(), batch, &n, buf.data())) {
        c.failed = true;
        break;
      }
      if (n == 0) break;
      c.starts.insert(c.starts.end(), buf.begin(), buf.begin() + static_cast<long>(n));
    }
  } else {
    EXPECT_EQ(h->srchType, SRCH_UNSET);
  }
  c.err = testing::internal::GetCapturedStderr();
  return c;
}

V sorted_set(V v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

// A database with indexed keys and keys appended after the build.
struct hostile_db {
  scratch_dir dir;
  int type;
  std::vector<model_key> keys;
  unsigned long split = 0;

  hostile_db(int t, unsigned seed, bool append_after_build = true) : type(t) {
    std::mt19937 rng(seed);
    const std::string letters = "abcAB\xe9\xc9";
    auto random_keys = [&](int n) {
      std::vector<std::string> out;
      for (int i = 0; i < n; ++i) {
        std::string k;
        for (int j = 1 + static_cast<int>(rng() % 4); j > 0; --j) k += letters[rng() % letters.size()];
        out.push_back(k);
      }
      return out;
    };
    stridx_test::create_db(dir.path(), type, random_keys(120));
    EXPECT_TRUE(stridx_test::build_index(dir.path()));
    split = testsupport::read_file(dir.file("Stridx.Strings")).size();
    if (append_after_build) stridx_test::append_keys(dir.path(), random_keys(40));
    keys = stridx_test::keys_of(testsupport::read_file(dir.file("Stridx.Strings")));
  }
};

// The state string after one or two batches of a search, or "" when the search ended.
std::string state_after(const hostile_db& db, kind k, const std::string& key, int mode,
                        unsigned long batch, int batches) {
  handle_ptr h = stridx_test::open_search(db.dir.path());
  V buf(batch);
  unsigned long n = 0;
  int rc = 0;
  switch (k) {
    case kind::exact: rc = zindSearchExact(h.get(), key.c_str(), mode, batch, &n, buf.data()); break;
    case kind::substring: rc = zindSearchSub(h.get(), key.c_str(), mode, batch, &n, buf.data()); break;
    case kind::regex: rc = zindSearchRegex(h.get(), key.c_str(), mode, batch, &n, buf.data()); break;
  }
  EXPECT_EQ(1, rc);
  for (int b = 1; b < batches && n == batch; ++b) {
    EXPECT_EQ(1, zindGetMoreMatches(h.get(), batch, &n, buf.data()));
  }
  if (n < batch) return "";
  char* s = nullptr;
  EXPECT_EQ(1, zindGetStateString(h.get(), &s));
  std::string out = s;
  std::free(s);
  return out;
}

TEST(HostileInput, StateStringNumbersOutsideTheDatabaseAreRefused) {
  hostile_db db(STRIDX_WORDS, 3);
  handle_ptr h = stridx_test::open_search(db.dir.path());
  const std::string strings = testsupport::read_file(db.dir.file("Stridx.Strings"));
  const unsigned long size = strings.size();
  const unsigned long ui_len = size - db.split + 1;
  unsigned long mid_key = 2;  // an offset inside a key
  while (strings[mid_key - 1] == '\n') ++mid_key;
  unsigned long mid_ui = 1;   // an unindexed position that is not a separator
  while (strings[db.split - 1 + mid_ui] == '\n') ++mid_ui;
  const std::string bad = "zindSetStateFromString: invalid state before key.\n";
  const std::vector<std::string> kRefused = {
      std::to_string(mid_key) + " 0 R 0 a",
      std::to_string(size + 1) + " 0 R 0 a",
      "18446744073709551616 0 R 0 a",
      "-1 0 R 0 a",
      "0 " + std::to_string(mid_ui) + " E 0 a",
      "0 " + std::to_string(ui_len + 1) + " E 0 a",
      "0 -5 S 0 a",
      "0 0 E 7 a",
      "0 0 E -1 a",
      "0 0 E 99999999999 a",
  };
  for (const std::string& s : kRefused) {
    SCOPED_TRACE(s);
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, zindSetStateFromString(h.get(), s.c_str()));
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr(bad));
    EXPECT_EQ(h->srchType, SRCH_UNSET);
  }
  // Boundaries that name a continuation point are accepted.
  const std::vector<std::string> kAccepted = {
      "1 0 R 0 a", std::to_string(size) + " 0 R 0 a", std::to_string(mid_key - 1) + " 0 R 0 a",
      "0 " + std::to_string(ui_len) + " E 0 a", "0 0 S 3 a"};
  for (const std::string& s : kAccepted) {
    SCOPED_TRACE(s);
    EXPECT_EQ(1, zindSetStateFromString(h.get(), s.c_str()));
  }
}

// The height of a node just below 2^31 once overflowed the walk of the next batch.
TEST(HostileInput, StateStringWithAHugeNodeHeightIsRefused) {
  hostile_db db(STRIDX_CHARS, 4, false);
  const std::string state = state_after(db, kind::substring, "a", 0, 3, 1);
  ASSERT_FALSE(state.empty());
  std::vector<std::string> f = split_fields(state);
  const std::size_t height_field = 5 + 1 + 3;  // the first node's height
  ASSERT_GT(f.size(), height_field);
  for (std::uint32_t height : {2139062143u, 65537u, 70000u}) {
    SCOPED_TRACE(height);
    f[height_field] = to_b94(height);
    const continuation c = continue_state(db.dir.path(), join_fields(f), 3);
    EXPECT_EQ(0, c.accepted);
    EXPECT_THAT(c.err, HasSubstr("getting node from search state"));
  }
  // A height within the bound but not the node's own is refused against the index.
  f[height_field] = to_b94(12);
  const continuation c = continue_state(db.dir.path(), join_fields(f), 3);
  EXPECT_EQ(0, c.accepted);
  EXPECT_THAT(c.err, HasSubstr("zindSetStateFromString: index search state does not fit this index.\n"));
}

// One random edit of a numeric field: a new value or a changed digit, never a blank.
std::string edit_number(std::mt19937& rng, const std::string& t, bool base94) {
  std::string out = t;
  const unsigned r = rng() % 8;
  if (r < 3 && !out.empty()) {  // change, insert or delete one character
    const std::size_t at = rng() % out.size();
    const char c = base94 ? static_cast<char>('!' + rng() % 94) : "0123456789+-x"[rng() % 13];
    if (r == 0) out[at] = c;
    if (r == 1) out.insert(out.begin() + static_cast<long>(at), c);
    if (r == 2 && out.size() > 1) out.erase(at, 1);
    return out;
  }
  const std::uint64_t v = base94 ? from_b94(t) : std::strtoull(t.c_str(), nullptr, 10);
  std::uint64_t w = 0;
  switch (r) {
    case 3: w = v + 1; break;
    case 4: w = v - 1; break;
    case 5: w = v ^ (std::uint64_t{1} << (rng() % 32)); break;
    case 6: w = rng() % 8; break;
    default: w = std::vector<std::uint64_t>{2139062143u, 4294967295u, 65536u, 65537u}[rng() % 4]; break;
  }
  if (base94) return to_b94(static_cast<std::uint32_t>(w));
  return std::to_string(w);
}

// Random edits of the numbers of real state strings: each edited string is refused, or
// continues the search exactly as the unedited one does (for rState and uState: the same
// search from the key boundary named).
TEST(HostileInput, EditedStateStringsAreRefusedOrContinueCorrectly) {
  std::mt19937 rng(1414);
  int accepted_edits = 0;
  int refused_edits = 0;
  for (int type : {STRIDX_CHARS, STRIDX_WORDS}) {
    hostile_db db(type, static_cast<unsigned>(type) + 10);
    struct Search {
      kind k;
      const char* key;
      int mode;
    };
    const Search kSearches[] = {{kind::exact, "a", 0},     {kind::exact, "A", 3},
                                {kind::substring, "a", 0}, {kind::substring, "b", 1},
                                {kind::substring, "\xe9", 2}, {kind::substring, "", 0},
                                {kind::regex, "a", 0},     {kind::regex, "^[ab]", 0}};
    for (const Search& s : kSearches) {
      for (unsigned long batch : {1ul, 4ul}) {
        for (int batches : {1, 5, 10, 20}) {
          const std::string state = state_after(db, s.k, s.key, s.mode, batch, batches);
          if (state.empty()) continue;
          SCOPED_TRACE("state " + state);
          const continuation original = continue_state(db.dir.path(), state, batch);
          ASSERT_EQ(1, original.accepted) << original.err;
          ASSERT_FALSE(original.failed) << original.err;

          const std::vector<std::string> fields = split_fields(state);
          const bool has_trie = fields.size() > 5;
          const std::size_t trie_key = has_trie ? fields.size() - 3 : 0;
          for (int e = 0; e < (has_trie ? 40 : 12); ++e) {
            std::size_t at = 0;
            do {
              at = rng() % fields.size();
            } while (at == 2 || at == 4 || (has_trie && at == trie_key));
            std::vector<std::string> edited = fields;
            edited[at] = edit_number(rng, fields[at], at >= 5);
            if (edited[at].empty() || edited[at] == fields[at]) continue;
            const std::string text = join_fields(edited);
            SCOPED_TRACE("edited field " + std::to_string(at) + ": " + text);
            const continuation c = continue_state(db.dir.path(), text, batch);
            if (!c.accepted) {
              ++refused_edits;
              continue;
            }
            ++accepted_edits;
            EXPECT_FALSE(c.failed) << c.err;
            // What the edited numbers say, read as the library reads them.
            const unsigned long r = std::strtoul(edited[0].c_str(), nullptr, 10);
            const unsigned long u = std::strtoul(edited[1].c_str(), nullptr, 10);
            const int mode = std::atoi(edited[3].c_str());
            if (s.k == kind::regex && at == 0) {
              V want;
              for (unsigned long m : stridx_test::brute_force(db.keys, type, s.k, s.key, 0)) {
                if (m >= std::max(r, 1ul)) want.push_back(m);
              }
              EXPECT_EQ(render(want), render(c.starts));
            } else if (s.k != kind::regex && (at == 1 || at == 3)) {
              // Unindexed keys after the named point, then the index's rest (all of it when
              // the index was not searched yet).
              V want;
              for (unsigned long m : stridx_test::brute_force(db.keys, type, s.k, s.key, mode)) {
                if (m >= db.split ? m >= db.split + u : !has_trie) want.push_back(m);
              }
              if (has_trie) {
                for (unsigned long m : original.starts) {
                  if (m < db.split) want.push_back(m);
                }
              }
              EXPECT_EQ(render(sorted_set(want)), render(sorted_set(c.starts)));
            } else {
              EXPECT_EQ(render(original.starts), render(c.starts));
            }
          }
        }
      }
    }
  }
  // Both outcomes occur: the edits are neither all harmless nor all refused.
  EXPECT_GT(accepted_edits, 0);
  EXPECT_GT(refused_edits, 0);
}

}  // namespace
