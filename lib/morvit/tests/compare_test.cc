// Case/accent comparisons, first differing bits and the ISO 8859-1 maps.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "morvit.h"

namespace {

// One comparison check: a label for the trace, the function under test, its two operands and the
// exact result expected for a against b, one of -1, 0 and 1.
struct CmpCase {
  const char *name;
  int (*cmp)(const char *, const char *);
  std::string a, b;
  int want;
};

TEST(Compare, ThreeWayByMode) {
  // In CsAi mode 0xC6 has no plain letter to fold to, so it stays above 'A' and sorts after it.
  const CmpCase kCases[] = {
      {"CiAi accented capital equals plain", _morvitUStrCiAiCmp, "\xC9norme", "ENORME", 0},
      {"CiAs accent is significant", _morvitUStrCiAsCmp, "\xC9", "E", 1},
      {"CsAi case is significant", _morvitUStrCsAiCmp, "\xE9", "E", 1},
      {"CiAi shorter first", _morvitUStrCiAiCmp, "ab", "abc", -1},
      {"CiAi longer after", _morvitUStrCiAiCmp, "abc", "AB", 1},
      {"CsAs raw bytes unsigned", _morvitUStrCsAsCmp, "a\xE9", "az", 1},
      {"CsAs case matters", _morvitUStrCsAsCmp, "B", "a", -1},
      {"CsAs equal strings end together", _morvitUStrCsAsCmp, "same", "same", 0},
      {"CiAs capitals fold", _morvitUStrCiAsCmp, "HeLLo", "hello", 0},
      {"CsAi accent folds", _morvitUStrCsAiCmp, "\xE0la", "ala", 0},
      {"CsAi 0xC6 has no base letter", _morvitUStrCsAiCmp, "\xC6", "A", 1},
      {"alias _morvitUStrCmp", _morvitUStrCmp, "a", "b", -1},
      {"alias _morvitUStrCaseCmp", _morvitUStrCaseCmp, "A", "a", 0},
      {"alias _morvitUStrAccCmp", _morvitUStrAccCmp, "\xFF", "y", 0},
  };
  for (const CmpCase &c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, c.cmp(c.a.c_str(), c.b.c_str()));
    // Swapping the operands must negate the result, which also shows that the functions return
    // exactly -1, 0 or 1.
    EXPECT_EQ(-c.want, c.cmp(c.b.c_str(), c.a.c_str()));
  }
}

// One bit check. The bits are numbered from 1 at the top bit of byte 0, and 0 means the strings
// are equal.
struct BitCase {
  const char *name;
  long (*diffbit)(const char *, const char *);
  std::string a, b;
  long want;
};

TEST(DiffBit, FirstDifferingBitByMode) {
  const BitCase kCases[] = {
      {"a against c", _morvitDiffBitCsAs, "a", "c", 7},
      {"ab against a: b against NUL", _morvitDiffBitCsAs, "ab", "a", 10},
      {"CiAi Ab against ac", _morvitDiffBitCiAi, "Ab", "ac", 16},
      {"ab against ac, mode 3", _morvitDiffBit, "ab", "ac", 16},
      {"top bit of byte 0", _morvitDiffBitCsAs, "\x80", "\x01", 1},
      {"CiAs folds case only", _morvitDiffBitCiAs, "Ab", "a\xE2", 9},
      {"CsAi folds accents only", _morvitDiffBitCsAi, "\xC0x", "Ay", 16},
      {"CiAi accent and case fold", _morvitDiffBitCiAi, "\xC0\xE9z", "aEy", 23},
      {"equal strings give 0", _morvitDiffBitCsAs, "abc", "abc", 0},
      {"equal under fold give 0", _morvitDiffBitCiAi, "\xC9T\xC9", "ete", 0},
      {"alias case", _morvitDiffBitCase, "A", "b", 7},
      {"alias accent", _morvitDiffBitAccent, "\xE9", "f", 7},
  };
  // Both tests that use the table fill it first, so neither depends on the order the tests run in.
  _morvitInitDiffTab();
  for (const BitCase &c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, c.diffbit(c.a.c_str(), c.b.c_str()));
    // The position of the first differing bit does not depend on which operand comes first.
    EXPECT_EQ(c.want, c.diffbit(c.b.c_str(), c.a.c_str()));
  }
}

TEST(DiffTab, LeadingZeroBits) {
  _morvitInitDiffTab();
  // The entry for 0 is expected to be 7, not 8. Every other entry counts the leading zero bits of
  // its byte, so 1 gives 7, 0x62 gives 1 and 0x80 gives 0.
  EXPECT_EQ(7, diffTab[0]);
  for (int v = 1; v < 256; ++v) {
    SCOPED_TRACE(v);
    int zeros = 0;
    for (int bit = 7; bit >= 0 && !((v >> bit) & 1); --bit) ++zeros;
    EXPECT_EQ(zeros, diffTab[v]);
  }
}

// The fold that each mode applies, written independently of the library's tables.
unsigned char reference_lower(unsigned char c) {
  // ASCII capitals and the ISO 8859-1 capitals 0xC0 to 0xDE move up by 0x20. The multiplication
  // sign 0xD7 is left out, while 0xDE becomes 0xFE.
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 0x20);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 0x20);
  return c;
}

TEST(CharMaps, LowerCaseAndNoAccent) {
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(reference_lower(static_cast<unsigned char>(c)), _morvitChLowerCase[c]);
    // The two maps commute.
    EXPECT_EQ(_morvitChLowerCase[_morvitChNoAccent[c]], _morvitChNoAccent[_morvitChLowerCase[c]]);
    EXPECT_EQ(_morvitChNoAccent[c], NoAccent(c));
    // Adding 768 to the argument must not change the result.
    EXPECT_EQ(_morvitChNoAccent[c], NoAccent(c + 256 * 3));  // only the low byte counts
  }
  // The two lists run in parallel: the i-th accented byte must map to the i-th letter. For
  // example, 0xC9 at index 8 gives 'E', and 0xFF, the last, gives 'y'.
  const char *kPlain = "AAAAAACEEEEIIIINOOOOOOUUUUYaaaaaaceeeeiiiinoooooouuuuyy";
  const unsigned char kAccented[] = {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC7, 0xC8, 0xC9,
                                     0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xD1, 0xD2, 0xD3,
                                     0xD4, 0xD5, 0xD6, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD,
                                     0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE7, 0xE8, 0xE9,
                                     0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xF1, 0xF2, 0xF3,
                                     0xF4, 0xF5, 0xF6, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD,
                                     0xFF};
  ASSERT_EQ(std::strlen(kPlain), sizeof kAccented);
  int changed = 0;
  for (int c = 0; c < 256; ++c)
    if (_morvitChNoAccent[c] != c) ++changed;
  // The number of changed bytes must equal the list length, so the map alters no byte other than
  // those listed.
  EXPECT_EQ(static_cast<int>(sizeof kAccented), changed);
  for (std::size_t i = 0; i < sizeof kAccented; ++i) {
    SCOPED_TRACE(static_cast<int>(kAccented[i]));
    EXPECT_EQ(static_cast<unsigned char>(kPlain[i]), _morvitChNoAccent[kAccented[i]]);
  }
  // These ISO 8859-1 bytes have no base letter and must stay as they are: Æ, Ð, ×, Þ, ß, æ, ð, ÷
  // and þ.
  for (int c : {0xC6, 0xD0, 0xD7, 0xDE, 0xDF, 0xE6, 0xF0, 0xF7, 0xFE})
    EXPECT_EQ(c, _morvitChNoAccent[c]);
}

// Under every mode the comparison agrees with the first differing bit: the bit of a's fold at
// the first differing position is 0 exactly when a sorts first.
TEST(Compare, AgreesWithDiffBitOnRandomStrings) {
  // The fixed seed makes a failing round repeat on every run.
  std::mt19937 rng(12345);
  // The letters mix case pairs, accented and plain E's, newline and DEL, so every fold is
  // exercised.
  const char kAlpha[] = {'a', 'A', 'e', 'E', '\xC9', '\xE9', '\xE8', 'z', '\n', '\x7F'};
  struct Mode {
    int (*cmp)(const char *, const char *);
    long (*bit)(const char *, const char *);
    int fold_mode;
  };
  const Mode kModes[] = {{_morvitUStrCiAiCmp, _morvitDiffBitCiAi, 0},
                         {_morvitUStrCiAsCmp, _morvitDiffBitCiAs, 1},
                         {_morvitUStrCsAiCmp, _morvitDiffBitCsAi, 2},
                         {_morvitUStrCsAsCmp, _morvitDiffBitCsAs, 3}};
  // Reference fold for each mode number: 0 removes accents and case, 1 only case, 2 only accents,
  // 3 neither. Accents are removed before lower-casing.
  auto fold = [](int mode, unsigned char c) -> unsigned char {
    if (mode == 0 || mode == 2) c = _morvitChNoAccent[c];
    if (mode == 0 || mode == 1) c = _morvitChLowerCase[c];
    return c;
  };
  for (int round = 0; round < 2000; ++round) {
    std::string a, b;
    // Lengths run from 0 to 4, so empty strings and strings that are prefixes of others occur
    // often.
    for (int n = rng() % 5; n > 0; --n) a += kAlpha[rng() % sizeof kAlpha];
    for (int n = rng() % 5; n > 0; --n) b += kAlpha[rng() % sizeof kAlpha];
    for (const Mode &m : kModes) {
      SCOPED_TRACE(testing::Message() << "round " << round << " mode " << m.fold_mode);
      std::string fa, fb;
      for (char c : a) fa += static_cast<char>(fold(m.fold_mode, static_cast<unsigned char>(c)));
      for (char c : b) fb += static_cast<char>(fold(m.fold_mode, static_cast<unsigned char>(c)));
      // memcmp covers the shorter string's NUL as well, so a proper prefix sorts first. memcmp
      // compares the bytes as unsigned.
      int want = fa == fb ? 0 : (std::memcmp(fa.c_str(), fb.c_str(),
                                             std::min(fa.size(), fb.size()) + 1) < 0 ? -1 : 1);
      EXPECT_EQ(want, m.cmp(a.c_str(), b.c_str()));
      long bit = m.bit(a.c_str(), b.c_str());
      if (want == 0) {
        EXPECT_EQ(0, bit);
        continue;
      }
      ASSERT_GE(bit, 1);
      // Converts the 1-based bit number into a byte and a shift from the top. For example, bit 10
      // gives byte 1 and shift 6, the bit of value 0x40.
      std::size_t byte = static_cast<std::size_t>(bit - 1) / 8;
      int shift = 7 - static_cast<int>((bit - 1) % 8);
      unsigned char ca = static_cast<unsigned char>(fa.c_str()[byte]);
      unsigned char cb = static_cast<unsigned char>(fb.c_str()[byte]);
      EXPECT_NE((ca >> shift) & 1, (cb >> shift) & 1);
      // All higher bits of that byte must agree, so this really is the first differing bit within
      // the byte.
      EXPECT_EQ(ca >> (shift + 1), cb >> (shift + 1));
      // a sorts first exactly when its bit is the 0.
      EXPECT_EQ(want < 0, ((ca >> shift) & 1) == 0);
      // All bytes before that byte must be equal.
      EXPECT_EQ(fa.compare(0, byte, fb, 0, byte), 0);
    }
  }
}

}  // namespace
