// Quick-search (Sunday's Horspool variant) over a non-terminated buffer, exact, ASCII
// case-insensitive, and under a caller's fold.
//
// All three share one loop driven by a 256-byte fold table: two bytes are equal when
// their folds are. The skip table gives every byte the distance of the last key byte with
// the same fold (klen - i for key byte i), or klen + 1 when none has it; a byte that
// compares equal to a key byte therefore never moves the window past a match.
#include "horspool.h"

#include <array>
#include <cstring>

#include "morvit.h"

namespace {

using fold_table = std::array<unsigned char, 256>;
using skip_table = std::array<unsigned long, 256>;

unsigned char as_byte(int v) { return static_cast<unsigned char>(v & 0xFF); }

int identity_byte(int c) { return static_cast<int>(static_cast<char>(c)); }

int iso_lower(int c) { return _morvitChLowerCase[as_byte(c)]; }

// The capital whose lower-case form is c; c itself when there is none (0xDF, 0xFF).
int iso_upper(int c) {
  static const fold_table upper = [] {
    fold_table t{};
    for (int b = 0; b < 256; ++b) t[b] = static_cast<unsigned char>(b);
    for (int b = 255; b >= 0; --b) {
      unsigned char low = _morvitChLowerCase[b];
      if (low != b) t[low] = static_cast<unsigned char>(b);
    }
    return t;
  }();
  return upper[as_byte(c)];
}

int iso_no_accent(int c) { return _morvitChNoAccent[as_byte(c)]; }

// Bounded comparisons of n bytes under each mode's fold: -1, 0 or +1 like the trie
// library's three-way comparisons.
template <unsigned char (*Fold)(unsigned char)>
int compare_folded_n(const char* a, const char* b, unsigned long n) {
  for (unsigned long i = 0; i < n; ++i) {
    auto ca = static_cast<unsigned char>(a[i]);
    auto cb = static_cast<unsigned char>(b[i]);
    if (ca == cb) continue;
    unsigned char fa = Fold(ca);
    unsigned char fb = Fold(cb);
    if (fa != fb) return fa < fb ? -1 : 1;
  }
  return 0;
}
unsigned char fold_ciai(unsigned char c) { return _morvitChLowerCase[_morvitChNoAccent[c]]; }
unsigned char fold_cias(unsigned char c) { return _morvitChLowerCase[c]; }
unsigned char fold_csai(unsigned char c) { return _morvitChNoAccent[c]; }
unsigned char fold_csas(unsigned char c) { return c; }

unsigned char ascii_lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// The one search loop. `last_equal` compares the window that ends at the text's last
// byte over klen bytes.
template <typename LastEqual>
void quick_search(const char* text, unsigned long tlen, const char* key, unsigned long klen,
                  unsigned long maxhits, unsigned long* nhits, unsigned long* start,
                  const fold_table& fold, skip_table& skip, LastEqual last_equal) {
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  const auto* k = reinterpret_cast<const unsigned char*>(key);
  const long last = static_cast<long>(tlen) - static_cast<long>(klen);
  unsigned long count = 0;
  long i = 0;
  while (i < last && count < maxhits) {
    unsigned long m = 0;
    while (m < klen && fold[t[i + m]] == fold[k[m]]) ++m;
    if (m == klen) {
      start[count++] = static_cast<unsigned long>(i);
      if (count == maxhits) break;
    }
    i += static_cast<long>(skip[t[i + klen]]);
  }
  if (count < maxhits && i == last && last_equal(text + i)) {
    start[count++] = static_cast<unsigned long>(i);
  }
  *nhits = count;
}

// Fills the skip table from the key's folds: entry b is klen - i for the last key byte i
// whose fold equals fold[b], else klen + 1.
void skip_by_fold(const char* key, unsigned long klen, const fold_table& fold,
                  skip_table& skip) {
  std::array<unsigned long, 256> by_fold;
  by_fold.fill(klen + 1);
  for (unsigned long i = 0; i < klen; ++i) {
    by_fold[fold[static_cast<unsigned char>(key[i])]] = klen - i;
  }
  for (int b = 0; b < 256; ++b) skip[b] = by_fold[fold[b]];
}

}  // namespace

funcs _zindBMHFuncs(int case_acc_sens) {
  switch (case_acc_sens) {
    case 0:  // CiAi
      return {iso_lower, iso_upper, iso_no_accent, identity_byte, compare_folded_n<fold_ciai>};
    case 1:  // CiAs
      return {iso_lower, iso_upper, identity_byte, identity_byte, compare_folded_n<fold_cias>};
    case 2:  // CsAi
      return {identity_byte, identity_byte, iso_no_accent, identity_byte,
              compare_folded_n<fold_csai>};
    default:  // CsAs
      return {identity_byte, identity_byte, identity_byte, identity_byte,
              compare_folded_n<fold_csas>};
  }
}

void _zindBMHSearch(const char* text, unsigned long tlen, const char* key, unsigned long klen,
                    unsigned long maxhits, unsigned long* nhits, unsigned long* start) {
  *nhits = 0;
  if (maxhits == 0) return;
  fold_table fold;
  for (int b = 0; b < 256; ++b) fold[b] = static_cast<unsigned char>(b);
  skip_table skip;
  skip_by_fold(key, klen, fold, skip);
  quick_search(text, tlen, key, klen, maxhits, nhits, start, fold, skip,
               [&](const char* w) { return std::memcmp(w, key, klen) == 0; });
}

void _zindBMHCaseSearch(const char* text, unsigned long tlen, const char* key,
                        unsigned long klen, unsigned long maxhits, unsigned long* nhits,
                        unsigned long* start) {
  *nhits = 0;
  if (maxhits == 0) return;
  fold_table fold;
  for (int b = 0; b < 256; ++b) fold[b] = ascii_lower(static_cast<unsigned char>(b));
  skip_table skip;
  skip_by_fold(key, klen, fold, skip);
  quick_search(text, tlen, key, klen, maxhits, nhits, start, fold, skip, [&](const char* w) {
    return compare_folded_n<ascii_lower>(w, key, klen) == 0;
  });
}

void _zindBMHGeneralSearch(const char* text, unsigned long tlen, const char* key,
                           unsigned long klen, unsigned long maxhits, unsigned long* nhits,
                           unsigned long* start, funcs funs) {
  *nhits = 0;
  if (maxhits == 0) return;
  fold_table fold;
  for (int b = 0; b < 256; ++b) fold[b] = as_byte(funs.lowerCase(as_byte(funs.noAccent(b))));
  skip_table skip;
  skip_by_fold(key, klen, fold, skip);
  // The record's variants of each key byte get its distance too (in increasing key
  // order, so the last occurrence decides); a shorter distance never skips a match.
  for (unsigned long i = 0; i < klen; ++i) {
    const int c = static_cast<unsigned char>(key[i]);
    const unsigned long d = klen - i;
    for (int v : {funs.lowerCase(c), funs.upperCase(c), funs.withAccent(c), funs.noAccent(c)}) {
      unsigned char b = as_byte(v);
      if (d < skip[b]) skip[b] = d;
    }
  }
  quick_search(text, tlen, key, klen, maxhits, nhits, start, fold, skip,
               [&](const char* w) { return funs.toComp(w, key, klen) == 0; });
}
