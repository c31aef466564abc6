// Case-insensitive comparison of byte strings, folding ASCII letters only: the order of
// strcasecmp in the "C" locale, which the parser runs in, without the locale lookups.
#ifndef PAGESIFT_VIDODEZA_ASCII_FOLD_H
#define PAGESIFT_VIDODEZA_ASCII_FOLD_H

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Are the n bytes at a and b equal ignoring ASCII case?
inline bool ascii_equal_folded(const char *a, const char *b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (ascii_lower(static_cast<unsigned char>(a[i])) != ascii_lower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Are the alen bytes at a and the blen bytes at b the same key ignoring ASCII case? A key met
// again is mostly spelt the same way, so the exact comparison comes first.
inline bool ascii_same_key(const char *a, std::size_t alen, const char *b, std::size_t blen) {
  return alen == blen && (std::memcmp(a, b, alen) == 0 || ascii_equal_folded(a, b, alen));
}

// A hash of the case-folded n bytes at s: byte strings equal ignoring case hash alike. Bytes
// are gathered eight to a word and each word is mixed in with one multiplication, so a byte
// costs a shift and an or rather than a multiplication.
inline std::uint32_t ascii_folded_hash_n(const char *s, std::size_t n) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  std::uint64_t h = 0;
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < n; ++i) {
    word = (word << 8) | ascii_lower(static_cast<unsigned char>(s[i]));
    if (i % 8 == 7) {
      h = (h ^ word) * kMul;
      h ^= h >> 29;
      word = 0;
    }
  }
  h = (h ^ word ^ (static_cast<std::uint64_t>(n) << 56)) * kMul;
  h ^= h >> 32;
  h *= kMul;
  return static_cast<std::uint32_t>(h >> 32);
}

// ascii_folded_hash_n of a string; its length goes to *len.
inline std::uint32_t ascii_folded_hash(const char *s, std::size_t *len) {
  *len = std::strlen(s);
  return ascii_folded_hash_n(s, *len);
}

#endif  // PAGESIFT_VIDODEZA_ASCII_FOLD_H
