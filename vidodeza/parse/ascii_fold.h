// Case-insensitive comparison of byte strings, folding ASCII letters only: the order of
// strcasecmp in the "C" locale, which the parser runs in, without the locale lookups.
#ifndef PAGESIFT_VIDODEZA_ASCII_FOLD_H
#define PAGESIFT_VIDODEZA_ASCII_FOLD_H

#include <cstddef>
#include <cstdint>

inline unsigned char ascii_lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// <0, 0 or >0 as strcasecmp(a, b) in the "C" locale.
inline int ascii_casecmp(const char *a, const char *b) {
  const auto *x = reinterpret_cast<const unsigned char *>(a);
  const auto *y = reinterpret_cast<const unsigned char *>(b);
  while (true) {
    const int d = ascii_lower(*x) - ascii_lower(*y);
    if (d != 0 || *x == '\0') return d;
    ++x;
    ++y;
  }
}

// FNV-1a over the case-folded bytes of a string: strings equal ignoring case hash alike. The
// string's length goes to *len.
inline std::uint32_t ascii_folded_hash(const char *s, std::size_t *len) {
  std::uint32_t h = 2166136261u;
  const char *p = s;
  for (; *p != '\0'; ++p) {
    h ^= ascii_lower(static_cast<unsigned char>(*p));
    h *= 16777619u;
  }
  *len = static_cast<std::size_t>(p - s);
  return h;
}

#endif  // PAGESIFT_VIDODEZA_ASCII_FOLD_H
