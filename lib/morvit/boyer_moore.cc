// Boyer-Moore search: preprocessing of a pattern into one block of tables, and the search.
//
// Block layout (ints): [0, 256) the bad-character shifts, indexed by the byte;
// [256, 256 + m) the good-suffix shifts, m the pattern's length.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "morvit.h"

namespace {

constexpr int kAlphabet = 256;

// suff[i] is the length of the longest substring ending at i that is also a suffix of the pattern.
// From it, good[i] gets the shift after a mismatch at i. Example "aba": suff is 1,0,3 and good is
// 2,2,1.
void good_suffix_table(const unsigned char *pat, int m, int *good) {
  std::vector<int> suff(static_cast<std::size_t>(m));
  suff[m - 1] = m;
  int g = m - 1, f = 0;
  for (int i = m - 2; i >= 0; --i) {
    if (i > g && suff[i + m - 1 - f] < i - g) {
      suff[i] = suff[i + m - 1 - f];
    } else {
      if (i < g) g = i;
      f = i;
      while (g >= 0 && pat[g] == pat[g + m - 1 - f]) --g;
      suff[i] = f - g;
    }
  }
  for (int i = 0; i < m; ++i) good[i] = m;
  for (int i = m - 1, j = 0; i >= 0; --i)
    if (suff[i] == i + 1)
      for (; j < m - 1 - i; ++j)
        if (good[j] == m) good[j] = m - 1 - i;
  for (int i = 0; i <= m - 2; ++i) good[m - 1 - suff[i]] = m - 1 - i;
}

}  // namespace

int bmpreproc(const char *pat, int **tables) {
  const auto *p = reinterpret_cast<const unsigned char *>(pat);
  int m = static_cast<int>(std::strlen(pat));
  // One malloc block holds both tables, and the caller releases it with free. On failure 0 is
  // returned and *tables is left unchanged.
  auto *block = static_cast<int *>(std::malloc((kAlphabet + m + 1) * sizeof(int)));
  if (block == nullptr) return 0;
  for (int c = 0; c < kAlphabet; ++c) block[c] = m;
  // The last character is left out, so a byte shifts by its distance from the end to its last
  // earlier occurrence; bytes that do not occur shift by m.
  for (int i = 0; i < m - 1; ++i) block[p[i]] = m - 1 - i;
  if (m > 0) good_suffix_table(p, m, block + kAlphabet);
  *tables = block;
  return 1;
}

char *bmstrstr(const char *pat, long n, const char *text, int *tables) {
  const auto *p = reinterpret_cast<const unsigned char *>(pat);
  const auto *t = reinterpret_cast<const unsigned char *>(text);
  long m = static_cast<long>(std::strlen(pat));
  if (m == 0) return const_cast<char *>(text);
  const int *bad = tables;
  const int *good = tables + kAlphabet;
  // n is the text's length, and only those n bytes are read, so the text needs no terminator.
  for (long j = 0; j <= n - m;) {
    long i = m - 1;
    while (i >= 0 && p[i] == t[i + j]) --i;
    if (i < 0) return const_cast<char *>(text + j);
    // The bad-character term can be zero or negative, but every good-suffix shift is at least 1,
    // so j always grows.
    j += std::max<long>(good[i], bad[t[i + j]] - m + 1 + i);
  }
  return nullptr;
}
