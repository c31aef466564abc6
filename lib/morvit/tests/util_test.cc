// The trie library's containers and utilities: stacks, memory and file helpers, escapes,
// formatted allocation and Boyer-Moore search.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "morvit.h"

namespace {

// Lists the stack from the top down, joined by commas; every cell must point to a C string.
std::string render_ptr_stack(const ptr_stack *s) {
  std::string out;
  for (const ptr_stack_cell *c = s->top; c != nullptr; c = c->next) {
    if (!out.empty()) out += ',';
    out += static_cast<const char *>(c->ptr);
  }
  return out;
}

// Each joined string lives in the caller's vector, and its buffer is what gets pushed. That
// pointer stays valid only while the vector does not reallocate.
void *join(void *arg, void *pa, void *pb) {
  auto *store = static_cast<std::vector<std::string> *>(arg);
  store->push_back(std::string(static_cast<char *>(pa)) + static_cast<char *>(pb));
  return store->back().data();
}

TEST(PtrStack, PushPopTopSize) {
  ptr_stack *s = nullptr;
  newPtrStack(&s);
  EXPECT_TRUE(isEmptyPtrStack(s));
  char a[] = "a", b[] = "b";
  pushPtrStack(s, a);
  pushPtrStack(s, b);
  EXPECT_EQ(2, sizePtrStack(s));
  EXPECT_EQ(b, topPtrStack(s));
  EXPECT_EQ(b, popPtrStack(s));
  EXPECT_EQ(a, popPtrStack(s));
  EXPECT_TRUE(isEmptyPtrStack(s));
  freePtrStack(&s);
  EXPECT_EQ(nullptr, s);
}

// Going by the cases, pairs are joined from the two tops down, with join called once per pair, and
// whatever is left of the longer stack goes beneath them. In the first case a1+b1 and a2+b2 are
// joined (2 calls), and b3 ends up at the bottom.
TEST(PtrStack, MergePairsFromTheTopAndHangsTheRestBelow) {
  struct Case {
    std::vector<const char *> a, b;  // bottom first
    const char *want;
    int calls;
  };
  const Case kCases[] = {
      {{"a2", "a1"}, {"b3", "b2", "b1"}, "a1b1,a2b2,b3", 2},
      {{"a3", "a2", "a1"}, {"b1"}, "a1b1,a2,a3", 1},
      {{}, {"b2", "b1"}, "b1,b2", 0},
      {{"a1"}, {}, "a1", 0},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.want);
    ptr_stack *a = nullptr, *b = nullptr;
    newPtrStack(&a);
    newPtrStack(&b);
    // Pushed in vector order, so each vector's last element ends up on top.
    for (const char *p : c.a) pushPtrStack(a, const_cast<char *>(p));
    for (const char *p : c.b) pushPtrStack(b, const_cast<char *>(p));
    std::vector<std::string> store;
    // Short joined strings can live inside the string objects themselves, so a reallocation would
    // move them and leave the stack pointing at freed memory; eight is more joins than any case
    // makes.
    store.reserve(8);
    mergePtrStack(a, b, join, &store);
    EXPECT_EQ(c.want, render_ptr_stack(a));
    EXPECT_EQ(c.calls, static_cast<int>(store.size()));
    EXPECT_TRUE(isEmptyPtrStack(b));
    while (!isEmptyPtrStack(a)) popPtrStack(a);
    freePtrStack(&a);
    freePtrStack(&b);
  }
}

TEST(PtrStackDeathTest, PopOfEmptyStackIsFatal) {
  ptr_stack *s = nullptr;
  newPtrStack(&s);
  // The patterns are regular expressions, so dots and parentheses are escaped. Pop and top fail on
  // different assertions.
  EXPECT_DEATH(popPtrStack(s), "\\.\\./ptr_stack:[0-9]+: failed assertion `stack->top != 0'");
  EXPECT_DEATH(topPtrStack(s), "failed assertion `!isEmptyPtrStack\\(stack\\)'");
  freePtrStack(&s);
}

// Exactly INT_STACK_SZ pushes fit; the next one is fatal.
TEST(IntStack, HoldsTenThousandAndRefusesMore) {
  int_stack *s = nullptr;
  newIntStack(&s);
  for (int i = 0; i < INT_STACK_SZ; ++i) pushIntStack(s, i);
  EXPECT_EQ(INT_STACK_SZ - 1, topIntStack(s));
  EXPECT_DEATH(pushIntStack(s, 1), "\\.\\./int_stack:[0-9]+: failed assertion `stack->top < INT_STACK_SZ'");
  // ASSERT stops at the first wrong value instead of reporting thousands.
  for (int i = INT_STACK_SZ - 1; i >= 0; --i) ASSERT_EQ(i, popIntStack(s));
  EXPECT_TRUE(isEmptyIntStack(s));
  EXPECT_DEATH(topIntStack(s), "failed assertion");
  EXPECT_DEATH(popIntStack(s), "failed assertion `stack->top > 0'");
  freeIntStack(&s);
  EXPECT_EQ(nullptr, s);
}

TEST(ReAlloc, AllocatesThenResizesKeepingContents) {
  void *p = nullptr;
  // A null pointer makes this allocate. Growing the block to 1 MiB must keep its first four bytes.
  ASSERT_EQ(1, _morvitReAlloc(nullptr, 4, &p));
  std::memcpy(p, "abc", 4);
  void *q = nullptr;
  ASSERT_EQ(1, _morvitReAlloc(p, 1 << 20, &q));
  EXPECT_STREQ("abc", static_cast<char *>(q));
  std::free(q);
}

TEST(FpSize, SizeOfAnOpenFile) {
  FILE *fp = std::tmpfile();
  ASSERT_NE(nullptr, fp);
  std::fputs("hello", fp);
  std::fflush(fp);
  EXPECT_EQ(5, _morvitFpSize(fp));
  std::fclose(fp);
}

// Setting end to start makes the expected difference independent of the clock, while the call
// still fetches the tick rate.
TEST(Timing, EqualSamplesGiveZero) {
  morvit_timing t;
  _morvitTimingStart(&t);
  t.end = t.start;
  EXPECT_EQ(0.0L, _morvitTimingDiff(&t));
}

// Going by the expectations, 32 bits from bit 32 of src land at bit 16 of dst, so bytes 4–7 go to
// bytes 2–5. Copying 0xA5 to bit 4 splits it into the low half of bits[0] (0x0A) and the high half
// of bits[1] (0x50), with bits counted from the most significant end.
TEST(Words, CopyBits32AndCopyBits) {
  const char src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  char dst[8] = {};
  copyBits32(32, 32, src, 16, dst);
  EXPECT_EQ(0, std::memcmp(dst + 2, src + 4, 4));
  char bits[2] = {};
  const char one[1] = {static_cast<char>(0xA5)};  // 1010 0101
  copyBits(8, 0, one, 4, bits);
  EXPECT_EQ(0x0A, static_cast<unsigned char>(bits[0]));
  EXPECT_EQ(0x50, static_cast<unsigned char>(bits[1]));
}

// chstr writes control bytes as escapes. strch reads one escape, or else takes the first
// character. bdequote resolves escapes into buf and writes at most n - 1 characters.
TEST(Escapes, ChstrStrchBdequote) {
  EXPECT_STREQ("\\n", chstr(10));
  EXPECT_STREQ("\\0", chstr(0));
  EXPECT_STREQ("x", chstr('x'));
  EXPECT_EQ(10, strch("\\n"));
  EXPECT_EQ('q', strch("\\q"));
  EXPECT_EQ('a', strch("ab"));
  char buf[16];
  EXPECT_STREQ("a\tb\\c\n", bdequote("a\\tb\\\\c\\n", sizeof buf, buf));
  EXPECT_STREQ("abc", bdequote("abcdef", 4, buf));  // at most n - 1 characters
}

// The count leaves out the terminator: 5 letters, the dash and 5 digits make 11.
TEST(Memsprintf, AllocatesExactlyTheFormattedText) {
  char *out = nullptr;
  EXPECT_EQ(11, memsprintf(&out, "%s-%05d", "abcde", 42));
  ASSERT_NE(nullptr, out);
  EXPECT_STREQ("abcde-00042", out);
  std::free(out);
}

// The fixed seed makes failures repeatable. The alphabet includes a byte above 0x7F to exercise
// negative char values, and an empty pattern must match at the start of the text, as find does.
TEST(BoyerMoore, FindsFirstOccurrenceLikeStringFind) {
  std::mt19937 rng(7);
  for (int round = 0; round < 500; ++round) {
    std::string text, pat;
    for (int n = rng() % 40; n > 0; --n) text += "ab\xE9"[rng() % 3];
    for (int n = rng() % 5; n > 0; --n) pat += "ab\xE9"[rng() % 3];
    SCOPED_TRACE(testing::Message() << "text " << text << " pattern " << pat);
    int *tables = nullptr;
    ASSERT_EQ(1, bmpreproc(pat.c_str(), &tables));
    const char *got = bmstrstr(pat.c_str(), static_cast<long>(text.size()), text.c_str(), tables);
    std::size_t want = text.find(pat);
    if (want == std::string::npos)
      EXPECT_EQ(nullptr, got);
    else
      EXPECT_EQ(text.c_str() + want, got);
    std::free(tables);
  }
}

}  // namespace
