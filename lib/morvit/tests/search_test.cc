// The trie search beyond the brute-force property: continuation through state strings in
// fresh states and configurations, empty indexes, forged states against a real trie, the
// first-leaf flag, and reading pieces of the text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "morvit.h"
#include "trie_fixture.h"

namespace {

using testing::HasSubstr;
using V = std::vector<unsigned long>;

struct state_ptr {
  morvit_state* st = nullptr;
  ~state_ptr() { morvitFreeState(&st); }
};

V first_batch(morvit_config* cf, const std::string& key, int mode, unsigned long maxhits,
              morvit_state** st, int* rc = nullptr) {
  V buf(maxhits + 1);
  unsigned long n = 0;
  const int r = morvitSearchSub(cf, key.c_str(), mode, maxhits, &n, buf.data(), st);
  if (rc != nullptr) *rc = r;
  buf.resize(n);
  return buf;
}

V more(morvit_config* cf, morvit_state* st, unsigned long maxhits, int* rc = nullptr) {
  V buf(maxhits + 1);
  unsigned long n = 0;
  const int r = morvitGetMoreStarts(cf, maxhits, &n, buf.data(), st);
  if (rc != nullptr) *rc = r;
  buf.resize(n);
  return buf;
}

V drain(morvit_config* cf, morvit_state* st, unsigned long batch) {
  V all;
  for (;;) {
    V part = more(cf, st, batch);
    if (part.empty()) return all;
    all.insert(all.end(), part.begin(), part.end());
  }
}

std::string words_text(unsigned seed, int n) {
  std::mt19937 rng(seed);
  const std::string letters = "abcE\xe9\xc9";
  std::string text = "\n";
  for (int i = 0; i < n; ++i) {
    const int len = 1 + static_cast<int>(rng() % 5);
    for (int j = 0; j < len; ++j) text += letters[rng() % letters.size()];
    text += '\n';
  }
  return text;
}

TEST(Search, StateStringContinuesInFreshStateAndConfiguration) {
  trie_options opt;
  opt.paged_page_size = 512;
  opt.levels_per_page = 2;
  const std::string text = words_text(11, 400);
  built_trie trie(text, opt);
  ASSERT_TRUE(trie.ok());
  search_config sc(trie.dir(), opt);
  struct Case {
    const char* key;
    int mode;
  };
  const Case kCases[] = {{"", 0}, {"a", 0}, {"\xe9", 1}, {"E", 3}, {"\nab", 2}, {"b", 3}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("key ") + c.key + " mode " + std::to_string(c.mode));
    state_ptr original;
    const V head = first_batch(sc.get(), c.key, c.mode, 3, &original.st);
    ASSERT_EQ(3u, head.size());
    (void)more(sc.get(), original.st, 2);  // move on a little before writing the state

    char* text_state = morvitGetStateString(original.st);
    ASSERT_NE(nullptr, text_state);
    state_ptr restored;
    ASSERT_EQ(1, morvitSetStateFromString(text_state, &restored.st)) << text_state;
    std::free(text_state);

    search_config fresh(trie.dir(), opt);  // a new configuration on the same files
    const V rest_restored = drain(fresh.get(), restored.st, 4);
    const V rest_original = drain(sc.get(), original.st, 4);
    EXPECT_EQ(rest_original, rest_restored);
    EXPECT_FALSE(rest_original.empty());
  }
}

TEST(Search, EmptyIndexFindsNothing) {
  for (const char* text : {"", "x"}) {
    SCOPED_TRACE(text);
    built_trie trie(text, trie_options{});
    ASSERT_TRUE(trie.ok());
    search_config sc(trie.dir(), trie_options{});
    for (const char* key : {"", "x", "y", "xx"}) {
      SCOPED_TRACE(key);
      state_ptr st;
      int rc = 0;
      const V got = first_batch(sc.get(), key, 0, 5, &st.st, &rc);
      EXPECT_EQ(1, rc);
      const V rest = drain(sc.get(), st.st, 5);
      const bool hit = std::string(text) == "x" && (std::strcmp(key, "") == 0 || std::strcmp(key, "x") == 0);
      EXPECT_EQ(hit ? V{0} : V{}, got);
      EXPECT_EQ(V{}, rest);
    }
  }
}

TEST(Search, FirstLeafMismatchEndsTheSearch) {
  // A key absent from the text: the first leaf reached doesn't match, so nothing does,
  // whatever the modes (a residual check must not answer leaves of a foreign subtrie).
  const std::string text = "\n\xe9t\xe9\n\xe9t\xc9\n\xe8te\n";
  trie_options opt;
  opt.index_mode = 1;  // accents count, case doesn't
  built_trie trie(text, opt);
  ASSERT_TRUE(trie.ok());
  search_config sc(trie.dir(), opt);
  for (int mode : {1, 3}) {
    SCOPED_TRACE(mode);
    state_ptr st;
    EXPECT_EQ(V{}, first_batch(sc.get(), "ete", mode, 1, &st.st));
    ASSERT_NE(nullptr, st.st);
    EXPECT_EQ(0, st.st->firstMatched);
    EXPECT_EQ(V{}, drain(sc.get(), st.st, 10));
  }
  {
    // Every index point begins with an accented word, so the key's descent ends above them:
    // the first leaf fails, and a residual check on the others (accents stripped, case
    // kept) would wrongly pass "\xe9t\xe9" for the case- and accent-exact key "ete".
    trie_options words = opt;
    words.word_starts = true;
    built_trie accented("\xe9t\xe9\n\xe9t\xc9\n", words);
    ASSERT_TRUE(accented.ok());
    search_config asc(accented.dir(), words);
    state_ptr exact;
    EXPECT_EQ(V{}, first_batch(asc.get(), "ete", 3, 1, &exact.st));
    EXPECT_EQ(V{}, drain(asc.get(), exact.st, 10));
  }
  // Case-exact search on this index: only the byte-exact text.
  state_ptr st;
  V got = first_batch(sc.get(), "\xe9t\xc9", 3, 10, &st.st);
  EXPECT_EQ(V{5}, got);
}

TEST(Search, ZeroMaxhitsAndNullState) {
  const std::string text = words_text(3, 50);
  built_trie trie(text, trie_options{});
  ASSERT_TRUE(trie.ok());
  search_config sc(trie.dir(), trie_options{});
  state_ptr st;
  EXPECT_EQ(V{}, first_batch(sc.get(), "a", 0, 0, &st.st));
  ASSERT_NE(nullptr, st.st);
  EXPECT_EQ(1, _morvitStateEmpty(st.st));
  unsigned long n = 9;
  unsigned long buf[4];
  EXPECT_EQ(1, morvitSearchSub(sc.get(), "a", 0, 4, &n, buf, nullptr));  // state released
  EXPECT_GT(n, 0u);
}

TEST(Search, NotImplementedCombination) {
  trie_options opt;
  opt.index_mode = 3;
  built_trie trie("\nabc\n", opt);
  ASSERT_TRUE(trie.ok());
  search_config sc(trie.dir(), opt);
  state_ptr st;
  int rc = 1;
  testing::internal::CaptureStderr();
  (void)first_batch(sc.get(), "a", 0, 4, &st.st, &rc);
  EXPECT_EQ(0, rc);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr(": morvitSearchSub: case and accent insensitive search but case or accent "
                        "sensitive index combination is not implemented.\n"));
}

TEST(Search, ForgedStatesAreRefusedByTheTrie) {
  trie_options opt;
  opt.paged_page_size = 512;
  opt.levels_per_page = 2;
  const std::string text = words_text(5, 300);
  built_trie trie(text, opt);
  ASSERT_TRUE(trie.ok());
  search_config sc(trie.dir(), opt);
  const long pages = trie.paged_pages();
  ASSERT_GT(pages, 3);

  state_ptr real;
  ASSERT_EQ(3u, first_batch(sc.get(), "", 0, 3, &real.st).size());
  ASSERT_FALSE(_morvitStateEmpty(real.st));
  const morvit_node good = real.st->stack[real.st->top];

  struct Case {
    const char* what;
    morvit_node node;
  };
  std::vector<Case> cases;
  morvit_node n = good;
  n.pageNum = static_cast<int>(pages);  // one past the last page
  cases.push_back({"page beyond the file", n});
  n = good;
  n.pos = 8 * 512;  // just past the page
  cases.push_back({"position past the page", n});
  n = good;
  n.val ^= 1;
  cases.push_back({"value not the word there", n});
  n = good;
  n.is_skip = 1;
  n.inode = n.tnode = 2000;
  n.enode = 0;
  cases.push_back({"counts beyond the page", n});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state_ptr forged;
    ASSERT_EQ(1, morvitAllocState(&forged.st));
    forged.st->firstMatched = 1;
    ASSERT_EQ(1, _morvitStatePush(c.node, forged.st));
    int rc = 1;
    testing::internal::CaptureStderr();
    const V got = more(sc.get(), forged.st, 10, &rc);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(0, rc);
    EXPECT_EQ(V{}, got);
    EXPECT_THAT(err, HasSubstr(": morvitGetMoreStarts: "));
    EXPECT_EQ(1, _morvitStateEmpty(forged.st));  // the search is ended, the state still usable
  }
  // The real state still continues.
  EXPECT_FALSE(drain(sc.get(), real.st, 7).empty());
}

TEST(Search, PageSizeChangedBetweenSearches) {
  trie_options opt;
  opt.paged_page_size = 512;
  opt.levels_per_page = 3;
  const std::string text = words_text(8, 300);
  built_trie trie(text, opt);
  ASSERT_TRUE(trie.ok());
  search_config sc(trie.dir(), opt);
  state_ptr a;
  const V want = first_batch(sc.get(), "\na", 0, 1000, &a.st);
  ASSERT_FALSE(want.empty());
  // Pages of another size than the file's: the page buffer is remade for them and every
  // read stays inside it, whatever the search makes of the bytes.
  for (int size : {4096, 1024, 16}) {
    SCOPED_TRACE(size);
    morvitSetPagedPageSize(sc.get(), size);
    state_ptr b;
    testing::internal::CaptureStderr();
    (void)first_batch(sc.get(), "\na", 0, 1000, &b.st);
    (void)testing::internal::GetCapturedStderr();
  }
  morvitSetPagedPageSize(sc.get(), 512);
  state_ptr c;
  EXPECT_EQ(want, first_batch(sc.get(), "\na", 0, 1000, &c.st));
}

TEST(Search, GetSubstring) {
  std::string long_line(300, 'q');
  const std::string text = "\nab\nc d\n" + long_line + "\nend";
  built_trie trie(text, trie_options{});
  ASSERT_TRUE(trie.ok());
  search_config sc(trie.dir(), trie_options{});
  struct Case {
    long offset;
    const char* stops;
    std::string want;
  };
  const Case kCases[] = {
      {1, "\n", "ab"},     {4, "\n", "c d"},          {4, " \n", "c"},
      {0, "\n", ""},       {8, "\n", long_line},     {static_cast<long>(text.size()) - 3, "\n", "end"},
      {static_cast<long>(text.size()), "\n", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.offset);
    char* s = morvitGetSubstring(sc.get(), c.offset, c.stops);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(c.want, std::string(s));
    std::free(s);
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, morvitGetSubstring(sc.get(), -5, "\n"));
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr(": morvitGetText: error seeking to offset -5: fseek: "));
}

}  // namespace

namespace {

// Every real pending stack fits its trie; a stack with any one field of any node changed
// does not, and a forged height that would overflow the walk ends it with a message.
TEST(Search, OnlyRealPendingStacksFitTheTrie) {
  trie_options opt;
  opt.paged_page_size = 512;
  opt.levels_per_page = 2;
  const std::string text = words_text(7, 300);
  built_trie trie(text, opt);
  ASSERT_TRUE(trie.ok());
  search_config sc(trie.dir(), opt);
  struct Case {
    const char* key;
    int mode;
  };
  const Case kCases[] = {{"", 0}, {"a", 0}, {"\xe9", 1}, {"E", 3}, {"b", 2}};
  int stacks_checked = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("key ") + c.key + " mode " + std::to_string(c.mode));
    state_ptr st;
    (void)first_batch(sc.get(), c.key, c.mode, 2, &st.st);
    while (!_morvitStateEmpty(st.st)) {
      ASSERT_EQ(1, _morvitStateFitsTrie(sc.get(), st.st));
      for (int i = 0; i <= st.st->top; ++i) {
        morvit_node& node = st.st->stack[i];
        int* fields[] = {&node.is_skip, &node.lev,   &node.height, &node.pos,
                         &node.inode,   &node.enode, &node.tnode,  &node.pageNum};
        for (int* f : fields) {
          for (int delta : {-1, 1}) {
            const int saved = *f;
            *f += delta;
            testing::internal::CaptureStderr();
            EXPECT_EQ(0, _morvitStateFitsTrie(sc.get(), st.st)) << "node " << i;
            (void)testing::internal::GetCapturedStderr();
            *f = saved;
          }
        }
        node.val ^= 1;
        EXPECT_EQ(0, _morvitStateFitsTrie(sc.get(), st.st)) << "node " << i;
        node.val ^= 1;
      }
      ++stacks_checked;
      (void)more(sc.get(), st.st, 3);
    }
  }
  EXPECT_GT(stacks_checked, 0);

  // Straight into the walk, without the check: a skip node whose height is the page fill.
  state_ptr st;
  (void)first_batch(sc.get(), "", 0, 1, &st.st);
  ASSERT_FALSE(_morvitStateEmpty(st.st));
  morvit_node& top = st.st->stack[st.st->top];
  ASSERT_EQ(1, top.is_skip);
  top.height = 2139062143;
  int rc = 1;
  testing::internal::CaptureStderr();
  const V got = more(sc.get(), st.st, 10, &rc);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(0, rc);
  EXPECT_EQ(V{}, got);
  EXPECT_THAT(err, HasSubstr("damaged"));
}

}  // namespace
