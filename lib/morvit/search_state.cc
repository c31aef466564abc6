// The search state of a trie search (a stack of trie positions still to visit, the search
// string and the modes) and its printable form, so that a search can be continued by a
// later request or another process.
//
// State string: fields separated by single blanks, no blank inside a field.
//
//   top  [node node ...]  key  caseAccSens  firstMatched
//
// `top` (written as unsigned: -1 is 4294967295), then top + 1 nodes bottom first, each
// nine numbers in the order of morvit_node (val is_skip lev height pos inode enode tnode
// pageNum), then the quoted search string (empty when there is none), the mode and the
// flag. Every number is a 32-bit value in base 94, least significant digit first, with the
// digits '!' (0) to '~' (93). The key is quoted byte by byte: '!'..'~' except '%' stand for
// themselves, every other byte is '%' and two lower-case hexadecimal digits.
//
// The reader trusts nothing: it refuses a `top` below -1, a node count that the string
// cannot hold, node values that can name no position of a paged trie (a bit offset before
// the first possible node or off a word boundary, counts that contradict each other, a
// negative page, a level or height deeper than any trie has), a mode outside 0..3 and a
// flag other than 0 or 1. Whether a node names a
// position of a particular trie is checked when the state is continued (search.cc).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "morvit.h"
#include "morvit_check.h"
#include "morvit_report.h"
#include "paged_file.h"

namespace {

constexpr int kBase = 94;
constexpr char kZeroDigit = '!';
// Bit offset of the first node word of a page with no t-counts.
constexpr int kFirstNodeBit = 96;
// Shortest text of one node: nine one-digit numbers and eight blanks.
constexpr std::size_t kMinNodeChars = 17;

void put_number(std::string& out, std::uint32_t v) {
  do {
    out += static_cast<char>(kZeroDigit + v % kBase);
    v /= kBase;
  } while (v != 0);
}

bool quote_byte_plain(unsigned char c) { return c >= '!' && c <= '~' && c != '%'; }

void put_quoted(std::string& out, const char* key) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const auto* p = reinterpret_cast<const unsigned char*>(key); *p != 0; ++p) {
    if (quote_byte_plain(*p)) {
      out += static_cast<char>(*p);
    } else {
      out += '%';
      out += kHex[*p >> 4];
      out += kHex[*p & 0xF];
    }
  }
}

void put_node(std::string& out, const morvit_node& n) {
  const std::uint32_t fields[] = {
      n.val,
      static_cast<std::uint32_t>(n.is_skip),
      static_cast<std::uint32_t>(n.lev),
      static_cast<std::uint32_t>(n.height),
      static_cast<std::uint32_t>(n.pos),
      static_cast<std::uint32_t>(n.inode),
      static_cast<std::uint32_t>(n.enode),
      static_cast<std::uint32_t>(n.tnode),
      static_cast<std::uint32_t>(n.pageNum),
  };
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    if (i > 0) out += ' ';
    put_number(out, fields[i]);
  }
}

// The whole state string.
std::string quote_state(const morvit_state& st) {
  std::string out;
  put_number(out, static_cast<std::uint32_t>(st.top));
  out += ' ';
  for (int i = 0; i <= st.top; ++i) {
    if (i > 0) out += ' ';
    put_node(out, st.stack[i]);
  }
  out += ' ';
  if (st.searchKey != nullptr) put_quoted(out, st.searchKey);
  out += ' ';
  put_number(out, static_cast<std::uint32_t>(st.caseAccSens));
  out += ' ';
  put_number(out, static_cast<std::uint32_t>(st.firstMatched));
  return out;
}

// Readers: each takes the position and advances it past what it read.

// Base-94 digits up to the next blank or the end. The digits are not range-checked; the
// sum wraps at 32 bits.
bool dequoteULong(const char*& p, std::uint32_t* value) {
  std::uint32_t sum = 0;
  std::uint32_t scale = 1;
  const char* q = p;
  for (; *q != ' ' && *q != '\0'; ++q) {
    sum += static_cast<std::uint32_t>(static_cast<unsigned char>(*q) - kZeroDigit) * scale;
    scale *= kBase;
  }
  if (q == p) {
    _morvitReport("dequoteULong: no digits in string.\n");
    return false;
  }
  *value = sum;
  p = q;
  return true;
}

bool dequoteSInt(const char*& p, int* value) {
  std::uint32_t v = 0;
  if (!dequoteULong(p, &v)) {
    _morvitReport("dequoteSInt: error from dequoteULong().\n");
    return false;
  }
  *value = static_cast<int>(v);
  return true;
}

bool expect_blank(const char*& p) {
  errno = 0;
  if (*p != ' ') return false;
  ++p;
  return true;
}

// A node can name a position of some paged trie only with these values.
bool node_is_plausible(const morvit_node& n) {
  if (n.is_skip != 0 && n.is_skip != 1) return false;
  if (n.lev < 1 || n.lev > kPagedMaxLevel || n.height < 0 || n.height > kPagedMaxHeight ||
      n.pageNum < 0)
    return false;
  if (n.pos < kFirstNodeBit || n.pos % 32 != 0) return false;
  if (n.inode < 0 || n.enode < 0 || n.tnode < 1) return false;
  const long counted = static_cast<long>(n.inode) + n.enode;
  if (counted < 1 || counted > n.tnode) return false;
  if (n.is_skip ? n.inode < 1 : (n.enode < 1 || n.val < 1)) return false;
  return (n.val & 0x80000000u) == 0;
}

bool dequoteNode(const char*& p, morvit_node* n) {
  struct field {
    const char* name;
    int* target;
  };
  std::uint32_t val = 0;
  if (!dequoteULong(p, &val)) {
    _morvitReport("dequoteNode: %s", "error getting `val' field from string.\n");
    return false;
  }
  n->val = val;
  const field fields[] = {{"is_skip", &n->is_skip}, {"lev", &n->lev},     {"height", &n->height},
                          {"pos", &n->pos},         {"inode", &n->inode}, {"enode", &n->enode},
                          {"tnode", &n->tnode},     {"pageNum", &n->pageNum}};
  const char* previous = "val";
  for (const field& f : fields) {
    if (!expect_blank(p)) {
      std::string reason = std::string("space missing after `") + previous + "' field.\n";
      _morvitReport("dequoteNode: %s", reason.c_str());
      return false;
    }
    if (!dequoteSInt(p, f.target)) {
      std::string reason = std::string("error getting `") + f.name + "' from string.\n";
      _morvitReport("dequoteNode: %s", reason.c_str());
      return false;
    }
    previous = f.name;
  }
  if (!node_is_plausible(*n)) {
    _morvitReport("dequoteNode: %s", "node values name no position in a trie.\n");
    return false;
  }
  return true;
}

// Reads st->stackSize nodes into st->stack.
bool dequoteStack(const char*& p, morvit_state* st) {
  for (int i = 0; i < st->stackSize; ++i) {
    if (!dequoteNode(p, &st->stack[i])) {
      _morvitReport("dequoteStack: error getting node from search state.\n");
      return false;
    }
    if (i + 1 < st->stackSize && !expect_blank(p)) {
      _morvitReport("dequoteStack: space missing after node.\n");
      return false;
    }
  }
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte of the pair a b, or -1 after reporting an invalid pair.
int getHex(char a, char b) {
  int hi = hex_value(a);
  int lo = hex_value(b);
  if (hi < 0 || lo < 0) {
    _morvitReport("getHex: invalid hexadecimal pair `%c%c'.\n", a == '\0' ? ' ' : a,
                  b == '\0' ? ' ' : b);
    return -1;
  }
  return hi * 16 + lo;
}

// Reads a quoted key up to the next blank or the end into a new string.
bool dequoteKey(const char*& p, char** key) {
  const char* end = p;
  while (*end != ' ' && *end != '\0') ++end;
  if (end == p) {
    _morvitReport("dequoteKey: no characters in key.\n");
    return false;
  }
  auto* out = static_cast<char*>(std::malloc(static_cast<std::size_t>(end - p) + 1));
  if (out == nullptr) {
    std::fprintf(stderr, "%s: dequoteKey: can't allocate memory for key: ", prog);
    std::perror("malloc");
    return false;
  }
  char* o = out;
  for (const char* q = p; q < end; ++q) {
    if (*q != '%') {
      *o++ = *q;
      continue;
    }
    // A pair cut short by the end of the field is invalid; never read past the field.
    char a = q + 1 < end ? q[1] : '\0';
    char b = q + 2 < end ? q[2] : '\0';
    int byte = getHex(a, b);
    if (byte < 0) {
      std::free(out);
      return false;
    }
    *o++ = static_cast<char>(byte);
    q += 2;
  }
  *o = '\0';
  *key = out;
  p = end;
  return true;
}

void release_state(morvit_state* st) {
  if (st == nullptr) return;
  std::free(st->stack);
  std::free(st->searchKey);
  std::free(st);
}

// Reports a reading failure in the reader's own words.
void reader_failure(const char* reason) {
  _morvitReport("morvitSetStateFromString: %s", reason);
}

}  // namespace

int morvitAllocState(morvit_state** state) {
  auto* st = static_cast<morvit_state*>(std::malloc(sizeof(morvit_state)));
  if (st == nullptr) {
    std::fprintf(stderr, "%s: morvitAllocState: can't allocate %lu bytes for search state: ",
                 prog, static_cast<unsigned long>(sizeof(morvit_state)));
    std::perror("malloc");
    return 0;
  }
  st->top = -1;
  st->stackSize = 0;
  st->stack = nullptr;
  st->searchKey = nullptr;
  st->caseAccSens = 0;
  st->firstMatched = 0;
  *state = st;
  return 1;
}

void morvitFreeState(morvit_state** state) {
  if (state == nullptr) return;
  release_state(*state);
  *state = nullptr;
}

int _morvitStateEmpty(const morvit_state* state) { return state->top == -1; }

int _morvitStatePush(morvit_node node, morvit_state* state) {
  if (state->top == state->stackSize - 1) {
    void* grown = nullptr;
    const std::size_t bytes = (static_cast<std::size_t>(state->stackSize) + 1) * sizeof(morvit_node);
    if (!_morvitReAlloc(state->stack, bytes, &grown)) {
      _morvitReport("_morvitStatePush: can't extend stack.\n");
      release_state(state);
      return 0;
    }
    state->stack = static_cast<morvit_node*>(grown);
    ++state->stackSize;
  }
  state->stack[++state->top] = node;
  return 1;
}

morvit_node _morvitStatePop(morvit_state* state) {
  MORVIT_CHECK("../state", ! _morvitStateEmpty(state));
  return state->stack[state->top--];
}

void _morvitStateResetStack(morvit_state* state) { state->top = -1; }

char* morvitGetStateString(const morvit_state* state) {
  const std::string text = quote_state(*state);
  auto* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out == nullptr) {
    std::fprintf(stderr, "%s: morvitGetStateString: can't allocate %lu bytes for state: ", prog,
                 static_cast<unsigned long>(text.size() + 1));
    std::perror("malloc");
    return nullptr;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

int morvitSetStateFromString(const char* s, morvit_state** state) {
  morvit_state* st = nullptr;
  auto fail = [&st]() {
    if (errno != 0) std::perror("");
    release_state(st);
    return 0;
  };
  errno = 0;
  if (!morvitAllocState(&st)) {
    reader_failure("can't allocate search state structure.\n");
    return fail();
  }
  const char* p = s;
  int top = 0;
  if (!dequoteSInt(p, &top)) return fail();
  if (!expect_blank(p)) {
    reader_failure("missing space after `top' field.\n");
    return fail();
  }
  if (top < -1) {
    reader_failure("invalid `top' field.\n");
    return fail();
  }
  const long count = static_cast<long>(top) + 1;
  if (count > 0) {
    // Every node takes at least kMinNodeChars characters and a blank: refuse a count that
    // the rest of the string can't hold before allocating for it.
    const std::size_t rest = std::strlen(p);
    if (static_cast<std::size_t>(count) > rest / (kMinNodeChars + 1) + 1) {
      _morvitReport("dequoteStack: error getting node from search state.\n");
      return fail();
    }
    st->stack = static_cast<morvit_node*>(
        std::malloc(static_cast<std::size_t>(count) * sizeof(morvit_node)));
    if (st->stack == nullptr) {
      reader_failure("can't allocate search stack: ");
      return fail();
    }
    st->stackSize = static_cast<int>(count);
    if (!dequoteStack(p, st)) return fail();
    st->top = top;
  }
  if (!expect_blank(p)) {
    reader_failure("missing space after stack values.\n");
    return fail();
  }
  if (*p != ' ') {
    if (!dequoteKey(p, &st->searchKey)) return fail();
  }
  if (!expect_blank(p)) {
    reader_failure("missing space after search string.\n");
    return fail();
  }
  if (!dequoteSInt(p, &st->caseAccSens)) return fail();
  if (!expect_blank(p)) {
    reader_failure("missing space after case sensitivity flag.\n");
    return fail();
  }
  if (st->caseAccSens < 0 || st->caseAccSens > 3) {
    reader_failure("invalid case sensitivity flag.\n");
    return fail();
  }
  if (!dequoteSInt(p, &st->firstMatched)) return fail();
  errno = 0;
  if (*p != '\0') {
    reader_failure("missing nul terminator after first matched flag.\n");
    return fail();
  }
  // Characters glued to the flag read as further digits: a flag other than 0 or 1 is not
  // one that a state string was written with.
  if (st->firstMatched != 0 && st->firstMatched != 1) {
    reader_failure("invalid first matched flag.\n");
    return fail();
  }
  *state = st;
  return 1;
}

int morvitQuoteKey(const char* key, char** quoted) {
  std::string text;
  put_quoted(text, key);
  auto* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out == nullptr) {
    std::fprintf(stderr, "%s: morvitQuoteKey: can't allocate memory for quoted key: ", prog);
    std::perror("malloc");
    return 0;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  *quoted = out;
  return 1;
}

int morvitDequoteKey(const char* text, char** key, const char** end) {
  const char* p = text;
  if (!dequoteKey(p, key)) return 0;
  *end = p;
  return 1;
}
