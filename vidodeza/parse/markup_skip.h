// Skipping the inside of a tag or a comment: only "<", "-" and ">" can change the state of a
// markup scanner there, so every other byte is passed over in bulk.
#ifndef PAGESIFT_VIDODEZA_MARKUP_SKIP_H
#define PAGESIFT_VIDODEZA_MARKUP_SKIP_H

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The first position from `pos` on that holds "<", "-" or ">", or `len` when there is none.
// Sixteen bytes at a time where the processor allows.
inline std::size_t skip_markup(const unsigned char *bytes, std::size_t pos, std::size_t len) {
#if defined(__SSE2__)
  const __m128i less = _mm_set1_epi8('<');
  const __m128i dash = _mm_set1_epi8('-');
  const __m128i more = _mm_set1_epi8('>');
  for (; pos + 16 <= len; pos += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + pos));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, less), _mm_cmpeq_epi8(v, dash)), _mm_cmpeq_epi8(v, more));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask != 0) return pos + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  for (; pos < len; ++pos) {
    const unsigned char c = bytes[pos];
    if (c == '<' || c == '-' || c == '>') break;
  }
  return pos;
}

#endif  // PAGESIFT_VIDODEZA_MARKUP_SKIP_H
