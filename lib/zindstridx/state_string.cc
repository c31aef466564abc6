// State strings: the continuation point of the current search as text, so that another
// handle (or process) can continue it.
//
//   "%lu %lu %c %d %s"      rState, uState, type letter (E, R, S), case/accent mode, quoted key
//   "%lu %lu %c %d %s %s"   the same followed by the trie library's own state string
//
// The key is written in the trie library's quoted form, which holds no blank.  A state read
// back is checked against this handle's database before it is trusted; a state that fails is
// refused, so a forged or damaged state never continues a search other than the one that
// wrote it:
//   - the mode is one of the four;
//   - rState is 0, the end of the strings file, or the start of a key in it;
//   - uState is 0, the end of the unindexed text, or a key separator in it;
//   - a trie state belongs to an exact or substring search, with this search's mode and index
//     key, and its stack is exactly what that search has pending in this handle's index
//     (_morvitStateFitsTrie), so every node, height and count is one the index holds.
// The leading fields are refused with "invalid state before key", the trie state with "index
// search state does not fit this index".
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "morvit.h"
#include "stridx_internal.h"
#include "stridx_report.h"

namespace {

int getSearchTypeChar(search_type t) {
  switch (t) {
    case SRCH_EXACT:
      return 'E';
    case SRCH_REGEX:
      return 'R';
    case SRCH_SUBSTR:
      return 'S';
    case SRCH_UNSET:
      break;
  }
  zind::report("getSearchTypeChar", "invalid search type `%d'.\n", static_cast<int>(t));
  return 0;
}

bool setSearchTypeFromChar(int c, search_type* t) {
  switch (c) {
    case 'E':
      *t = SRCH_EXACT;
      return true;
    case 'R':
      *t = SRCH_REGEX;
      return true;
    case 'S':
      *t = SRCH_SUBSTR;
      return true;
    default:
      zind::report("setSearchTypeFromChar", "unknown search type `%c'.\n", c);
      return false;
  }
}

// Reads "%lu %lu %c %d" from the start of str as sscanf does, except that an offset with a
// sign and a number out of its type's range are refused instead of wrapped or clamped.
bool read_leading_fields(const char* str, unsigned long* rstate, unsigned long* ustate,
                         char* letter, int* cas) {
  const char* p = str;
  auto skip_space = [&p]() {
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
  };
  auto offset = [&](unsigned long* out) {
    skip_space();
    if (*p < '0' || *p > '9') return false;
    errno = 0;
    char* end = nullptr;
    *out = std::strtoul(p, &end, 10);
    if (errno != 0) return false;
    p = end;
    return true;
  };
  if (!offset(rstate) || !offset(ustate)) return false;
  skip_space();
  if (*p == '\0') return false;
  *letter = *p++;
  skip_space();
  errno = 0;
  char* end = nullptr;
  const long mode = std::strtol(p, &end, 10);
  if (end == p || errno != 0 || mode < INT_MIN || mode > INT_MAX) return false;
  *cas = static_cast<int>(mode);
  return true;
}

// Whether rState, uState and the mode name a continuation point of this database.
bool leading_fields_fit(const zind_stridx_handle* h, unsigned long rstate, unsigned long ustate,
                        int cas) {
  if (cas < STRIDX_CIAI || cas > STRIDX_CSAS) return false;
  if (rstate != 0) {
    if (h->strsFP == nullptr) return false;
    const long size = _zindFileSizeFP(h->strsFP);
    if (size < 0 || rstate > static_cast<unsigned long>(size)) return false;
    if (rstate < static_cast<unsigned long>(size)) {
      char before = 0;
      if (::pread(fileno(h->strsFP), &before, 1, static_cast<off_t>(rstate - 1)) != 1 ||
          before != kKeySep)
        return false;
    }
  }
  if (ustate != 0) {
    if (h->uiText == nullptr || ustate > h->uiLen) return false;
    if (ustate < h->uiLen && h->uiText[ustate] != kKeySep) return false;
  }
  return true;
}

// Whether a trie state read back continues this handle's search in this handle's index.
bool trie_state_fits(zind_stridx_handle* h, search_type type, int cas, const char* key,
                     const morvit_state* st) {
  if (h->cf == nullptr || h->idxFP == nullptr) return st->top < 0;
  if (type == SRCH_REGEX || st->caseAccSens != cas) return false;
  const std::string index_key = _zindIndexSearchKey(h->idxType, type, key);
  if (index_key != (st->searchKey != nullptr ? st->searchKey : "")) return false;
  return _morvitStateFitsTrie(h->cf, st) != 0;
}

}  // namespace

int zindGetStateString(zind_stridx_handle* h, char** str) {
  *str = nullptr;
  const int letter = getSearchTypeChar(h->srchType);
  if (letter == 0) {
    zind::report("zindGetStateString", "error setting search type in state.\n");
    return 0;
  }
  char* quoted = nullptr;
  if (!morvitQuoteKey(h->key != nullptr ? h->key : "", &quoted)) {
    zind::report_sys("zindGetStateString", "_zindMemSprintf",
                     "error allocating space for unindexed state.\n");
    return 0;
  }
  int len;
  if (h->pState != nullptr) {
    char* ms = morvitGetStateString(h->pState);
    if (ms == nullptr) {
      zind::report("zindGetStateString", "error getting Morvit search state string.\n");
      std::free(quoted);
      return 0;
    }
    len = _zindMemSprintf(str, "%lu %lu %c %d %s %s", static_cast<unsigned long>(h->rState),
                          static_cast<unsigned long>(h->uState), letter, h->caseAccentSens,
                          quoted, ms);
    std::free(ms);
    if (len < 0) {
      zind::report_sys("zindGetStateString", "_zindMemSprintf",
                       "can't concatenate search state strings.\n");
    }
  } else {
    len = _zindMemSprintf(str, "%lu %lu %c %d %s", static_cast<unsigned long>(h->rState),
                          static_cast<unsigned long>(h->uState), letter, h->caseAccentSens,
                          quoted);
    if (len < 0) {
      zind::report_sys("zindGetStateString", "_zindMemSprintf",
                       "error allocating space for unindexed state.\n");
    }
  }
  std::free(quoted);
  return len < 0 ? 0 : 1;
}

int zindSetStateFromString(zind_stridx_handle* h, const char* str) {
  std::free(h->key);
  h->key = nullptr;
  if (h->pState != nullptr) morvitFreeState(&h->pState);
  h->srchType = SRCH_UNSET;

  unsigned long rstate = 0;
  unsigned long ustate = 0;
  char letter = 0;
  int cas = 0;
  if (str == nullptr || !read_leading_fields(str, &rstate, &ustate, &letter, &cas)) {
    zind::report("zindSetStateFromString", "invalid state before key.\n");
    return 0;
  }
  search_type type = SRCH_UNSET;
  if (!setSearchTypeFromChar(letter, &type)) {
    zind::report("zindSetStateFromString", "can't get search type from state string.\n");
    return 0;
  }
  if (!leading_fields_fit(h, rstate, ustate, cas)) {
    zind::report("zindSetStateFromString", "invalid state before key.\n");
    return 0;
  }
  const char* p = str;
  for (int field = 0; field < 4; ++field) {
    while (*p == ' ') ++p;
    while (*p != ' ' && *p != '\0') ++p;
  }
  while (*p == ' ') ++p;
  char* key = nullptr;
  const char* end = p;
  if (*p == '\0') {
    key = _zindStrDup("");  // the state of a search for the empty key
  } else if (!morvitDequoteKey(p, &key, &end)) {
    key = nullptr;
  }
  if (key == nullptr) {
    zind::report("zindSetStateFromString", "can't quote search key.\n");
    return 0;
  }
  morvit_state* st = nullptr;
  if (*end == ' ') {
    if (!morvitSetStateFromString(end + 1, &st)) {
      std::free(key);
      return 0;
    }
    if (!trie_state_fits(h, type, cas, key, st)) {
      zind::report("zindSetStateFromString", "index search state does not fit this index.\n");
      morvitFreeState(&st);
      std::free(key);
      return 0;
    }
  }
  h->key = key;
  h->pState = st;
  h->rState = rstate;
  h->uState = ustate;
  h->srchType = type;
  h->caseAccentSens = cas;
  return 1;
}
