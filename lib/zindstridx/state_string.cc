// State strings: the continuation point of the current search as text, so that another
// handle (or process) can continue it.
//
//   "%lu %lu %c %d %s"      rState, uState, type letter (E, R, S), case/accent mode, quoted key
//   "%lu %lu %c %d %s %s"   the same followed by the trie library's own state string
//
// The key is written in the trie library's quoted form, which holds no blank.  A state read
// back is checked before it is trusted: the mode must be one of the four, the unindexed
// position must lie within this handle's unindexed text, and every node of a trie state must
// name a position inside this handle's index file.
#include <cstdlib>
#include <cstring>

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

// Every node must lie on a page of the index file, with its word inside the page.
bool trie_state_fits(const zind_stridx_handle* h, const morvit_state* st) {
  if (h->cf == nullptr || h->idxFP == nullptr) return st->top < 0;
  const long size = _zindFileSizeFP(h->idxFP);
  const long psz = h->cf->pagedPageSize;
  if (size <= 0 || psz <= 0) return false;
  const long npages = size / psz;
  if (st->top < -1 || (st->top >= 0 && st->stack == nullptr)) return false;
  for (int i = 0; i <= st->top; ++i) {
    const morvit_node& n = st->stack[i];
    if (n.pageNum < 0 || n.pageNum >= npages || n.pos < 0 || n.pos / 8 + 4 > psz ||
        n.lev < 1 || n.tnode < 0 || n.inode < 0 || n.enode < 0) {
      return false;
    }
  }
  return st->caseAccSens >= 0 && st->caseAccSens <= 3;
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
  if (str == nullptr || std::sscanf(str, "%lu %lu %c %d", &rstate, &ustate, &letter, &cas) != 4) {
    zind::report("zindSetStateFromString", "invalid state before key.\n");
    return 0;
  }
  search_type type = SRCH_UNSET;
  if (!setSearchTypeFromChar(letter, &type)) {
    zind::report("zindSetStateFromString", "can't get search type from state string.\n");
    return 0;
  }
  if (!_zindValidCaseAccent("zindSetStateFromString", cas)) return 0;
  if (type != SRCH_REGEX && ustate > h->uiLen) {
    zind::report("zindSetStateFromString", "unindexed position %lu is beyond the text.\n",
                 ustate);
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
    if (!trie_state_fits(h, st)) {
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
