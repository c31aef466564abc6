// Three-way comparisons and first-differing-bit functions of the four case/accent modes.
//
// Both walk two NUL-terminated strings together and look at folded bytes only where the raw
// bytes differ.  Every walk ends at the common terminator of two strings that are equal
// under the fold: the comparison then gives 0 and the first differing bit 0, so no walk ever
// reads past the end of either string.
#include <array>

#include "fold.h"
#include "morvit.h"

namespace {

constexpr std::array<unsigned char, 256> make_identity() {
  std::array<unsigned char, 256> m{};
  for (int c = 0; c < 256; ++c) m[c] = static_cast<unsigned char>(c);
  return m;
}

// Mode 0 folds by noAccent, then lower (the two commute).
std::array<unsigned char, 256> compose(const std::array<unsigned char, 256> &outer,
                                       const std::array<unsigned char, 256> &inner) {
  std::array<unsigned char, 256> m{};
  for (int c = 0; c < 256; ++c) m[c] = outer[inner[c]];
  return m;
}

const std::array<unsigned char, 256> &fold_ci_ai() {
  static const std::array<unsigned char, 256> table =
      compose(_morvitChLowerCase, _morvitChNoAccent);
  return table;
}

constexpr std::array<unsigned char, 256> kIdentity = make_identity();

int compare_folded(const unsigned char *a, const unsigned char *b,
                   const std::array<unsigned char, 256> &fold) {
  for (std::size_t i = 0;; ++i) {
    unsigned ca = a[i], cb = b[i];
    if (ca != cb) {
      unsigned fa = fold[ca], fb = fold[cb];
      if (fa != fb) return fa < fb ? -1 : 1;
    } else if (ca == 0) {
      return 0;
    }
  }
}

long diffbit_folded(const unsigned char *a, const unsigned char *b,
                    const std::array<unsigned char, 256> &fold) {
  for (std::size_t i = 0;; ++i) {
    unsigned ca = a[i], cb = b[i];
    if (ca != cb) {
      unsigned fa = fold[ca], fb = fold[cb];
      if (fa != fb) return static_cast<long>(8 * i) + diffTab[fa ^ fb] + 1;
    } else if (ca == 0) {
      return 0;
    }
  }
}

const unsigned char *u(const char *s) { return reinterpret_cast<const unsigned char *>(s); }

}  // namespace

const std::array<unsigned char, 256> &_morvitFoldTable(int mode) {
  switch (mode) {
    case CiAi: return fold_ci_ai();
    case CiAs: return _morvitChLowerCase;
    case CsAi: return _morvitChNoAccent;
    default: return kIdentity;
  }
}

int _morvitUStrCiAiCmp(const char *a, const char *b) {
  return compare_folded(u(a), u(b), fold_ci_ai());
}
int _morvitUStrCiAsCmp(const char *a, const char *b) {
  return compare_folded(u(a), u(b), _morvitChLowerCase);
}
int _morvitUStrCsAiCmp(const char *a, const char *b) {
  return compare_folded(u(a), u(b), _morvitChNoAccent);
}
int _morvitUStrCsAsCmp(const char *a, const char *b) {
  return compare_folded(u(a), u(b), kIdentity);
}
int _morvitUStrCmp(const char *a, const char *b) { return _morvitUStrCsAsCmp(a, b); }
int _morvitUStrCaseCmp(const char *a, const char *b) { return _morvitUStrCiAsCmp(a, b); }
int _morvitUStrAccCmp(const char *a, const char *b) { return _morvitUStrCsAiCmp(a, b); }

long _morvitDiffBitCiAi(const char *a, const char *b) {
  return diffbit_folded(u(a), u(b), fold_ci_ai());
}
long _morvitDiffBitCiAs(const char *a, const char *b) {
  return diffbit_folded(u(a), u(b), _morvitChLowerCase);
}
long _morvitDiffBitCsAi(const char *a, const char *b) {
  return diffbit_folded(u(a), u(b), _morvitChNoAccent);
}
long _morvitDiffBitCsAs(const char *a, const char *b) {
  return diffbit_folded(u(a), u(b), kIdentity);
}
long _morvitDiffBit(const char *a, const char *b) { return _morvitDiffBitCsAs(a, b); }
long _morvitDiffBitCase(const char *a, const char *b) { return _morvitDiffBitCiAs(a, b); }
long _morvitDiffBitAccent(const char *a, const char *b) { return _morvitDiffBitCsAi(a, b); }
