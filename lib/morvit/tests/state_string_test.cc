// Search states: the stack, the state string round trip, key quoting, and the refusal of
// damaged or forged state strings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "morvit.h"

namespace {

using testing::HasSubstr;

// Owns a state for the length of a test.
struct state_ptr {
  // The destructor hands the pointer's address to morvitFreeState, so a state declared this way is
  // released on every exit path of a test, including an ASSERT that returns early.
  morvit_state* st = nullptr;
  ~state_ptr() { morvitFreeState(&st); }
};

// Copies the library's buffer and then releases it with std::free; a null result becomes "<null>",
// so a failing comparison prints something instead of building a std::string from a null pointer.
std::string take_string(char* s) {
  std::string out = s == nullptr ? "<null>" : s;
  std::free(s);
  return out;
}

// A number in the state string's base 94, least significant digit first.
std::string b94(std::uint32_t v) {
  // The do-while emits one digit even for zero, so 0 becomes "!"; 94 gives 94 % 94 = 0, written as
  // '!', then 94 / 94 = 1, written as '"', so the result is "!\"".
  std::string s;
  do {
    s += static_cast<char>('!' + v % 94);
    v /= 94;
  } while (v != 0);
  return s;
}

// The arguments are taken in the member order of morvit_node (val, is_skip, lev, height, pos,
// inode, enode, tnode, pageNum), so swapping two of them silently builds a different node.
morvit_node make_node(std::uint32_t val, int is_skip, int lev, int height, int pos, int inode,
                      int enode, int tnode, int page) {
  return morvit_node{val, is_skip, lev, height, pos, inode, enode, tnode, page};
}

// Writes the nine fields in the order dequoteNode reads them, with single blanks between them;
// each int converts to uint32_t on the way into b94, so a pageNum of -1 is written as 4294967295.
std::string node_text(const morvit_node& n) {
  return b94(n.val) + " " + b94(n.is_skip) + " " + b94(n.lev) + " " + b94(n.height) + " " +
         b94(n.pos) + " " + b94(n.inode) + " " + b94(n.enode) + " " + b94(n.tnode) + " " +
         b94(n.pageNum);
}

// Prints in decimal only the live slots 0..top, along with stackSize, the key and both flags, so
// two states compare equal as strings exactly when these all match; the same string also serves as
// a SCOPED_TRACE.
std::string render(const morvit_state& st) {
  std::string out = "top=" + std::to_string(st.top) + " size=" + std::to_string(st.stackSize);
  for (int i = 0; i <= st.top; ++i) {
    const morvit_node& n = st.stack[i];
    out += " [" + std::to_string(n.val) + "," + std::to_string(n.is_skip) + "," +
           std::to_string(n.lev) + "," + std::to_string(n.height) + "," + std::to_string(n.pos) +
           "," + std::to_string(n.inode) + "," + std::to_string(n.enode) + "," +
           std::to_string(n.tnode) + "," + std::to_string(n.pageNum) + "]";
  }
  out += " key=" + (st.searchKey == nullptr ? std::string("<none>") : std::string(st.searchKey));
  out += " mode=" + std::to_string(st.caseAccSens) + " first=" + std::to_string(st.firstMatched);
  return out;
}

// Reads s; returns 1 or 0 and the captured diagnostics.
int read_state(const std::string& s, state_ptr* out, std::string* err) {
  // Capture covers only this one call, so each case is checked against its own messages;
  // GetCapturedStderr ends the capture before the next case starts.
  testing::internal::CaptureStderr();
  int rc = morvitSetStateFromString(s.c_str(), &out->st);
  *err = testing::internal::GetCapturedStderr();
  return rc;
}

// A freshly allocated state must write out and read back to an empty stack, no key and both flags
// zero; the read must not allocate a stack array for zero nodes.
TEST(StateString, FreshStateRoundTrip) {
  state_ptr a;
  ASSERT_EQ(1, morvitAllocState(&a.st));
  const std::string s = take_string(morvitGetStateString(a.st));
  EXPECT_EQ("J|\"\"X   ! !", s);  // 4294967295, empty stack, no key, 0, 0
  state_ptr b;
  ASSERT_EQ(1, morvitSetStateFromString(s.c_str(), &b.st));
  EXPECT_EQ("top=-1 size=0 key=<none> mode=0 first=0", render(*b.st));
  EXPECT_EQ(nullptr, b.st->stack);
}

// The fixed seed makes all 200 rounds repeatable, and each round builds up to five nodes within
// the ranges the reader accepts.
TEST(StateString, RandomStatesRoundTrip) {
  std::mt19937 rng(94);
  for (int round = 0; round < 200; ++round) {
    state_ptr a;
    ASSERT_EQ(1, morvitAllocState(&a.st));
    const int nodes = static_cast<int>(rng() % 6);
    for (int i = 0; i < nodes; ++i) {
      const int is_skip = static_cast<int>(rng() % 2);
      const int tnode = 1 + static_cast<int>(rng() % 3000);
      const int mine = 1 + static_cast<int>(rng() % tnode);           // counts the node's kind
      const int other = static_cast<int>(rng() % (tnode - mine + 1));  // the other kind
      // A leaf's val is 1 plus an even number up to 0x7FFFFFFE, so it lies in 1..0x7FFFFFFF and is
      // never zero; a skip's val may be zero. Both stay below 2^31.
      const std::uint32_t val = is_skip ? (rng() & 0x7FFFFFFF) : 1 + (rng() & 0x7FFFFFFE);
      // Levels run from 1 to 200, heights reach at most 65536, and positions are 96 plus a
      // multiple of 32; inode + enode never exceeds tnode, because `other` is at most tnode -
      // mine.
      const morvit_node n = make_node(val, is_skip, 1 + static_cast<int>(rng() % 200),
                                      static_cast<int>(rng() % 65537),
                                      96 + 32 * static_cast<int>(rng() % 2000),
                                      is_skip ? mine : other, is_skip ? other : mine, tnode,
                                      static_cast<int>(rng() % 100000000));
      ASSERT_EQ(1, _morvitStatePush(n, a.st));
    }
    std::string key;
    const int klen = static_cast<int>(rng() % 12);
    // Key bytes range over 1..255, so no nul cuts the strdup short, while blanks, '%' and high
    // bytes still appear and exercise the quoting.
    for (int i = 0; i < klen; ++i) key += static_cast<char>(1 + rng() % 255);
    // An empty key leaves searchKey null, the same as a fresh state.
    if (!key.empty()) a.st->searchKey = strdup(key.c_str());
    a.st->caseAccSens = static_cast<int>(rng() % 4);
    a.st->firstMatched = static_cast<int>(rng() % 2);
    SCOPED_TRACE(render(*a.st));

    const std::string s = take_string(morvitGetStateString(a.st));
    // Blanks only between fields: after top, between the nine numbers of each node and
    // between nodes, around the key, before the flag.
    const long blanks = std::count(s.begin(), s.end(), ' ');
    // The quoted key never contains a blank, so the count is fixed: no nodes gives 4, and three
    // nodes give 4 + 9*3 - 1 = 30.
    EXPECT_EQ(4 + (nodes > 0 ? 9 * nodes - 1 : 0), blanks) << s;
    state_ptr b;
    ASSERT_EQ(1, morvitSetStateFromString(s.c_str(), &b.st)) << s;
    EXPECT_EQ(render(*a.st), render(*b.st));
    EXPECT_EQ(a.st->top, b.st->top);
    EXPECT_EQ(nodes, b.st->stackSize);  // exactly top + 1 slots after reading
  }
}

// A blank, '%', 0x7f and control bytes become lowercase %xx, while '~', '!' and plain letters pass
// through unchanged.
TEST(StateString, KeyQuoting) {
  char* quoted = nullptr;
  ASSERT_EQ(1, morvitQuoteKey("a b%c\xe9~!\x7f\x01", &quoted));
  EXPECT_EQ("a%20b%25c%e9~!%7f%01", take_string(quoted));
  ASSERT_EQ(1, morvitQuoteKey("", &quoted));
  EXPECT_EQ("", take_string(quoted));

  char* key = nullptr;
  const char* end = nullptr;
  const char text[] = "x%E9%e9%20y rest";
  // Both hex cases are accepted, and reading stops at the first blank: in "x%E9%e9%20y rest" the
  // blank sits at index 11, which is where end must point.
  ASSERT_EQ(1, morvitDequoteKey(text, &key, &end));
  EXPECT_EQ("x\xe9\xe9 y", take_string(key));
  EXPECT_EQ(text + 11, end);
  ASSERT_EQ(1, morvitDequoteKey("abc", &key, &end));
  EXPECT_EQ("abc", take_string(key));
  // With no blank in the string, end is left on the terminating nul.
  EXPECT_EQ('\0', *end);

  struct Bad {
    const char* text;
    const char* message;
  };
  // A pair cut short shows a blank in its second place whether the cut came from the string's end
  // or from a blank.
  const Bad kBad[] = {
      {"", ": dequoteKey: no characters in key.\n"},
      {" abc", ": dequoteKey: no characters in key.\n"},
      {"a%zz", ": getHex: invalid hexadecimal pair `zz'.\n"},
      {"a%4", ": getHex: invalid hexadecimal pair `4 '.\n"},   // cut short by the end
      {"a%4 x", ": getHex: invalid hexadecimal pair `4 '.\n"},  // cut short by the blank
  };
  for (const Bad& b : kBad) {
    SCOPED_TRACE(b.text);
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, morvitDequoteKey(b.text, &key, &end));
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr(b.message));
  }
}

TEST(StateString, StackGrowsOneSlotAtATime) {
  const morvit_node n = make_node(5, 1, 2, 3, 96, 1, 0, 2, 0);
  // Top is 1 with two identical nodes, the key "ab", case mode 3 and first flag 1; reading must
  // size the stack to exactly top + 1 = 2 slots.
  const std::string s = b94(1) + " " + node_text(n) + " " + node_text(n) + " ab " + b94(3) + " " + b94(1);
  state_ptr st;
  ASSERT_EQ(1, morvitSetStateFromString(s.c_str(), &st.st));
  EXPECT_EQ(2, st.st->stackSize);
  EXPECT_EQ(1, st.st->top);
  // Each push past a full stack adds exactly one slot, so two pushes take 2 slots to 3 and then to
  // 4.
  ASSERT_EQ(1, _morvitStatePush(n, st.st));
  EXPECT_EQ(3, st.st->stackSize);
  ASSERT_EQ(1, _morvitStatePush(n, st.st));
  EXPECT_EQ(4, st.st->stackSize);
  for (int i = 0; i < 4; ++i) (void)_morvitStatePop(st.st);
  EXPECT_EQ(1, _morvitStateEmpty(st.st));
  // Popping everything and resetting both keep the four slots; only top changes.
  _morvitStateResetStack(st.st);
  EXPECT_EQ(4, st.st->stackSize);
}

TEST(StateStringDeathTest, PopOfEmptyStateAborts) {
  state_ptr st;
  ASSERT_EQ(1, morvitAllocState(&st.st));
  // The pop runs in a child process; the regex expects the assertion text the library prints,
  // which includes a path of ../state and a line number.
  EXPECT_DEATH((void)_morvitStatePop(st.st), "\\.\\./state:[0-9]+: failed assertion `! _morvitStateEmpty\\(state\\)'");
}

// Every damaged or forged string is refused with its message, and nothing outside the
// string, the stack or the state is touched (the sanitizers watch).
TEST(StateString, BadStringsAreRefused) {
  // The skip node keeps inode 2 + enode 1 within tnode 6 with pos 96 + 128; the leaf has a nonzero
  // val and pos 96 + 288. Both pass the reader's node checks.
  const morvit_node skip = make_node(3, 1, 2, 9, 96 + 32 * 4, 2, 1, 6, 7);
  const morvit_node leaf = make_node(100, 0, 3, 10, 96 + 32 * 9, 0, 1, 4, 7);
  // The tail holds a quoted key containing one %xx byte, case mode 1 and first flag 1.
  const std::string tail = " k%e9y " + b94(1) + " " + b94(1);
  const std::string good = b94(1) + " " + node_text(skip) + " " + node_text(leaf) + tail;
  {
    state_ptr st;
    std::string err;
    // The untouched string must be accepted first, so each refusal below can only come from its
    // own change.
    ASSERT_EQ(1, read_state(good, &st, &err)) << err;
  }

  // Every proper prefix is refused.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    SCOPED_TRACE("prefix of length " + std::to_string(cut));
    state_ptr st;
    std::string err;
    EXPECT_EQ(0, read_state(good.substr(0, cut), &st, &err));
    EXPECT_EQ(nullptr, st.st);
    EXPECT_THAT(err, HasSubstr(": "));
  }

  auto with_node = [&](const morvit_node& n) {
    // Top 0 with a single node and the same tail, so each variant below differs from an accepted
    // string only in that node.
    return b94(0) + " " + node_text(n) + tail;
  };
  morvit_node neg_page = skip;
  neg_page.pageNum = -1;
  morvit_node odd_pos = skip;
  // 100 is not 96 plus a multiple of 32, and 64 below is under 96.
  odd_pos.pos = 100;
  morvit_node low_pos = skip;
  low_pos.pos = 64;
  morvit_node bad_kind = skip;
  bad_kind.is_skip = 2;
  morvit_node over_count = skip;
  // Raising inode to 6 makes inode + enode = 7 exceed tnode 6.
  over_count.inode = 6;
  morvit_node skip_without_inode = skip;
  skip_without_inode.inode = 0;
  morvit_node leaf_zero = leaf;
  leaf_zero.val = 0;
  morvit_node level_zero = leaf;
  level_zero.lev = 0;
  // Heights and levels beyond the deepest trie: 2139062143 is 0x7F7F7F7F, the fill of a page.
  morvit_node fill_height = skip;
  fill_height.height = 2139062143;
  morvit_node deep_height = skip;
  // The random round trip accepts heights up to 65536, so 65537 lies just past the accepted range.
  deep_height.height = 65537;
  morvit_node deep_level = skip;
  deep_level.lev = 65538;

  struct Bad {
    std::string text;
    const char* message;
  };
  const std::string no_node_reason = ": dequoteNode: node values name no position in a trie.\n";
  // Each case changes one thing: text after the final flag, a bad flag, a bad case mode, a top
  // that is neither -1 nor below 2^31 (4294967294 and 0x80000000), a top promising more nodes than
  // are present (2147483646 or 2 against one or two), a doubled blank, a forged node, or a missing
  // separator.
  const Bad kBad[] = {
      {good + " ", ": morvitSetStateFromString: missing nul terminator after first matched flag.\n"},
      {good + "x", ": morvitSetStateFromString: invalid first matched flag.\n"},
      {"J|\"\"X  ab % !", ": morvitSetStateFromString: invalid case sensitivity flag.\n"},
      {good + " !", ": morvitSetStateFromString: missing nul terminator after first matched flag.\n"},
      {b94(4294967294u) + "   ! !", ": morvitSetStateFromString: invalid `top' field.\n"},
      {b94(0x80000000u) + "   ! !", ": morvitSetStateFromString: invalid `top' field.\n"},
      {b94(2147483646u) + " " + node_text(skip) + tail,
       ": dequoteStack: error getting node from search state.\n"},
      {b94(2) + " " + node_text(skip) + " " + node_text(leaf) + tail,
       ": dequoteStack: error getting node from search state.\n"},
      {b94(1) + " " + node_text(skip) + "  " + node_text(leaf) + tail,
       ": dequoteULong: no digits in string.\n"},
      {with_node(neg_page), no_node_reason.c_str()},
      {with_node(odd_pos), no_node_reason.c_str()},
      {with_node(low_pos), no_node_reason.c_str()},
      {with_node(bad_kind), no_node_reason.c_str()},
      {with_node(over_count), no_node_reason.c_str()},
      {with_node(skip_without_inode), no_node_reason.c_str()},
      {with_node(leaf_zero), no_node_reason.c_str()},
      {with_node(level_zero), no_node_reason.c_str()},
      {with_node(fill_height), no_node_reason.c_str()},
      {with_node(deep_height), no_node_reason.c_str()},
      {with_node(deep_level), no_node_reason.c_str()},
      {"!x", ": morvitSetStateFromString: missing space after `top' field.\n"},
      {"! " + node_text(skip), ": morvitSetStateFromString: missing space after stack values.\n"},
      {"J|\"\"X  %zz ! !", ": getHex: invalid hexadecimal pair `zz'.\n"},
      {"J|\"\"X  key! !", ": morvitSetStateFromString: missing space after case sensitivity flag.\n"},
      {"J|\"\"X  ab !!", ": morvitSetStateFromString: missing space after case sensitivity flag.\n"},
  };
  for (const Bad& b : kBad) {
    SCOPED_TRACE(b.text);
    state_ptr st;
    std::string err;
    // A refusal must return 0, leave the pointer null and print the expected message.
    EXPECT_EQ(0, read_state(b.text, &st, &err));
    EXPECT_EQ(nullptr, st.st);
    EXPECT_THAT(err, HasSubstr(b.message));
  }
}

TEST(StateString, NodeFieldMessagesNameTheField) {
  const morvit_node n = make_node(3, 1, 2, 9, 96, 1, 0, 2, 0);
  const std::string full = node_text(n);
  // Cut the node after each field's value: the next blank is missing.
  const char* names[] = {"val", "is_skip", "lev", "height", "pos", "inode", "enode", "tnode"};
  std::size_t at = 0;
  for (const char* name : names) {
    // Cutting at the next blank keeps the field's value whole but drops its separator; the "! "
    // prefix is top 0.
    at = full.find(' ', at);
    ASSERT_NE(std::string::npos, at);
    const std::string s = "! " + full.substr(0, at);
    SCOPED_TRACE(s);
    state_ptr st;
    std::string err;
    EXPECT_EQ(0, read_state(s, &st, &err));
    EXPECT_THAT(err, HasSubstr(std::string(": dequoteNode: space missing after `") + name + "' field.\n"));
    // Steps past the blank, so the next find lands at the end of the following field.
    ++at;
  }
}

}  // namespace
