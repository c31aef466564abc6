// Case-insensitive comparison of byte strings, folding ASCII letters only: the order of
// strcasecmp in the "C" locale, which the parser runs in, without the locale lookups.
#ifndef PAGESIFT_VIDODEZA_ASCII_FOLD_H
#define PAGESIFT_VIDODEZA_ASCII_FOLD_H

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

#endif  // PAGESIFT_VIDODEZA_ASCII_FOLD_H
