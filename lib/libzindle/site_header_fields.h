// The field table of the site header text form, shared by its reader and
// writer: each field's name on the line, its member, its presence bit and the
// form of its value.
#pragma once

#include <cstddef>

#include "site_header.h"

namespace zindle {

enum class value_form {
  keyword,       // one of the field's keywords, any case on reading
  first_word,    // the value up to the first white space
  dotted_quad,   // an IPv4 address
  decimal,       // a signed decimal number, written as its unsigned 32-bit form
  time_stamp,    // 14 digits YYYYMMDDHHMMSS, UTC
  rest_of_line,  // everything after the name and its following blanks
};

struct header_keyword {
  const char *word;
  int value;
};

struct header_field {
  int index;                        // position in the reader's table (1..20)
  const char *name;                 // the field name on the line
  header_flags_t bit;               // presence bit in header_flags
  value_form form;                  //
  std::size_t member;               // offset of the member in header_t
  std::size_t member_size;          // size of the member in bytes
  const header_keyword *keywords;   // keyword forms only
  std::size_t keyword_count;        //
};

// The 20 fields in reading order (index 1..20).
extern const header_field kHeaderFields[20];

// The keyword of `value` in the field's list, or null when it has none.
const char *keyword_of(const header_field &field, int value);

}  // namespace zindle
