// The ISO 8859-1 character maps of the trie library (lower-casing, accent stripping) and the
// leading-zero table used by the first-differing-bit functions.
#include <array>

#include "morvit.h"

namespace {

constexpr std::array<unsigned char, 256> make_lower_case() {
  std::array<unsigned char, 256> m{};
  for (int c = 0; c < 256; ++c) m[c] = static_cast<unsigned char>(c);
  for (int c = 'A'; c <= 'Z'; ++c) m[c] = static_cast<unsigned char>(c + 0x20);
  // ISO 8859-1 capitals 0xC0..0xDE, except the multiplication sign 0xD7.
  for (int c = 0xC0; c <= 0xDE; ++c)
    if (c != 0xD7) m[c] = static_cast<unsigned char>(c + 0x20);
  return m;
}

constexpr std::array<unsigned char, 256> make_no_accent() {
  struct Row {
    int first, last;
    char base;
  };
  // Accented letters and their base letter in the same case.  0xC6, 0xD0, 0xD7, 0xDE, 0xDF,
  // 0xE6, 0xF0, 0xF7 and 0xFE have no base letter and stay unchanged.
  constexpr Row kRows[] = {
      {0xC0, 0xC5, 'A'}, {0xC7, 0xC7, 'C'}, {0xC8, 0xCB, 'E'}, {0xCC, 0xCF, 'I'},
      {0xD1, 0xD1, 'N'}, {0xD2, 0xD6, 'O'}, {0xD8, 0xD8, 'O'}, {0xD9, 0xDC, 'U'},
      {0xDD, 0xDD, 'Y'},  // capitals
      {0xE0, 0xE5, 'a'}, {0xE7, 0xE7, 'c'}, {0xE8, 0xEB, 'e'}, {0xEC, 0xEF, 'i'},
      {0xF1, 0xF1, 'n'}, {0xF2, 0xF6, 'o'}, {0xF8, 0xF8, 'o'}, {0xF9, 0xFC, 'u'},
      {0xFD, 0xFD, 'y'}, {0xFF, 0xFF, 'y'},  // small letters
  };
  std::array<unsigned char, 256> m{};
  for (int c = 0; c < 256; ++c) m[c] = static_cast<unsigned char>(c);
  for (const Row &r : kRows)
    for (int c = r.first; c <= r.last; ++c) m[c] = static_cast<unsigned char>(r.base);
  return m;
}

// Leading zero bits of an 8-bit value; 0 counts as 7 (its lowest bit is the one tested).
constexpr int leading_zero_bits(int v) {
  for (int shift = 1; shift <= 7; ++shift)
    if ((v >> shift) == 0) return 8 - shift;
  return 0;
}

constexpr std::array<int, 256> make_diff_tab() {
  std::array<int, 256> t{};
  for (int v = 0; v < 256; ++v) t[v] = leading_zero_bits(v);
  return t;
}

}  // namespace

constinit const std::array<unsigned char, 256> _morvitChLowerCase = make_lower_case();
constinit const std::array<unsigned char, 256> _morvitChNoAccent = make_no_accent();
constinit std::array<int, 256> diffTab = make_diff_tab();

int NoAccent(int c) { return _morvitChNoAccent[static_cast<unsigned char>(c)]; }

void _morvitInitDiffTab(void) { diffTab = make_diff_tab(); }
