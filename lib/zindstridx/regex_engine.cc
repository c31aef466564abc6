// Compiler and backtracking matcher of the basic regular expressions (see
// regex_engine.h for the language).
//
// The compiled form is drawn in regex_compiled.h; patterns without back-references are
// matched by the table matcher (regex_table_match.cc), the others by backtracking here.
//
// Backtracking tries repetitions greedily and backs off one at a time, so the leftmost
// match is found, with the longest repetitions that still let the rest match.
#include "regex_engine.h"

#include "regex_compiled.h"

#include <array>
#include <cstring>

namespace zind_regexp {
namespace {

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

// Takes n steps from the budget; false (and out of steps) when fewer are left.
bool spend_steps(regexp_state& st, unsigned long long n) {
  if (st.steps_left < n) {
    st.steps_left = 0;
    st.out_of_steps = 1;
    return false;
  }
  st.steps_left -= n;
  return true;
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
  unsigned closed = 0;  // bit n: group n has been closed before the current position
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
        const int group = open_stack[--open_depth];
        out.put(static_cast<unsigned char>(group));
        closed |= 1u << group;
        lastep = nullptr;
      } else if (e >= '1' && e <= '9') {
        // Only a group closed before the reference has a text to repeat; one still open
        // (the reference stands inside it) or not yet opened has none.
        int n = static_cast<int>(e - '1');
        if ((closed & (1u << n)) == 0) return kErrDigitOutOfRange;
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

int advance_backtracking(regexp_state& st, const char* lp_in, const char* ep_in) {
  if (!spend_steps(st, 1)) return 0;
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
          if (advance_backtracking(st, reinterpret_cast<const char*>(lp), reinterpret_cast<const char*>(ep)))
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
        const auto compared = static_cast<unsigned long long>(count) * len;
        if (!spend_steps(st, compared) || count < low) return 0;
        for (;;) {
          if (advance_backtracking(st, reinterpret_cast<const char*>(q), reinterpret_cast<const char*>(ep)))
            return 1;
          if (count == low || st.out_of_steps) return 0;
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
      if (!spend_steps(st, static_cast<unsigned long long>(count)) || count < low) return 0;
      for (;;) {
        if (advance_backtracking(st, reinterpret_cast<const char*>(q), reinterpret_cast<const char*>(ep)))
          return 1;
        if (count == low || st.out_of_steps) return 0;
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
        if (!spend_steps(st, len) ||
            std::strncmp(reinterpret_cast<const char*>(lp), bs, len) != 0)
          return 0;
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

int step_backtracking(regexp_state& st, const char* string, const char* expbuf) {
  if (st.circf) {
    st.loc1 = string;
    return advance_backtracking(st, string, expbuf);
  }
  const char* p = string;
  if (static_cast<unsigned char>(expbuf[0]) == kChar) {
    // Fast path: only positions holding the first byte can start a match.
    const char first = expbuf[1];
    for (; *p != 0 && !st.out_of_steps; ++p) {
      if (*p == first && advance_backtracking(st, p, expbuf)) {
        st.loc1 = p;
        return 1;
      }
    }
    return 0;
  }
  for (;;) {
    if (advance_backtracking(st, p, expbuf)) {
      st.loc1 = p;
      return 1;
    }
    if (st.out_of_steps || *p++ == 0) return 0;
  }
}

int advance(regexp_state& st, const char* lp, const char* ep) {
  const auto* items = reinterpret_cast<const unsigned char*>(ep);
  if (has_back_reference(items)) return advance_backtracking(st, lp, ep);
  return table_match(st, lp, items, true);
}

int step(regexp_state& st, const char* string, const char* expbuf) {
  const auto* items = reinterpret_cast<const unsigned char*>(expbuf);
  if (has_back_reference(items)) return step_backtracking(st, string, expbuf);
  return table_match(st, string, items, st.circf != 0);
}

}  // namespace zind_regexp
