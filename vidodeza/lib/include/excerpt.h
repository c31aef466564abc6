// The excerpt record: a page's title and first text, 640 bytes.
//
// An excerpt file made by the parser is a site header text block followed by these records
// back to back, one per page entry in record order; a stored excerpt file of the web-index
// directory holds the records alone, record n at offset n * 640. Written byte for byte from
// memory; a stored format.
#ifndef PAGESIFT_VIDODEZA_EXCERPT_H
#define PAGESIFT_VIDODEZA_EXCERPT_H

#include <cstddef>
#include <type_traits>

inline constexpr std::size_t EXCERPT_TITLE_SIZE = 128;
inline constexpr std::size_t EXCERPT_TEXT_SIZE = 512;

//   OFFSET SIZE FIELD
//     0   128   title  at most 126 characters, a zero byte, then zero fill
//   128   512   text   at most 511 characters, a zero byte, then zero fill
struct excerpt_t {
  char title[EXCERPT_TITLE_SIZE];
  char text[EXCERPT_TEXT_SIZE];
};
static_assert(sizeof(excerpt_t) == 640);
static_assert(offsetof(excerpt_t, title) == 0 && offsetof(excerpt_t, text) == 128);
static_assert(std::is_standard_layout_v<excerpt_t> && std::is_trivially_copyable_v<excerpt_t>);

#endif  // PAGESIFT_VIDODEZA_EXCERPT_H
