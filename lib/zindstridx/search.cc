// Exact and substring searches with their continuation, and fetching a key by its start.
//
// A search runs in two places: first the unindexed text (the mapped tail of the strings file
// beyond the split) with the general text search, then the trie index, whose matches are
// positions somewhere inside keys and are walked back to key starts here.  Unindexed starts
// come first, in file order; index starts follow, sorted, each key once per batch.
//
// Search keys, made from the search key K:
//   exact, "chars":      index "\nK\n" (adjust 1)   text "\nK\n" (adjust 1)
//   exact, "words":      index "K\n"   (adjust 0)   text "\nK\n" (adjust 1)
//   substring, "words":  index "K"     (adjust 0)   text "\nK"   (adjust 1)
//   substring, "chars":  index "K"     (adjust 0)   text "K"     (adjust 0)
// The adjustment moves a raw match position onto a byte of the matched key.
//
// Continuation in the unindexed text: after a batch that reached maxhits, the next pass
// starts at the key separator that ends the last matched key, so the key right after it can
// still match a search key that begins with a separator.  Index starts at or beyond the split
// are dropped: those keys belong to the unindexed text (a build may have indexed keys that
// were appended while it ran).
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "horspool.h"
#include "morvit.h"
#include "regex_search.h"
#include "stridx_internal.h"
#include "stridx_report.h"

namespace {

struct search_keys {
  std::string index_key;
  unsigned long p_adj = 0;
  std::string text_key;
  unsigned long u_adj = 0;
};

bool make_search_keys(const zind_stridx_handle* h, const char* key, search_keys* k) {
  const std::string K(key);
  const std::string nl(1, kKeySep);
  switch (h->srchType) {
    case SRCH_EXACT:
      k->index_key = _zindIndexSearchKey(h->idxType, h->srchType, key);
      k->p_adj = h->idxType == STRIDX_CHARS ? 1 : 0;
      k->text_key = nl + K + nl;
      k->u_adj = 1;
      return true;
    case SRCH_SUBSTR:
      k->index_key = _zindIndexSearchKey(h->idxType, h->srchType, key);
      k->p_adj = 0;
      if (h->idxType == STRIDX_WORDS) {
        k->text_key = nl + K;
        k->u_adj = 1;
      } else {
        k->text_key = K;
        k->u_adj = 0;
      }
      return true;
    case SRCH_REGEX:
      zind::report("makeSearchKeys", "regex keys are handled elsewhere.\n");
      return false;
    case SRCH_UNSET:
      zind::report("makeSearchKeys", "no search has been done.\n");
      return false;
  }
  zind::report("makeSearchKeys", "unknown search type `%d'.\n", static_cast<int>(h->srchType));
  return false;
}

// Searches the unindexed text from uState on for up to maxhits keys.
void uitext_sub_search(zind_stridx_handle* h, const search_keys& k, unsigned long maxhits,
                       unsigned long* nhits, unsigned long* start) {
  *nhits = 0;
  if (h->uiText == nullptr || h->uState + 1 >= h->uiLen) return;
  const funcs funs = _zindBMHFuncs(h->caseAccentSens);
  const char* text = h->uiText;
  const unsigned long klen = k.text_key.size();
  unsigned long tothits = 0;
  while (tothits < maxhits && h->uState + 1 < h->uiLen) {
    const std::size_t from = h->uState;
    const unsigned long want = maxhits - tothits;
    unsigned long hits = 0;
    unsigned long* got = start + tothits;
    _zindBMHGeneralSearch(text + from, h->uiLen - from, k.text_key.c_str(), klen, want, &hits,
                          got, funs);
    if (hits == 0) {
      h->uState = h->uiLen;
      break;
    }
    // Continue at the separator that ends the last matched key; when fewer matches came
    // than were asked for, the text is used up.
    std::size_t cont = from + got[hits - 1] + k.u_adj;
    while (cont < h->uiLen && text[cont] != kKeySep) ++cont;
    unsigned long out = 0;
    for (unsigned long i = 0; i < hits; ++i) {
      std::size_t p = from + got[i] + k.u_adj;
      while (text[p] != kKeySep) --p;  // text[0] is a separator
      const unsigned long s = static_cast<unsigned long>(p + 1);
      if (out > 0 && got[out - 1] == s) continue;
      got[out++] = s;
    }
    for (unsigned long i = 0; i < out; ++i) {
      got[i] += static_cast<unsigned long>(h->split) - 1;
    }
    tothits += out;
    h->uState = hits < want ? h->uiLen : cont;
  }
  *nhits = tothits;
}

// Walks index positions back to key starts.  Reads the strings file through its descriptor
// in blocks, so the stream's position (used by the trie reader) is left alone.  A position
// outside the indexed part of the file is marked with 0 (no key starts at offset 0).
bool morvit_fix_starts(const zind_stridx_handle* h, unsigned long n, unsigned long* start) {
  const int fd = fileno(h->strsFP);
  const auto split = static_cast<unsigned long>(h->split);
  char block[256];
  for (unsigned long i = 0; i < n; ++i) {
    unsigned long q = start[i];
    if (q == 0 || q >= split) {
      start[i] = 0;
      continue;
    }
    // An exact match covers the key from its first byte ("\nK\n" in a "chars" index, or a
    // "words" index point, which is a key start), so the adjusted position is the start.
    if (h->srchType == SRCH_EXACT) continue;
    // The byte before q, then backwards until a separator.
    bool done = false;
    while (!done) {
      const unsigned long from = q > sizeof block ? q - sizeof block : 0;
      const auto len = static_cast<std::size_t>(q - from);
      if (::pread(fd, block, len, static_cast<off_t>(from)) != static_cast<ssize_t>(len)) {
        zind::report_sys("morvit_fix_one_start", "fseek",
                         "error seeking to offset %lu in text file: ", from);
        zind::report("morvit_fix_starts", "can't fix up start %lu (value %lu).\n", i, start[i]);
        return false;
      }
      for (std::size_t j = len; j > 0; --j) {
        if (block[j - 1] == kKeySep) {
          start[i] = from + j;
          done = true;
          break;
        }
      }
      if (!done) {
        if (from == 0) {  // no separator before: the strings file is damaged
          start[i] = 0;
          done = true;
        }
        q = from;
      }
    }
  }
  return true;
}

// Adds the adjustment to the got raw positions at start[*count..], fixes them to key starts
// and merges them into the sorted, repeat-free index part start[base, *count): a key is
// delivered once per batch.
bool add_index_hits(const zind_stridx_handle* h, unsigned long p_adj, unsigned long base,
                    unsigned long* count, unsigned long got, unsigned long* start) {
  unsigned long* fresh = start + *count;
  for (unsigned long i = 0; i < got; ++i) fresh[i] += p_adj;
  if (!morvit_fix_starts(h, got, fresh)) return false;
  std::sort(fresh, fresh + got);
  unsigned long* old_begin = start + base;
  unsigned long* old_end = start + *count;
  unsigned long out = 0;
  for (unsigned long i = 0; i < got; ++i) {
    const unsigned long s = fresh[i];
    if (s == 0) continue;                                  // outside the indexed part
    if (out > 0 && fresh[out - 1] == s) continue;          // repeat within the new ones
    if (std::binary_search(old_begin, old_end, s)) continue;  // already in this batch
    fresh[out++] = s;
  }
  std::inplace_merge(old_begin, old_end, old_end + out);
  *count += out;
  return true;
}

// Takes further positions from the trie state until maxhits starts are held or it is used up.
bool more_from_index(zind_stridx_handle* h, unsigned long p_adj, unsigned long maxhits,
                     unsigned long base, unsigned long* count, unsigned long* start) {
  while (*count < maxhits && h->pState != nullptr) {
    const unsigned long want = maxhits - *count;
    unsigned long got = 0;
    if (!morvitGetMoreStarts(h->cf, want, &got, start + *count, h->pState)) return false;
    if (got == 0) break;
    if (!add_index_hits(h, p_adj, base, count, got, start)) return false;
    if (got < want) break;  // the trie search is used up
  }
  return true;
}

// A fresh search of the index for up to maxhits - base starts, stored from start[base] on.
bool morvit_sub_search(zind_stridx_handle* h, const search_keys& k, unsigned long maxhits,
                       unsigned long base, unsigned long* count, unsigned long* start) {
  *count = base;
  if (h->pState != nullptr) morvitFreeState(&h->pState);
  unsigned long hits = 0;
  if (!morvitSearchSub(h->cf, k.index_key.c_str(), h->caseAccentSens, maxhits - base, &hits,
                       start + base, &h->pState)) {
    zind::report("morvit_sub_search", "error searching index for `%s'.\n", k.index_key.c_str());
    return false;
  }
  if (!add_index_hits(h, k.p_adj, base, count, hits, start)) {
    zind::report("morvit_sub_search", "error fixing up match offsets.\n");
    return false;
  }
  // Fewer positions than asked for means the trie search is used up.
  if (hits == maxhits - base && !more_from_index(h, k.p_adj, maxhits, base, count, start)) {
    zind::report("morvit_sub_search", "can't get more matches.\n");
    return false;
  }
  return true;
}

bool start_search(zind_stridx_handle* h, const char* key, int case_acc_sens, search_type type,
                  const char* func) {
  if (!_zindValidCaseAccent(func, case_acc_sens)) return false;
  std::free(h->key);
  h->key = _zindStrDup(key != nullptr ? key : "");
  if (h->key == nullptr) {
    zind::report_sys("saveSearchState", "_zindStrDup",
                     "can't duplicate key for search state.\n");
    return false;
  }
  h->caseAccentSens = case_acc_sens;
  h->srchType = type;
  h->rState = 0;
  h->uState = 0;
  if (h->pState != nullptr) morvitFreeState(&h->pState);
  return true;
}

// The shared body of exact and substring search.
int subSearch(zind_stridx_handle* h, unsigned long maxhits, unsigned long* nhits,
              unsigned long* start) {
  *nhits = 0;
  const char* key = h->key;
  // An empty key, or one holding a separator (which no key holds), matches nothing.
  if (key[0] == '\0' || maxhits == 0 || std::strchr(key, kKeySep) != nullptr) return 1;
  search_keys k;
  if (!make_search_keys(h, key, &k)) {
    zind::report("subSearch", "can't create search keys.\n");
    return 0;
  }
  unsigned long uhits = 0;
  uitext_sub_search(h, k, maxhits, &uhits, start);
  unsigned long count = uhits;
  if (uhits < maxhits && h->cf != nullptr &&
      !morvit_sub_search(h, k, maxhits, uhits, &count, start)) {
    zind::report("subSearch", "error searching index for `%s'.\n", k.index_key.c_str());
    return 0;
  }
  *nhits = count;
  return 1;
}

}  // namespace

std::string _zindIndexSearchKey(int idxType, search_type type, const char* key) {
  const std::string nl(1, kKeySep);
  if (type == SRCH_EXACT) return idxType == STRIDX_CHARS ? nl + key + nl : key + nl;
  return key;
}

int _zindValidCaseAccent(const char* func, int case_acc_sens) {
  if (case_acc_sens >= STRIDX_CIAI && case_acc_sens <= STRIDX_CSAS) return 1;
  zind::report(func, "invalid case/accent mode `%d'.\n", case_acc_sens);
  return 0;
}

int _zindRegexSearch(zind_stridx_handle* h, const char* key, int, unsigned long maxhits,
                     unsigned long* nhits, unsigned long* start) {
  *nhits = 0;
  h->srchType = SRCH_REGEX;
  if (h->strsFP == nullptr || key == nullptr) return 1;
  // Offset 0 is the leading separator, not a key: testing starts with the first key.
  if (h->rState == 0) h->rState = 1;
  const bool own_budget = h->regexBudget != 0;
  regex_step_budget budget{h->regexStepsLeft, false};
  const int rc = _zindRegexSearchText(h->strsFP, key, maxhits, nhits, start, &h->rState,
                                      own_budget ? &budget : nullptr);
  if (own_budget) {
    h->regexStepsLeft = budget.left;
    if (budget.spent) h->regexOutOfSteps = 1;
  }
  return rc;
}

void zindSetRegexBudget(zind_stridx_handle* h, unsigned long long steps) {
  h->regexBudget = steps;
  h->regexStepsLeft = steps;
  h->regexOutOfSteps = 0;
}

int zindRegexBudgetSpent(const zind_stridx_handle* h) { return h->regexOutOfSteps; }

int zindSearchExact(zind_stridx_handle* h, const char* key, int case_acc_sens,
                    unsigned long maxhits, unsigned long* nhits, unsigned long* start) {
  *nhits = 0;
  if (!start_search(h, key, case_acc_sens, SRCH_EXACT, "zindSearchExact")) return 0;
  return subSearch(h, maxhits, nhits, start);
}

int zindSearchSub(zind_stridx_handle* h, const char* key, int case_acc_sens,
                  unsigned long maxhits, unsigned long* nhits, unsigned long* start) {
  *nhits = 0;
  if (!start_search(h, key, case_acc_sens, SRCH_SUBSTR, "zindSearchSub")) return 0;
  return subSearch(h, maxhits, nhits, start);
}

int zindSearchRegex(zind_stridx_handle* h, const char* key, int case_acc_sens,
                    unsigned long maxhits, unsigned long* nhits, unsigned long* start) {
  *nhits = 0;
  if (!start_search(h, key, case_acc_sens, SRCH_REGEX, "zindSearchRegex")) return 0;
  return _zindRegexSearch(h, h->key, case_acc_sens, maxhits, nhits, start);
}

int zindGetMoreMatches(zind_stridx_handle* h, unsigned long maxhits, unsigned long* nhits,
                       unsigned long* start) {
  *nhits = 0;
  if (maxhits == 0) return 1;
  if (h->srchType == SRCH_REGEX) {
    return _zindRegexSearch(h, h->key, h->caseAccentSens, maxhits, nhits, start);
  }
  search_keys k;
  if (h->key == nullptr || !make_search_keys(h, h->key, &k)) {
    zind::report("zindGetMoreMatches", "can't create search keys.\n");
    return 0;
  }
  if (h->key[0] == '\0' || std::strchr(h->key, kKeySep) != nullptr) return 1;
  unsigned long tothits = 0;
  uitext_sub_search(h, k, maxhits, &tothits, start);
  if (tothits < maxhits && h->cf != nullptr) {
    const unsigned long base = tothits;
    if (h->pState == nullptr) {
      if (!morvit_sub_search(h, k, maxhits, base, &tothits, start)) {
        zind::report("zindGetMoreMatches", "error searching index for `%s'.\n", h->key);
        return 0;
      }
    } else if (!more_from_index(h, k.p_adj, maxhits, base, &tothits, start)) {
      zind::report("zindGetMoreMatches", "error getting more matches.\n");
      return 0;
    }
  }
  *nhits = tothits;
  return 1;
}

int zindGetString(zind_stridx_handle* h, long offset, char** str) {
  *str = nullptr;
  const long split = h->split;
  if (h->uiText != nullptr && offset >= split &&
      offset < split - 1 + static_cast<long>(h->uiLen)) {
    char* p = h->uiText + (offset - split + 1);
    const char* e = static_cast<const char*>(
        std::memchr(p, kKeySep, static_cast<std::size_t>(h->uiText + h->uiLen - p)));
    *str = _zindStrNDup(p, static_cast<std::size_t>(e - p));
    return *str != nullptr ? 1 : 0;
  }
  // Below the split (or, on an appending handle, anywhere before the next key) the key is
  // read from the file itself.
  long limit = split;
  if (h->next >= 0 && h->strsFP != nullptr) {
    std::fflush(h->strsFP);
    limit = h->next;
  }
  if (h->strsFP == nullptr || offset < 1 || offset >= limit) {
    zind::report("zindGetString", "bad string offset `%ld'.\n", offset);
    return 0;
  }
  std::string text;
  char block[256];
  const int fd = fileno(h->strsFP);
  for (off_t at = offset;;) {
    const ssize_t n = ::pread(fd, block, sizeof block, at);
    if (n <= 0) break;
    const char* e = static_cast<const char*>(std::memchr(block, kKeySep, static_cast<std::size_t>(n)));
    if (e != nullptr) {
      text.append(block, static_cast<std::size_t>(e - block));
      break;
    }
    text.append(block, static_cast<std::size_t>(n));
    at += n;
  }
  *str = _zindStrNDup(text.data(), text.size());
  return *str != nullptr ? 1 : 0;
}
