// Copying text into the fixed-size character arrays of the suite's records.
// Every copy into such an array goes through here: the text is cut to the
// array's size minus one and always terminated.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace zindle {

// Copy at most cap - 1 bytes of `src` into `dst` and terminate it. Returns true
// when the whole of `src` fitted. REQUIRES: cap > 0.
inline bool copy_cut(char *dst, std::size_t cap, std::string_view src) {
  const std::size_t n = src.size() < cap ? src.size() : cap - 1;
  std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
  return n == src.size();
}

template <std::size_t N>
inline bool copy_cut(char (&dst)[N], std::string_view src) {
  return copy_cut(dst, N, src);
}

// The length of a string held in a fixed array, never reading past the array.
template <std::size_t N>
inline std::size_t fixed_len(const char (&s)[N]) {
  return ::strnlen(s, N);
}

}  // namespace zindle
