// The compiled form of a basic regular expression, shared by the compiler, the backtracking
// matcher and the table matcher (regex_engine.h has the language).
//
// A sequence of items, each an opcode byte and its operands, ended by kEnd. An opcode's low
// two bits are flags: kStar (repeat 0 or more times) and kRange (repeat low..high times;
// two operand bytes low, high follow the item's own operands, high 255 meaning
// "low + 20000").
//
//   ITEM        BYTES  OPERANDS
//   kChar       2      the byte
//   kDot        1
//   kClass      17     16-byte bitmap of bytes 0..127 (bit b of byte b/8)
//   kNegClass   17     same; matches every other byte but NUL
//   kClass8     33     32-byte bitmap of bytes 0..255
//   kNegClass8  33     same, negated
//   kBack       2      group number 0..8
//   kGroupOpen  2      group number
//   kGroupClose 2      group number
//   kDollar     1      matches only at the end of the text
//   kEnd        1
//
// Groups cannot be repeated and there is no alternation, so the items of a pattern are
// passed in order by every match.
#ifndef PAGESIFT_ZINDSTRIDX_REGEX_COMPILED_H_
#define PAGESIFT_ZINDSTRIDX_REGEX_COMPILED_H_

#include <cstddef>

#include "regex_engine.h"

namespace zind_regexp {

inline constexpr unsigned char kStar = 1;
inline constexpr unsigned char kRange = 2;

// Opcodes: multiples of 4, so that the two flag bits are free. Never renumber while a
// compiled buffer may be alive (they are not stored on disk).
inline constexpr unsigned char kChar = 4;
inline constexpr unsigned char kDot = 8;
inline constexpr unsigned char kClass = 12;
inline constexpr unsigned char kNegClass = 16;
inline constexpr unsigned char kClass8 = 20;
inline constexpr unsigned char kNegClass8 = 24;
inline constexpr unsigned char kBack = 28;
inline constexpr unsigned char kGroupOpen = 32;
inline constexpr unsigned char kGroupClose = 36;
inline constexpr unsigned char kDollar = 40;
inline constexpr unsigned char kEnd = 44;

inline constexpr int kOpenHigh = 255;  // interval high byte meaning "open upper bound"

inline bool class_has(const unsigned char* bits, unsigned c) {
  return (bits[c >> 3] >> (c & 7)) & 1;
}

// One match of the single-byte item `op` (flags stripped) with its operand against the
// byte c. NUL, the end of the text, matches nothing; items that are not single-byte never
// match.
inline bool one_matches(unsigned char op, const unsigned char* operand, unsigned c) {
  switch (op) {
    case kChar:
      return c == *operand;
    case kDot:
      return c != 0;
    case kClass:
      return c != 0 && c < 128 && class_has(operand, c);
    case kNegClass:
      return c != 0 && !(c < 128 && class_has(operand, c));
    case kClass8:
      return c != 0 && class_has(operand, c);
    case kNegClass8:
      return c != 0 && !class_has(operand, c);
    default:
      return false;
  }
}

inline std::size_t operand_size(unsigned char op) {
  switch (op) {
    case kChar:
    case kBack:
    case kGroupOpen:
    case kGroupClose:
      return 1;
    case kClass:
    case kNegClass:
      return 16;
    case kClass8:
    case kNegClass8:
      return 32;
    default:
      return 0;
  }
}

// One decoded item (left uninitialized by default: arrays of them are filled by next_item).
struct item {
  unsigned char op;                 // opcode without flags
  const unsigned char* operand;     // its operands
  bool repeated;                    // kStar or kRange
  long low;                         // fewest repetitions (repeated items)
  long most;                        // most repetitions; -1 unbounded
};

// Decodes the item at ep and moves ep past it.
inline item next_item(const unsigned char*& ep) {
  item it{kEnd, nullptr, false, 0, -1};
  const unsigned char code = *ep++;
  it.op = static_cast<unsigned char>(code & ~(kStar | kRange));
  it.operand = ep;
  ep += operand_size(it.op);
  if ((code & (kStar | kRange)) != 0) {
    it.repeated = true;
    if ((code & kRange) != 0) {
      it.low = *ep++;
      const int high = *ep++;
      it.most = high == kOpenHigh ? it.low + kOpenBoundExtra : high;
    }
  }
  return it;
}

// Whether op is an opcode of the compiled form other than kEnd.
inline bool is_item_op(unsigned char op) { return op != 0 && op < kEnd && op % 4 == 0; }

// Whether the items from ep to the end hold a back-reference.
inline bool has_back_reference(const unsigned char* ep) {
  for (;;) {
    const item it = next_item(ep);
    if (it.op == kBack) return true;
    if (!is_item_op(it.op)) return false;
  }
}

// The table matcher: 1 when the items from ep (holding no back-reference) match the
// terminated text `string` at its first byte (anchored) or at some position (not anchored),
// setting loc1, loc2 and the group bounds as the backtracking matcher would; else 0. Time
// and memory grow with (items x text length).
int table_match(regexp_state& st, const char* string, const unsigned char* ep, bool anchored);

}  // namespace zind_regexp

#endif  // PAGESIFT_ZINDSTRIDX_REGEX_COMPILED_H_
