// Compiler and backtracking matcher of the basic regular expressions (see
// regex_engine.h for the language).
//
// Compiled form: a sequence of items, each an opcode byte and its operands, ended by
// kEnd. An opcode's low two bits are flags: kStar (repeat 0 or more times) and kRange
// (repeat low..high times; two operand bytes low, high follow the item's own operands,
// high 255 meaning "low + 20000").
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
// Matching tries repetitions greedily and backs off one at a time, so the leftmost match
// is found, with the longest repetitions that still let the rest match.
#include "regex_engine.h"

#include <array>
#include <cstring>

namespace zind_regexp {
namespace {

constexpr unsigned char kStar = 1;
constexpr unsigned char kRange = 2;

// Opcodes: multiples of 4, so that the two flag bits are free. Never renumber while a
// compiled buffer may be alive (they are not stored on disk).
constexpr unsigned char kChar = 4;
constexpr unsigned char kDot = 8;
constexpr unsigned char kClass = 12;
constexpr unsigned char kNegClass = 16;
constexpr unsigned char kClass8 = 20;
constexpr unsigned char kNegClass8 = 24;
constexpr unsigned char kBack = 28;
constexpr unsigned char kGroupOpen = 32;
constexpr unsigned char kGroupClose = 36;
constexpr unsigned char kDollar = 40;
constexpr unsigned char kEnd = 44;

constexpr int kOpenHigh = 255;  // interval high byte meaning "open upper bound"

struct regerr_entry {
  int code;
  const char* text;
};
constexpr regerr_entry kRegerrTexts[] = {
    {kErrRangeTooLarge, "range endpoint too large"},
    {kErrBadNumber, "bad number"},
    {kErrDigitOutOfRange, "\\ digit out of range"},
    {kErrDelimiter, "illegal or missing delimiter"},
    {kErrNoRemembered, "no remembered search string"},
    {kErrGroupImbalance, "\\( \\) imbalance"},
    {kErrTooManyGroups, "too many \\("},
    {kErrTooManyNumbers, "more than two numbers given in \\{ \\}"},
    {kErrBraceExpected, "} expected after \\"},
    {kErrFirstExceeds, "first number exceeds second in \\{ \\}"},
    {kErrBracketImbalance, "[] imbalance"},
    {kErrTooLong, "regular expression too long"},
};
static_assert(std::size(kRegerrTexts) == 12);

// Writes compiled items into [ep, endbuf), failing with kErrTooLong when full.
class emitter {
 public:
  emitter(unsigned char* ep, const unsigned char* endbuf) : ep_(ep), end_(endbuf) {}
  [[nodiscard]] bool room(std::size_t n) const {
    return static_cast<std::size_t>(end_ - ep_) >= n;
  }
  unsigned char* pos() const { return ep_; }
  void put(unsigned char b) { *ep_++ = b; }

 private:
  unsigned char* ep_;
  const unsigned char* end_;
};

// Reads the decimal number at *p (at least one digit). Returns 0 or an error code.
int read_bound(const unsigned char*& p, int* value) {
  if (*p < '0' || *p > '9') return kErrBadNumber;
  int v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p - '0');
    if (v > kMaxBound) return kErrRangeTooLarge;
    ++p;
  }
  *value = v;
  return 0;
}

// Parses the interval after "\{" at p, leaving p after "\}". Returns 0 or an error code.
int read_interval(const unsigned char*& p, int* low, int* high) {
  if (int e = read_bound(p, low); e != 0) return e;
  if (*p == ',') {
    ++p;
    if (p[0] == '\\' && p[1] == '}') {
      *high = kOpenHigh;
    } else {
      if (int e = read_bound(p, high); e != 0) return e;
      if (*p == ',') return kErrTooManyNumbers;
      if (*high < *low) return kErrFirstExceeds;
    }
  } else {
    *high = *low;
  }
  if (p[0] != '\\' || p[1] != '}') return kErrBraceExpected;
  p += 2;
  return 0;
}

// Parses a bracket expression after "[" into a 256-bit set. Returns 0 or an error code.
int read_bracket(const unsigned char*& p, int eof, bool* negate,
                 std::array<unsigned char, 32>* set) {
  set->fill(0);
  auto add = [set](unsigned c) { (*set)[c >> 3] |= static_cast<unsigned char>(1u << (c & 7)); };
  *negate = false;
  if (*p == '^') {
    *negate = true;
    ++p;
  }
  bool first = true;
  int prev = -1;  // last single byte added, the start of a possible range
  for (;;) {
    unsigned c = *p;
    if (c == 0 || static_cast<int>(c) == eof) return kErrBracketImbalance;
    ++p;
    if (c == ']' && !first) return 0;
    first = false;
    if (c == '-' && prev >= 0 && *p != ']' && *p != 0 && static_cast<int>(*p) != eof) {
      unsigned hi = *p++;
      // A reversed range such as z-a holds no byte beyond its start.
      for (unsigned b = static_cast<unsigned>(prev) + 1; b <= hi; ++b) add(b);
      prev = -1;
      continue;
    }
    add(c);
    prev = static_cast<int>(c);
  }
}

bool class_has(const unsigned char* bits, unsigned c) {
  return (bits[c >> 3] >> (c & 7)) & 1;
}

// One match of the single-byte item at ep (opcode already stripped of its flags)
// against c. Items that are not single-byte never reach here.
bool one_matches(unsigned char op, const unsigned char* operand, unsigned c) {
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

std::size_t operand_size(unsigned char op) {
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

}  // namespace

const char* regerr_text(int code) {
  for (const regerr_entry& e : kRegerrTexts) {
    if (e.code == code) return e.text;
  }
  return nullptr;
}

int compile(regexp_state& st, const char* instring, char* expbuf, const char* endbuf,
            int eof) {
  const auto* p = reinterpret_cast<const unsigned char*>(instring);
  emitter out(reinterpret_cast<unsigned char*>(expbuf),
              reinterpret_cast<const unsigned char*>(endbuf));
  st.circf = 0;
  st.nbra = 0;
  st.nodelim = 0;
  st.sed = 0;

  if (*p == 0 || static_cast<int>(*p) == eof) return kErrNoRemembered;
  if (*p == '^') {
    st.circf = 1;
    ++p;
  }

  int open_stack[kMaxGroups];
  int open_depth = 0;
  int closed = 0;
  unsigned char* lastep = nullptr;  // the last item that a "*" or "\{" may repeat

  for (;;) {
    unsigned c = *p;
    if (c == 0 || static_cast<int>(c) == eof) {
      if (open_depth != 0) return kErrGroupImbalance;
      if (!out.room(1)) return kErrTooLong;
      out.put(kEnd);
      if (c == 0 && eof != 0) st.nodelim = 1;
      return 0;
    }
    ++p;
    if (c == '\n') return kErrDelimiter;

    if (c == '*' && lastep != nullptr && (*lastep & kRange) == 0) {
      *lastep |= kStar;  // "a**" is "a*"
      continue;
    }
    if (c == '\\' && *p == '{' && lastep != nullptr && (*lastep & (kStar | kRange)) == 0) {
      ++p;
      int low = 0;
      int high = 0;
      if (int e = read_interval(p, &low, &high); e != 0) return e;
      if (!out.room(2)) return kErrTooLong;
      *lastep |= kRange;
      out.put(static_cast<unsigned char>(low));
      out.put(static_cast<unsigned char>(high));
      lastep = nullptr;
      continue;
    }

    unsigned char* item = out.pos();
    if (c == '.') {
      if (!out.room(1)) return kErrTooLong;
      out.put(kDot);
      lastep = item;
    } else if (c == '[') {
      bool negate = false;
      std::array<unsigned char, 32> set{};
      if (int e = read_bracket(p, eof, &negate, &set); e != 0) return e;
      bool wide = false;
      for (std::size_t i = 16; i < 32; ++i) wide = wide || set[i] != 0;
      std::size_t n = wide ? 32 : 16;
      if (!out.room(1 + n)) return kErrTooLong;
      out.put(wide ? (negate ? kNegClass8 : kClass8) : (negate ? kNegClass : kClass));
      for (std::size_t i = 0; i < n; ++i) out.put(set[i]);
      lastep = item;
    } else if (c == '$' && (*p == 0 || static_cast<int>(*p) == eof)) {
      if (!out.room(1)) return kErrTooLong;
      out.put(kDollar);
      lastep = nullptr;
    } else if (c == '\\') {
      unsigned e = *p;
      if (e == 0 || static_cast<int>(e) == eof) return kErrDelimiter;
      ++p;
      if (e == '(') {
        if (st.nbra >= kMaxGroups) return kErrTooManyGroups;
        if (!out.room(2)) return kErrTooLong;
        open_stack[open_depth++] = st.nbra;
        out.put(kGroupOpen);
        out.put(static_cast<unsigned char>(st.nbra++));
        lastep = nullptr;
      } else if (e == ')') {
        if (open_depth == 0) return kErrGroupImbalance;
        if (!out.room(2)) return kErrTooLong;
        out.put(kGroupClose);
        out.put(static_cast<unsigned char>(open_stack[--open_depth]));
        ++closed;
        lastep = nullptr;
      } else if (e >= '1' && e <= '9') {
        int n = static_cast<int>(e - '1');
        if (n >= closed) return kErrDigitOutOfRange;
        if (!out.room(2)) return kErrTooLong;
        out.put(kBack);
        out.put(static_cast<unsigned char>(n));
        lastep = item;
      } else {
        if (!out.room(2)) return kErrTooLong;
        out.put(kChar);
        out.put(e == 'n' ? static_cast<unsigned char>('\n') : static_cast<unsigned char>(e));
        lastep = item;
      }
    } else {
      if (!out.room(2)) return kErrTooLong;
      out.put(kChar);
      out.put(static_cast<unsigned char>(c));
      lastep = item;
    }
  }
}

int advance(regexp_state& st, const char* lp_in, const char* ep_in) {
  const auto* lp = reinterpret_cast<const unsigned char*>(lp_in);
  const auto* ep = reinterpret_cast<const unsigned char*>(ep_in);
  for (;;) {
    unsigned char code = *ep++;
    unsigned char op = code & ~(kStar | kRange);
    const unsigned char* operand = ep;
    ep += operand_size(op);

    if ((code & (kStar | kRange)) != 0) {
      int low = 0;
      long most = -1;  // -1: unbounded
      if (code & kRange) {
        low = *ep++;
        int high = *ep++;
        most = high == kOpenHigh ? low + kOpenBoundExtra : high;
      }
      st.low = low;
      st.size = most < 0 ? -1 : static_cast<int>(most - low);
      if (op == kBack) {
        int n = *operand;
        const unsigned char* bs = reinterpret_cast<const unsigned char*>(st.braslist[n]);
        std::size_t len =
            static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(st.braelist[n]) - bs);
        if (len == 0) {  // an empty group repeats at no cost
          if (advance(st, reinterpret_cast<const char*>(lp), reinterpret_cast<const char*>(ep)))
            return 1;
          return 0;
        }
        // strncmp stops at the text's NUL, which the group's text never holds.
        long count = 0;
        const unsigned char* q = lp;
        while ((most < 0 || count < most) &&
               std::strncmp(reinterpret_cast<const char*>(q),
                            reinterpret_cast<const char*>(bs), len) == 0) {
          q += len;
          ++count;
        }
        if (count < low) return 0;
        for (;;) {
          if (advance(st, reinterpret_cast<const char*>(q), reinterpret_cast<const char*>(ep)))
            return 1;
          if (count == low) return 0;
          --count;
          q -= len;
        }
      }
      const unsigned char* q = lp;
      long count = 0;
      while ((most < 0 || count < most) && one_matches(op, operand, *q)) {
        ++q;
        ++count;
      }
      if (count < low) return 0;
      for (;;) {
        if (st.locs != nullptr && reinterpret_cast<const char*>(q) == st.locs) return 0;
        if (advance(st, reinterpret_cast<const char*>(q), reinterpret_cast<const char*>(ep)))
          return 1;
        if (count == low) return 0;
        --count;
        --q;
      }
    }

    switch (op) {
      case kChar:
      case kDot:
      case kClass:
      case kNegClass:
      case kClass8:
      case kNegClass8:
        if (!one_matches(op, operand, *lp)) return 0;
        ++lp;
        break;
      case kBack: {
        int n = *operand;
        const char* bs = st.braslist[n];
        std::size_t len = static_cast<std::size_t>(st.braelist[n] - bs);
        // The group's text holds no NUL, so a full comparison stays inside the text.
        if (std::strncmp(reinterpret_cast<const char*>(lp), bs, len) != 0) return 0;
        lp += len;
        break;
      }
      case kGroupOpen:
        st.braslist[*operand] = reinterpret_cast<const char*>(lp);
        break;
      case kGroupClose:
        st.braelist[*operand] = reinterpret_cast<const char*>(lp);
        break;
      case kDollar:
        if (*lp != 0) return 0;
        break;
      case kEnd:
        st.loc2 = reinterpret_cast<const char*>(lp);
        return 1;
      default:
        return 0;  // not a compiled pattern
    }
  }
}

int step(regexp_state& st, const char* string, const char* expbuf) {
  if (st.circf) {
    st.loc1 = string;
    return advance(st, string, expbuf);
  }
  const char* p = string;
  if (static_cast<unsigned char>(expbuf[0]) == kChar) {
    // Fast path: only positions holding the first byte can start a match.
    const char first = expbuf[1];
    for (; *p != 0; ++p) {
      if (*p == first && advance(st, p, expbuf)) {
        st.loc1 = p;
        return 1;
      }
    }
    return 0;
  }
  for (;;) {
    if (advance(st, p, expbuf)) {
      st.loc1 = p;
      return 1;
    }
    if (*p++ == 0) return 0;
  }
}

}  // namespace zind_regexp
