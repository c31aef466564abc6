// Driver of the regular-expression search: reads the strings file from a continuation
// offset through a 64 KiB buffer and tests each complete key with the engine.
//
// Step budget. Patterns with back-references are matched by backtracking, whose time can
// grow exponentially with the pattern (see regex_engine.h); a batch may take at most
// kStepBudgetBase backtracking steps plus kStepBudgetPerByte for every byte of key text it
// tests (each key's share is granted before the key is tested), unless the caller gives a
// budget of its own for a whole request. A batch that runs out is abandoned with a message
// and fails. Patterns without back-references take no steps from
// the budget: their time per key is bounded by (pattern items x key length).
//
// Buffer invariants after a fill: txt[0] is the byte at file offset boff; end is one past
// the data; sep is the last key separator in the data; noff = boff + (sep - txt) + 1 is
// the file offset of the first byte after it, where the next fill's data begins (the
// bytes after sep are moved to the front of txt first).
#include "regex_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "eintr.h"
#include "regex_engine.h"
#include "stridx_report.h"

namespace {

constexpr std::size_t kBufSize = 65536;
constexpr char kSep = '\n';
constexpr unsigned long long kStepBudgetBase = 10000000;
constexpr unsigned long long kStepBudgetPerByte = 1000;

struct inbuf {
  char txt[kBufSize];  // the data
  std::size_t boff;    // strings file offset of txt[0]
  std::size_t noff;    // offset of the byte after the last separator in the buffer
  char* end;           // one past the last valid byte
  char* sep;           // the last key separator in the buffer
};

// Keeps the incomplete key after sep, reads more data behind it and finds the new last
// separator. Returns false at end of file, after a read error, or when the buffer holds
// no separator (a key longer than the buffer).
bool fill_buf(int fd, inbuf* b) {
  std::size_t keep = b->sep < b->end ? static_cast<std::size_t>(b->end - (b->sep + 1)) : 0;
  std::size_t want = static_cast<std::size_t>(b->end - b->txt) - keep;
  if (keep > 0) std::memmove(b->txt, b->sep + 1, keep);
  const ssize_t n = read_full(fd, b->txt + keep, want);
  if (n < 0) {
    zind::report_sys("fillBuf", "read", "error filling text buffer: ");
    return false;
  }
  if (n == 0) return false;
  b->end = b->txt + keep + static_cast<std::size_t>(n);
  b->boff = b->noff;

  const char first = b->txt[0];
  b->txt[0] = kSep;  // stop mark for the backward scan
  char* s = b->end - 1;
  while (*s != kSep) --s;
  b->txt[0] = first;
  if (s == b->txt && first != kSep) {
    zind::report("fillBuf", "no key separator in buffer!\n");
    return false;
  }
  b->sep = s;
  b->noff = b->boff + static_cast<std::size_t>(s - b->txt) + 1;
  return true;
}

}  // namespace

int _zindRegexSearchText(std::FILE* strsFP, const char* pattern, unsigned long maxhits,
                         unsigned long* nhits, unsigned long* start, std::size_t* rState,
                         regex_step_budget* budget) {
  *nhits = 0;
  if (pattern == nullptr || pattern[0] == '\0' || maxhits == 0) return 1;

  const int fd = ::fileno(strsFP);
  struct stat sb;
  if (fd < 0 || ::fstat(fd, &sb) != 0) {
    zind::report("_zindRegexSearch", "can't get size of strings file.\n");
    return 0;
  }
  const auto fsize = static_cast<std::size_t>(sb.st_size);
  if (*rState >= fsize) return 1;

  if (::lseek(fd, static_cast<off_t>(*rState), SEEK_SET) == static_cast<off_t>(-1)) {
    zind::report("_zindRegexSearch",
                 "can't seek to offset %ld in %lu byte strings file.\n",
                 static_cast<long>(*rState), static_cast<unsigned long>(fsize));
    return 1;
  }

  zind_regexp::regexp_state st;
  char expbuf[zind_regexp::kExpBufSize];
  if (int code = zind_regexp::compile(st, pattern, expbuf, expbuf + sizeof expbuf, 0);
      code != 0) {
    if (const char* text = zind_regexp::regerr_text(code))
      zind::report("regerr", "%s in `%s'.\n", text, pattern);
    else
      zind::report("regerr", "unknown error %d in `%s'.\n", code, pattern);
    return 1;
  }

  st.steps_left = budget != nullptr ? budget->left : kStepBudgetBase;
  auto b = std::make_unique<inbuf>();
  b->boff = 0;
  b->noff = *rState;
  b->end = b->txt + kBufSize;
  b->sep = b->end;

  unsigned long count = 0;
  std::size_t next_key = *rState;     // offset of the first untested key
  std::size_t read_end = *rState;     // offset one past the data read so far
  bool at_eof = false;
  while (count < maxhits) {
    if (!fill_buf(fd, b.get())) {
      // End of file (or an error): the whole file up to here has been read; a trailing
      // incomplete key is never tested. After an error the next batch retries the key.
      at_eof = read_end >= fsize;
      break;
    }
    read_end = b->boff + static_cast<std::size_t>(b->end - b->txt);
    char* p = b->txt;
    while (p < b->sep) {
      char* nl = static_cast<char*>(std::memchr(p, kSep, static_cast<std::size_t>(b->sep - p) + 1));
      *nl = '\0';
      if (budget == nullptr) st.steps_left += kStepBudgetPerByte * (static_cast<unsigned long long>(nl - p) + 1);
      if (zind_regexp::step(st, p, expbuf)) {
        start[count++] = b->boff + static_cast<std::size_t>(p - b->txt);
      } else if (st.out_of_steps) {
        if (budget != nullptr) {
          // The caller's budget: the caller says what ran out.
          budget->left = 0;
          budget->spent = true;
        } else {
          zind::report("_zindRegexSearch",
                       "back-references in `%s' need more than %llu steps plus %llu per byte of "
                       "key text; search abandoned at offset %lu.\n",
                       pattern, kStepBudgetBase, kStepBudgetPerByte,
                       static_cast<unsigned long>(b->boff + static_cast<std::size_t>(p - b->txt)));
        }
        *nhits = 0;
        return 0;
      }
      p = nl + 1;
      next_key = b->boff + static_cast<std::size_t>(p - b->txt);
      if (count == maxhits) break;
    }
  }
  *rState = at_eof ? read_end : next_key;
  *nhits = count;
  if (budget != nullptr) budget->left = st.steps_left;
  return 1;
}
